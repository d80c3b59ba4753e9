#pragma once

#include "app/panes/engine/engine_pane_support.h"
#include "tracking/trackables/trackable.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class cAppCore;
class CMarkupStatic;
class PropertyGrid;
class PropertyGridItem;
class QPushButton;

// The "Trackables" tab: creates a trackable from the 3D markers in view or from the
// selected ones, shows every setting of the engine's selected trackable in a grid and
// writes each edit straight back into it, and shows the solver's live statistics. The
// main window calls Refresh on the tick after the trackable selection or a trackable
// changed, and UpdateStatistics on every tick. UI thread only.
class cTrackablesDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kNoSelection = "   Select trackable to adjust properties";

  cTrackablesDialog(cAppCore& core, QWidget* parent = nullptr);
  ~cTrackablesDialog() override;

  void Refresh() { BuildGrid(); }
  void BuildGrid();
  void UpdateStatistics();

  void OnCreateFromVisible();
  void OnCreateFromSelection();

  QPushButton* CreateFromVisibleButton() const { return mFromVisible; }
  QPushButton* CreateFromSelectionButton() const { return mFromSelection; }
  PropertyGrid* Grid() const { return mGrid; }
  CMarkupStatic* StatisticsText() const { return mStatistics; }
  const QString& StatisticsMarkup() const { return mStatisticsMarkup; }
  EnginePanes::cUpdateThrottle& Throttle() { return mThrottle; }

 private:
  // One unbound value item: how the settings copy is shown in it and read back from it.
  struct Binding {
    PropertyGridItem* item;
    std::function<void(PropertyGridItem*, const cTrackableSettings&)> show;
    std::function<void(const PropertyGridItem*, cTrackableSettings&)> read;
  };

  void OnGridNotify(int code, PropertyGridItem* item);
  void ApplyToTrackable();
  template <class Make>
  void CreateTrackable(Make make);

  cAppCore& mCore;
  QPushButton* mFromVisible = nullptr;
  QPushButton* mFromSelection = nullptr;
  PropertyGrid* mGrid = nullptr;
  CMarkupStatic* mStatistics = nullptr;
  QString mStatisticsMarkup;
  EnginePanes::cUpdateThrottle mThrottle;

  cTrackableSettings mSettings = cTrackableSettings::Defaults();
  double mMarkerX[100] = {}, mMarkerY[100] = {}, mMarkerZ[100] = {};   // millimetres
  cTrackable* mTrackable = nullptr;   // the trackable the grid was built for
  PropertyGridItem* mName = nullptr;
  PropertyGridItem* mModelFile = nullptr;
  std::vector<Binding> mBindings;
};
