#pragma once

#include "core/modules/application_module.h"
#include "modules/club/club_identification.h"
#include "modules/club/club_tracker.h"

#include <QtCore/QPointer>

#include <memory>

class cClubTrackerDialog;
class cClubTrackerDrawing;

// The "Club Tracker" application module (ID 5): routes the frame, selection and drawing
// hooks to the club identification and the club tracker, stores their records in the
// project and owns the pane. User-interface thread only.
class cModuleClubTracker : public cApplicationModule {
 public:
  static constexpr int kModuleID = 5;

  cModuleClubTracker();
  ~cModuleClubTracker() override;

  const char* ModuleName() override { return "Club Tracker"; }
  int ModuleID() override { return kModuleID; }
  void FrameUpdate(double time, int count, Marker* markers) override;
  void SelectionUpdate(int count, Marker* markers) override;
  void Draw3D() override;
  void DrawOverlay(int width, int height) override;
  bool HasPane() override { return true; }
  void* CreatePane(void* parent) override;
  void SaveSettings(Core::cSerializer& stream) override;
  void LoadSettings(Core::cSerializer& stream) override;
  void ProjectChanged() override;

  // The "Create Club Trackable" command of the 3D view: the identified club becomes the
  // tracked club and is saved, or "CreateTrackableFailed" tells why not. True when made.
  bool CreateClubTrackableCommand();
  void GetIdentifiedDefinition(ClubDefinition& out) const;
  void CreateClubTrackable(const ClubDefinition& definition);
  const char* IdentificationStatusText() const { return mIdentification->StatusText(); }
  // False when the club definition file cannot be written (a message box has told).
  bool SaveClubDefinition(const ClubDefinition& definition);

  cClubIdentification& Identification() { return *mIdentification; }
  cClubTracker& Tracker() { return *mTracker; }
  cClubTrackerDialog* Pane() const { return mPane.data(); }
  cClubTrackerDrawing& Drawing() { return *mDrawing; }

 private:
  QPointer<cClubTrackerDialog> mPane;  // the window may go with its dock first
  std::unique_ptr<cClubIdentification> mIdentification;
  std::unique_ptr<cClubTracker> mTracker;
  std::unique_ptr<cClubTrackerDrawing> mDrawing;
};

// Referenced by a program so that the module's registration (and its pane) is linked in.
void LinkClubTrackerModule();
