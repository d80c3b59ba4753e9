#pragma once

#include "camera/util/timer.h"
#include "common/src/types/marker.h"
#include "core/modules/application_module.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <memory>

class cModuleAccuracyWand;
class cTrackable;
class cTrackableList;
class QLabel;

// The volume accuracy panel: the smoothed measured wand length in millimetres and its
// deviation from the nominal length in per cent, or the search message.
class cQTAccuracyWandGui : public QMainWindow {
  Q_OBJECT

 public:
  explicit cQTAccuracyWandGui(cModuleAccuracyWand* module, QWidget* parent = nullptr);
  void ShowMeasurement();
  QLabel* WandLengthLabel() const { return mWandLength; }
  QLabel* WandErrorLabel() const { return mWandError; }
  // The point size the two figures are shown in: 36, or less where the panel is too
  // narrow for a figure at 36 points.
  double FigurePointSize() const { return mFigurePoints; }

 public slots:
  void pressedTheButton() {}

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void retranslateUi();
  void ShowFigures();
  cModuleAccuracyWand* mModule;
  QLabel* mLabel = nullptr;
  QLabel* mWandLength = nullptr;
  QLabel* mLabel3 = nullptr;
  QLabel* mWandError = nullptr;
  bool mFiguresShown = false;
  float mLengthFigure = 0.0f;   // mm
  float mErrorFigure = 0.0f;    // per cent
  double mFigurePoints = 36.0;
};

// "Volume Accuracy Tool" (module 15): while its pane is visible it tracks the first
// calibration tool's wand as a three-marker trackable, keeps the last 250 measured wand
// positions for the 3D view and shows the smoothed measured length. UI thread only.
class cModuleAccuracyWand : public cApplicationModule {
 public:
  static constexpr int kModuleID = 15;
  static constexpr int kSamples = 250;

  cModuleAccuracyWand();
  ~cModuleAccuracyWand() override;

  const char* ModuleName() override { return "Volume Accuracy Tool"; }
  int ModuleID() override { return kModuleID; }
  void FrameUpdate(double frameTime, int markerCount, Marker* markers) override;
  void Draw3D() override;
  bool HasPane() override { return true; }
  bool PaneVisibleAtStart() override { return false; }
  void* CreatePane(void* parent) override;
  int PaneWidth() override { return 200; }
  int PaneHeight() override { return 200; }
  void UpdatePane() override;

  cQTAccuracyWandGui* Panel() { return mPanel; }
  cTrackable* Wand() const { return mWand; }
  bool PaneVisible() const;
  float Tolerance() const { return mTolerance; }
  float WandLength() const { return mWandLength; }
  int SampleCount() const { return mSampleCount; }
  int WriteIndex() const { return mWriteIndex; }
  const Marker& SampleA(int i) const { return mRingA[i]; }
  const Marker& SampleB(int i) const { return mRingB[i]; }
  // The smoothed wand length shown (metres; process-wide, never reset).
  static float FilteredLength();
  // The filter step of one tracked refresh: 0.05 of the measured length, 0.95 of the last.
  static float Filter(float measured);
  // Stopwatch lengths: the settings refresh (1 s) and the loss that empties the samples (5 s).
  void SetIntervals(double refreshSeconds, double lossSeconds) {
    mRefreshSeconds = refreshSeconds;
    mLossSeconds = lossSeconds;
  }
  // The clock the wand's search deadlines run on (tests hold it still, so a loaded machine
  // cannot cut a search short).
  void SetSolveClock(std::function<double()> clock);

 private:
  void RefreshWand();

  QPointer<cQTAccuracyWandGui> mPanel;
  std::unique_ptr<cTrackableList> mTrackables;
  cTrackable* mWand = nullptr;
  Visorium::cTimer mRefreshTimer;
  Visorium::cTimer mLastSeen;
  double mRefreshSeconds = 1.0;
  double mLossSeconds = 5.0;
  float mTolerance = 1.0f;
  float mWandLength = 1.0f;
  Marker mRingA[kSamples] = {};
  Marker mRingB[kSamples] = {};
  int mSampleCount = 0;
  int mWriteIndex = 0;
};

void LinkModuleAccuracyWand();
