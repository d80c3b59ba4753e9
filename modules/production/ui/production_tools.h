#pragma once

#include "core/modules/application_module.h"

#include <QtWidgets/QWidget>

#include <functional>

class PropertyGrid;
class PropertyGridItem;
class QLabel;
class QPushButton;
class cModuleProductionTools;

// The production frame-rate test's settings: seconds and the accepted rate window (fps).
struct ProductionTestSettings {
  double testLength = 60.0;
  double lowRate = 99.95;
  double highRate = 100.05;
};

// The Production Tools pane: "Start Test", the status text and the settings grid.
class cProductionToolsDialog : public QWidget {
  Q_OBJECT
 public:
  explicit cProductionToolsDialog(QWidget* parent = nullptr);
  ~cProductionToolsDialog() override;

  void SetModule(cModuleProductionTools* module) { mModule = module; }
  void BuildSettingsGrid();
  int OnGridNotify(int code, PropertyGridItem* item);
  void OnStartTest();
  void OnReset();
  void SetStatusText(const QString& text);
  void ShowTestStatus(float rate, float seconds, bool finished, bool passed);

  QPushButton* StartButton() const { return mStart; }
  QPushButton* ResetButton() const { return mReset; }
  QLabel* StatusText() const { return mStatus; }
  PropertyGrid* Grid() const { return mGrid; }

  // The values the grid edits.
  double mTestLength = 60.0;
  double mLowRate = 99.95;
  double mHighRate = 100.05;

 private:
  QLabel* mStatus = nullptr;
  PropertyGrid* mGrid = nullptr;
  QPushButton* mStart = nullptr;
  QPushButton* mReset = nullptr;
  cModuleProductionTools* mModule = nullptr;
};

// "Production Tools" (ID 9): counts processed frames for a set time after "Start Test"
// and announces by tones whether the measured rate lies in the window.
class cModuleProductionTools : public cApplicationModule {
 public:
  cModuleProductionTools();
  ~cModuleProductionTools() override;

  const char* ModuleName() override { return "Production Tools"; }
  int ModuleID() override { return 9; }
  void FrameUpdate(double frameTime, int markerCount, Marker* markers) override;
  double ProcessingTime() override { return 0.0; }
  bool HasPane() override { return true; }
  bool PaneVisibleAtStart() override { return false; }
  void* CreatePane(void* parent) override;
  void SaveSettings(Core::cSerializer& stream) override;
  void LoadSettings(Core::cSerializer& stream) override;

  // The stopwatch reads this clock (seconds, any origin); tests drive their own.
  void SetClock(std::function<double()> clock) { mClock = std::move(clock); }
  void RestartStopwatch() { mWatchStart = mClock(); }
  double Elapsed() const { return mClock() - mWatchStart; }

  ProductionTestSettings& Settings() { return mSettings; }
  cProductionToolsDialog* Dialog() const;
  bool Running() const { return mRunning; }
  void SetRunning(bool running) { mRunning = running; }
  void ResetFrameCount() { mFrameCount = 0; }
  int FrameCount() const { return mFrameCount; }

 private:
  struct PaneHold;
  PaneHold* mPane;
  ProductionTestSettings mSettings;
  std::function<double()> mClock;
  double mWatchStart = 0.0;
  bool mRunning = false;
  int mFrameCount = 0;
};

// Referenced by a program so that the module's registration (and its pane) is linked in.
void LinkProductionToolsModule();
