/*
 * Ties the selection-based club identification to the live club tracker. A selection goes to the
 * identification, and the create command copies its definition into the tracker's settings and
 * then writes it to the club definition file. Frames go straight to the tracker, and the drawing
 * hooks only read the two. Loading a project replaces the tracker's settings and the
 * identification's parameters first and then, if a pane exists, its editable copies.
 */
#include "modules/club/ui/club_tracker_module.h"

#include "app/shell/message_box.h"
#include "app/shell/program_module_interface.h"
#include "core/modules/module_factory.h"
#include "modules/club/ui/club_tracker_dialog.h"
#include "modules/club/ui/club_tracker_drawing.h"

namespace {

cModuleSource<cModuleClubTracker> sClubTrackerSource;

const GLFont* ProgramOverlayFont() {
  // The engine's label font, in the context of the 3D view that draws the overlays.
  return cModuleInterface::Instance()->OverlayFont();
}

}  // namespace

// The body stays empty: a reference to this function is enough for the linker to keep this object
// file, and with it the static source object above.
void LinkClubTrackerModule() {}

cModuleClubTracker::cModuleClubTracker()
    : mIdentification(std::make_unique<cClubIdentification>()),
      mTracker(std::make_unique<cClubTracker>()),
      mDrawing(std::make_unique<cClubTrackerDrawing>()) {}

cModuleClubTracker::~cModuleClubTracker() {
  // If the host widget has already destroyed the pane, the QPointer reads null and the delete does
  // nothing.
  delete mPane.data();  // the pane reads the tracker: it goes first
}

void cModuleClubTracker::FrameUpdate(double time, int count, Marker* markers) { mTracker->Update(time, count, markers); }

void cModuleClubTracker::SelectionUpdate(int count, Marker* markers) { mIdentification->Identify(count, markers); }

void cModuleClubTracker::Draw3D() {
  cClubTrackerDrawing::DrawIdentification(*mIdentification);
  mDrawing->Draw3D(*mTracker);
}

void cModuleClubTracker::DrawOverlay(int, int) { mDrawing->DrawResults(*mTracker, ProgramOverlayFont()); }

void* cModuleClubTracker::CreatePane(void* parent) {
  // A second call returns the existing window and ignores its parent; a new one is built only
  // after the old one has been destroyed.
  if (!mPane) {
    mPane = new cClubTrackerDialog(static_cast<QWidget*>(parent));
    mPane->OnInitDialog(this);
  }
  return mPane.data();
}

void cModuleClubTracker::SaveSettings(Core::cSerializer& stream) {
  WriteClubProjectBlob(stream, mTracker->Settings(), mIdentification->Parameters());
}

void cModuleClubTracker::LoadSettings(Core::cSerializer& stream) {
  ClubTrackerSettings settings;
  ClubIdentificationParameters parameters;
  ReadClubProjectBlob(stream, settings, parameters);  // a refused record stays at its defaults
  mTracker->SetClubDefinition(settings);
  mIdentification->Reset(parameters);
  if (mPane) {
    mPane->EditSettings() = settings;
    mPane->EditParameters() = parameters;
    mPane->BuildPropertyGrid();
  }
}

void cModuleClubTracker::ProjectChanged() {
  if (mPane) mPane->BuildPropertyGrid();
}

bool cModuleClubTracker::CreateClubTrackableCommand() {
  ClubDefinition definition;
  GetIdentifiedDefinition(definition);
  // Leaves before the tracker or the file is touched, so a failed identification keeps the current
  // club.
  if (!definition.defined) {
    cClubTrackerDialog::ShowTaskDialog("CreateTrackableFailed", QString::fromLatin1(IdentificationStatusText()));
    return false;
  }
  CreateClubTrackable(definition);
  SaveClubDefinition(definition);
  return true;
}

void cModuleClubTracker::GetIdentifiedDefinition(ClubDefinition& out) const { out = mIdentification->Definition(); }

void cModuleClubTracker::CreateClubTrackable(const ClubDefinition& definition) {
  // Works on a copy of the live settings, so everything outside the club definition carries over.
  ClubTrackerSettings settings = mTracker->Settings();
  InstallClubDefinition(settings, definition);
  mTracker->SetClubDefinition(settings);
}

bool cModuleClubTracker::SaveClubDefinition(const ClubDefinition& definition) {
  const std::string path = ClubDefinitionFilePath();
  if (!path.empty() && SaveClubDefinitionFile(path, definition)) return true;
  ShellMessages::Message message;
  message.caption = QStringLiteral("Error");
  // With no path to show, the message names the bare file name instead.
  message.text = QStringLiteral("Unable to save club definition file to %1")
                     .arg(QString::fromStdString(path.empty() ? std::string(kClubDefinitionFileName) : path));
  message.icon = QMessageBox::Critical;
  ShellMessages::Show(mPane.data(), message);
  return false;
}
