#pragma once

#include "modules/club/club_records.h"
#include "modules/club/ui/ball_search.h"

#include <QtWidgets/QWidget>

class PropertyGrid;
class PropertyGridItem;
class QGroupBox;
class QPushButton;
class cModuleClubTracker;

// The Club Tracker's pane: club definition buttons, the ball search, one property grid
// over every setting and "Reset Tracking". The grid edits the pane's copies of the
// identification parameters and the tracker settings; an edit pushes them into the live
// identification and tracker. The ball search runs without blocking; its button reads
// "Cancel Ball Search" while it runs. User-interface thread only.
class cClubTrackerDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTaskDialogs = 5001;

  explicit cClubTrackerDialog(QWidget* parent = nullptr);
  ~cClubTrackerDialog() override;

  // Sets the module, applies the exposure default of Ethernet cameras, builds the grid.
  void OnInitDialog(cModuleClubTracker* module);
  void BuildPropertyGrid();
  void LoadClubDefinition(bool silent);

  void OnPreviousAndReset();
  void OnCreateFromSelection();
  void OnResetTracking();
  void OnFindBallAndReset();  // starts the search, or cancels a running one
  // One of the pane's task dialogs ("CreateTrackableFailed", "FindBallFailed"), modal;
  // content replaces the catalogue's when not empty.
  static void ShowTaskDialog(const char* name, const QString& content = {});
  int OnGridNotify(int code, PropertyGridItem* item);

  ClubTrackerSettings& EditSettings() { return mSettings; }
  ClubIdentificationParameters& EditParameters() { return mParameters; }
  PropertyGrid* Grid() const { return mGrid; }
  cBallSearch& BallSearch() { return mSearch; }
  QPushButton* FindBallButton() const { return mFindBall; }

 signals:
  void BallSearchDone(BallSearchResult result);  // after the pane has taken the result

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();
  void OnBallSearchFinished(const BallSearchResult& result);

  cModuleClubTracker* mModule = nullptr;
  PropertyGrid* mGrid = nullptr;
  QGroupBox* mDefinitionGroup = nullptr;
  QGroupBox* mSettingsGroup = nullptr;
  QPushButton* mPrevious = nullptr;
  QPushButton* mCreate = nullptr;
  QPushButton* mFindBall = nullptr;
  QPushButton* mResetTracking = nullptr;
  ClubIdentificationParameters mParameters;
  ClubTrackerSettings mSettings;
  double mBallShown[3] = {0.0, 0.0, 0.0};  // mm, the "Ball Location" items' values
  PropertyGridItem* mItemX = nullptr;
  PropertyGridItem* mItemY = nullptr;
  PropertyGridItem* mItemZ = nullptr;
  PropertyGridItem* mItemSearchMode = nullptr;
  bool mExposureDefaultApplied = false;
  cBallSearch mSearch;
};
