// The camera pane's property grid: the selection's camera settings and, for a camera
// group, the group's display and advanced options.
#include "app/kit/gradient_label.h"
#include "app/kit/property_grid.h"
#include "app/kit/task_dialog.h"
#include "app/kit/task_dialog_catalogue.h"
#include "app/panes/camera/camera_pane.h"
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"

#include <algorithm>

namespace {

constexpr int kRevert = 102;
// The dialog result that AskMJPEGFrameRate takes as consent.
constexpr int kOK = 101;

void AddChoices(PropertyGridItemEnum* item, const CameraPaneRules::Choices& choices) {
  for (const auto& [text, value] : choices) item->AddConstraint(QString::fromStdString(text), value);
}

// The group options shown as yes/no items, with the settings field each one writes.
struct BoolOption {
  const char* caption;
  int32_t cCameraGroupSettings::*field;
};
// The caption is the link between three places: the text shown, the key in mGridItems and the name
// boolItem looks up. A caption that differs between this table and a boolItem call adds no item,
// without any error.
constexpr BoolOption kBoolOptions[] = {
    {"Visible Cameras", &cCameraGroupSettings::camerasVisible},
    {"Numeric LEDs", &cCameraGroupSettings::numericLeds},
    {"Show Markers", &cCameraGroupSettings::markersVisible},
    {"Show Volume", &cCameraGroupSettings::volumeVisible},
    {"Camera FOV", &cCameraGroupSettings::cameraFovVisible},
    {"Interleave Group", &cCameraGroupSettings::interleaveGroup},
};

}  // namespace

// Adds the items for the camera `c`, which must not be null; `group` may be null only for a camera
// selection. Most values show the first camera alone, while "Video Type" is aggregated over
// `working`. Items are stored in mGridItems by caption, which is how OnPropertyGridNotify later
// recognises the one that changed.
void CCameraPane::AddCameraSettings(PropertyGridItem* category, Visorium::Camera* c, SyncGroup* group,
                                    const std::vector<TrackerCamera*>& working, bool cameraSelection) {
  if (c->HasAEC())
    mGridItems["Automatic Exposure Control"] =
        category->AddChildItem(new PropertyGridItemBool("Automatic Exposure Control", c->AEC()));
  if (c->HasAGC())
    mGridItems["Automatic Gain Control"] = category->AddChildItem(new PropertyGridItemBool("Automatic Gain Control", c->AGC()));
  if (c->HasSelectableGain()) {
    auto* gain = category->AddChildItem(new PropertyGridItemEnum("Gain", c->ImagerGain()));
    gain->AddConstraint("Low (Short Range)", 0);
    gain->AddConstraint("Medium (Mid Range)", 1);
    gain->AddConstraint("High (Long Range)", 2);
    mGridItems["Gain"] = gain;
  }
  // A camera's filter flag is mapped to the enum values 1 and 2, and OnPropertyGridNotify maps it
  // back with `!= 1`. A group state of 3 matches neither choice, and the item is then read-only.
  const int filter = cameraSelection ? (c->IRFilter() ? 2 : 1) : group->IRFilterState();
  auto* filterItem = category->AddChildItem(new PropertyGridItemEnum("Filter Switch", filter));
  filterItem->AddConstraint("Visible Spectrum", 1);
  filterItem->AddConstraint("Infrared Spectrum", 2);
  filterItem->SetReadOnly(cameraSelection ? !c->HasIRFilterSwitch() : group->IRFilterState() == 3);
  mGridItems["Filter Switch"] = filterItem;

  std::vector<CameraPaneRules::VideoOfCamera> videos;
  for (TrackerCamera* tracker : working)
    if (Visorium::Camera* camera = tracker->Camera()) videos.push_back({camera->VideoType(), camera->MJPEGQuality()});
  CameraPaneRules::Choices choices;
  bool fourLevel = false;
  if (cameraSelection) {
    fourLevel = CameraPaneRules::CameraUsesFourLevels(c->Revision());
    choices = CameraPaneRules::CameraVideoTypeChoices(c->Revision(), c->IsMultiImager(), c->HasMJPEGQuality());
  } else {
    fourLevel = CameraPaneRules::GroupUsesFourLevels(group->GroupType(), c->Revision());
    choices = CameraPaneRules::GroupVideoTypeChoices(group->GroupType(), c->Revision(), c->IsMultiImager(),
                                                     group->HasMJPEGCamera());
  }
  // The choices follow the first camera or the group, but the value covers all working cameras. If
  // one has type 4 and another type 6, the value is -1, which matches none of the usual choices.
  auto* video = category->AddChildItem(new PropertyGridItemEnum("Video Type", CameraPaneRules::AggregateVideoType(videos, fourLevel)));
  AddChoices(video, choices);
  mGridItems["Video Type"] = video;
}

// Builds the grid anew from the current selection. BeginUpdate needs its EndUpdate on every way
// out, so each early return calls it; a new return must do the same.
void CCameraPane::RebuildPropertyGrid() {
  PropertyGrid* grid = Grid();
  grid->BeginUpdate();
  grid->ResetContent();
  // The map holds plain pointers to grid items, so it is emptied along with the grid; old entries
  // must not be looked up afterwards.
  mGridItems.clear();
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (!GetSelection(group, cameras)) {
    mPropGroup->ItemLabel()->SetText("");
    grid->EndUpdate();
    return;
  }
  const bool cameraSelection = group == nullptr;
  if (group) {
    // The copy is filled before the items are made, because many of them start from its values and
    // are bound to the addresses of its fields. It is a member so that those addresses outlive
    // this function.
    group->GetSettings(mSettingsCopy);
  } else {
    // Relies on GetSelection returning at least one camera when it succeeds without a group.
    SyncGroup* first = cameras.front()->Group();
    for (TrackerCamera* tracker : cameras) {
      if (tracker->Group() != first) {  // cameras of several groups share no settings
        grid->EndUpdate();
        return;
      }
    }
  }
  std::vector<TrackerCamera*> working = cameraSelection ? cameras : CollectSelectedCameras();
  Visorium::Camera* c = working.empty() ? nullptr : working.front()->Camera();
  if (cameraSelection && c) {
    mPropGroup->ItemLabel()->SetText(QString("%1 %2%3")
                                         .arg(CameraPaneRules::DeviceNumber(*c))
                                         .arg(QString::fromStdString(c->Name()))
                                         .arg(cameras.size() > 1 ? ",..." : ""));
  } else if (!cameraSelection) {
    // Group rows are keyed by kGroupIdBase plus index, so group 0 is found under the smallest int.
    const CCameraReportRecord* row = RecordById(mCore.CurrentSyncGroupIndex() + CameraPaneRules::kGroupIdBase);
    mPropGroup->ItemLabel()->SetText(row ? QString::fromStdString(row->mSettings.displayName) : QString());
  }
  if (!c) {
    grid->EndUpdate();
    return;
  }

  PropertyGridCategory* settings = grid->AddCategory("Camera Settings");
  AddCameraSettings(settings, c, group, working, cameraSelection);
  settings->Expand();

  if (group) {
    // Adds the yes/no item for a caption from kBoolOptions. The item gets a value but no field
    // address, which is why OnPropertyGridNotify has to collect these by hand.
    auto boolItem = [&](PropertyGridItem* category, const char* caption) {
      for (const BoolOption& option : kBoolOptions) {
        if (QString(caption) != option.caption) continue;
        mGridItems[caption] = category->AddChildItem(new PropertyGridItemBool(caption, mSettingsCopy.*option.field != 0));
      }
    };
    PropertyGridCategory* options = grid->AddCategory("Options");
    // The index counts from 0 and the caption from 1, so group 0 reads "Camera Group #1".
    auto* name = options->AddChildItem(
        new PropertyGridItem("Name", QString("Camera Group #%1").arg(mCore.CurrentSyncGroupIndex() + 1)));
    name->SetReadOnly(true);
    options->AddChildItem(new PropertyGridItemColor("Camera Color", mSettingsCopy.cameraColor, &mSettingsCopy.cameraColor));
    options->AddChildItem(new PropertyGridItemColor("Marker Color", mSettingsCopy.markerColor, &mSettingsCopy.markerColor));
    boolItem(options, "Visible Cameras");
    boolItem(options, "Numeric LEDs");
    boolItem(options, "Show Markers");
    options->Expand();

    PropertyGridCategory* volume = grid->AddCategory("Capture Volume Visualization");
    boolItem(volume, "Show Volume");
    boolItem(volume, "Camera FOV");
    // The bounds go to the item's slider, and the field address ties the item to the settings
    // copy.
    auto slider = [&](const char* caption, double* field, double minimum, double maximum) {
      auto* item = volume->AddChildItem(new PropertyGridItemDouble(caption, *field, {}, field));
      item->SetSlider(minimum, maximum);
    };
    slider("Camera Overlap", &mSettingsCopy.volumeCameraOverlap, 1, 25);
    slider("Volume Resolution", &mSettingsCopy.volumeResolution, 10, 120);
    slider("Opacity", &mSettingsCopy.volumeOpacity, 0, 100);
    slider("FOV Intensity", &mSettingsCopy.volumeFovIntensity, 0, 100);
    volume->Expand();

    PropertyGridCategory* block = grid->AddCategory("Block Regions");
    // These two items are bound to the core's own calibration settings rather than to
    // mSettingsCopy, so the group's SetSettings call does not carry them.
    cLinearCalibrationSettings* linear = mCore.LinearCalibrationSettings();
    block->AddChildItem(new PropertyGridItemDouble("Blocking Width (pixels)", linear->blockingWidth, {}, &linear->blockingWidth));
    block->AddChildItem(new PropertyGridItemDouble("Blocking Height (pixels)", linear->blockingHeight, {}, &linear->blockingHeight));
    block->Expand();

    PropertyGridCategory* advanced = grid->AddCategory("Advanced");
    if (group->SupportsContinuousIR()) {
      auto* item = advanced->AddChildItem(new PropertyGridItemEnum("Illumination Type", group->ContinuousIRState()));
      item->AddConstraint("Strobed IR", 0);
      item->AddConstraint("Continuous IR", 1);
      mGridItems["Illumination Type"] = item;
    }
    // Counts only cameras that have a high-power mode. Three on high and one on standard give -1
    // for mixed, all on high give 2 and all on standard 1; if no camera has the mode, the item is
    // left out.
    int highPower = 0, standard = 0;
    for (int k = 0; k < group->CameraCount(); ++k) {
      Visorium::Camera* camera = group->Camera(k) ? group->Camera(k)->Camera() : nullptr;
      if (camera && camera->HasHighPowerMode()) ++(camera->HighPowerMode() ? highPower : standard);
    }
    if (highPower + standard > 0) {
      const int value = highPower && standard ? -1 : highPower ? 2 : 1;
      auto* item = advanced->AddChildItem(new PropertyGridItemEnum("Power Mode", value));
      item->AddConstraint("Standard", 1);
      item->AddConstraint("High Power", 2);
      mGridItems["Power Mode"] = item;
    }
    if (group->SupportsQuietMode()) {
      auto* item = advanced->AddChildItem(new PropertyGridItemEnum("Fan Mode", group->QuietModeState()));
      item->AddConstraint("Auto", 0);
      item->AddConstraint("Silent Recording", 1);
      mGridItems["Fan Mode"] = item;
    }
    // Bound to the copy and not stored in mGridItems: the change reaches the group with the whole
    // copy, so it needs no branch of its own in OnPropertyGridNotify.
    auto* engine = advanced->AddChildItem(
        new PropertyGridItemEnum("Point Cloud", mSettingsCopy.pointCloudEngine, &mSettingsCopy.pointCloudEngine));
    engine->AddConstraint("Engine v1.0", 1);
    engine->AddConstraint("Engine v2.0", 2);
    if (group->GroupType() == SyncGroup::kTypeUSB)
      advanced->AddChildItem(new PropertyGridItemNumber("Precision Cap (bytes)", mSettingsCopy.precisionPacketCap,
                                                        &mSettingsCopy.precisionPacketCap));
    boolItem(advanced, "Interleave Group");
    advanced->AddChildItem(
        new PropertyGridItemNumber("Shutter Offset (usec)", mSettingsCopy.shutterOffset, &mSettingsCopy.shutterOffset));
    advanced->Expand();

    // The object-mode fields are offered for Ethernet groups only, as the packet cap above is for
    // USB groups.
    if (group->GroupType() == SyncGroup::kTypeEthernet) {
      PropertyGridCategory* object = grid->AddCategory("Oskalt Object Mode");
      auto number = [&](const char* caption, int32_t* field, int minimum, int maximum) {
        auto* item = object->AddChildItem(new PropertyGridItemNumber(caption, *field, field));
        item->SetSlider(minimum, maximum);
      };
      number("Min Diameter", &mSettingsCopy.objectMinDiameter, 1, 63);
      number("Max Diameter", &mSettingsCopy.objectMaxDiameter, 1, 63);
      number("Min Pixel Intensity", &mSettingsCopy.objectMinPixelIntensity, 1, 255);
      number("Aspect Tolerance", &mSettingsCopy.objectAspectTolerance, 0, 7);
      number("Object Margin", &mSettingsCopy.objectMargin, 0, 6);
      object->Expand();
    }
  }
  grid->EndUpdate();
}

// A dialog that cannot be created counts as a refusal, so the frame rate is not lowered without
// consent.
bool CCameraPane::AskMJPEGFrameRate() {
  CRZTaskDialog dialog(this);
  if (!dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, "MJPEGFrameRate")) return false;
  return dialog.DoModal() == kOK;  // anything but "OK" leaves the type as it was
}

// Applies a "Video Type" choice to the selected cameras or to the group as a whole. Choosing MJPEG
// at 126 frames per second or more may first need the user's consent to drop to 125. `first` must
// not be null for a camera selection, nor `group` for a group selection.
void CCameraPane::ApplyVideoTypeChoice(int value, Visorium::Camera* first, SyncGroup* group,
                                       const std::vector<TrackerCamera*>& working, bool cameraSelection) {
  auto* item = static_cast<PropertyGridItemEnum*>(mGridItems["Video Type"]);
  if (cameraSelection) {
    // Consent lowers the rate for the whole group of the first camera, not just for the selection,
    // because revision 11 cameras take their rate from the group. At 125 the question is not
    // asked; at 126 it is.
    if (first->Revision() == 11 && CameraPaneRules::IsMJPEGChoice(value) && first->FrameRate() >= 126) {
      if (AskMJPEGFrameRate()) {
        if (TrackerCamera* tracker = mCore.TrackerCameraOf(first); tracker && tracker->Group()) {
          SyncGroup* own = tracker->Group();
          for (int k = 0; k < own->CameraCount(); ++k)
            if (own->Camera(k) && own->Camera(k)->Camera()) own->Camera(k)->Camera()->SetFrameRate(125);
        }
      } else {
        // After a refusal the first camera's present type takes the place of the choice, and the
        // grid item is set back so that it does not show a type the user declined.
        value = first->VideoType();
        if (item) item->SetEnum(value);
      }
    }
    const CameraPaneRules::VideoChoice choice = CameraPaneRules::CameraVideoChoice(first->Revision(), value);
    for (TrackerCamera* tracker : working) {
      Visorium::Camera* camera = tracker->Camera();
      if (!camera) continue;
      // The decimation is passed through from the camera itself, so changing the type leaves it as
      // it was.
      tracker->SetVideoType(choice.videoType, camera->GrayscaleDecimation());
      camera->SetMJPEGQuality(choice.mjpegQuality);
      // Types 6 and 1 are greyscale and are not remembered; overwriting trackingVideoType with
      // them would lose the type to return to when tracking is switched on again.
      if (choice.videoType != 6 && choice.videoType != 1)
        if (CCameraReportRecord* row = RecordById(camera->CameraID())) row->mSettings.trackingVideoType = choice.videoType;
    }
    return;
  }
  Visorium::Camera* groupFirst = group->CameraCount() > 0 && group->Camera(0) ? group->Camera(0)->Camera() : nullptr;
  if (CameraPaneRules::IsTrackingType(value)) {
    for (TrackerCamera* tracker : working)
      if (tracker->Camera())
        if (CCameraReportRecord* row = RecordById(tracker->Camera()->CameraID())) row->mSettings.trackingVideoType = value;
    // The parent row is updated as well, since SetVideoMode reads its trackingVideoType when
    // called with type -1.
    if (groupFirst)
      if (CCameraReportRecord* parent = ParentRecordOf(groupFirst->CameraID())) parent->mSettings.trackingVideoType = value;
  }
  Visorium::Camera* workingFirst = working.empty() ? nullptr : working.front()->Camera();
  // For groups the question depends on the Ethernet type and the first working camera's rate, not
  // on a camera revision.
  if (group->GroupType() == SyncGroup::kTypeEthernet && CameraPaneRules::IsMJPEGChoice(value) && workingFirst &&
      workingFirst->FrameRate() >= 126) {
    if (AskMJPEGFrameRate()) {
      for (int k = 0; k < group->CameraCount(); ++k)
        if (group->Camera(k) && group->Camera(k)->Camera()) group->Camera(k)->Camera()->SetFrameRate(125);
    } else {
      // A refusal falls back to the first camera's type, or to 4 if the group has no first camera.
      value = groupFirst ? groupFirst->VideoType() : 4;
      if (item) item->SetEnum(value);
    }
  }
  const bool fourLevel =
      CameraPaneRules::GroupUsesFourLevels(group->GroupType(), groupFirst ? groupFirst->Revision() : 0);
  const CameraPaneRules::VideoChoice choice = CameraPaneRules::GroupVideoChoice(fourLevel, value);
  group->SetVideoType(choice.videoType);
  // A quality of -1 means the choice says nothing about it, so the cameras keep theirs.
  if (choice.mjpegQuality >= 0) group->SetMJPEGQuality(choice.mjpegQuality);
}

// Handles a changed grid value in two stages: for a group, the whole settings copy is written
// first, then the changed item is matched by caption and sent to the cameras or the group. Items
// without a branch, such as the colours, are complete after the first stage. Returns 0 in all
// cases.
int CCameraPane::OnPropertyGridNotify(int code, PropertyGridItem* item) {
  if (code != kPropertyGridValueChanged || !item) return 0;
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (!GetSelection(group, cameras)) return 0;
  const bool cameraSelection = group == nullptr;
  const std::vector<TrackerCamera*> working = cameraSelection ? cameras : CollectSelectedCameras();
  if (working.empty()) return 0;
  if (group) {
    // Every bound item lives in the copy; it goes to the group whole.
    for (const BoolOption& option : kBoolOptions) {
      // Looked up with find so that a missing caption leaves its field alone; operator[] would
      // insert a null entry and the cast pointer would then be dereferenced.
      auto found = mGridItems.find(option.caption);
      if (found != mGridItems.end())
        mSettingsCopy.*option.field = static_cast<PropertyGridItemBool*>(found->second)->GetBool() ? 1 : 0;
    }
    group->SetSettings(mSettingsCopy);
  }
  // Compares pointers, so a match means this very item changed, not merely one with the same
  // caption.
  auto is = [&](const char* caption) {
    auto found = mGridItems.find(caption);
    return found != mGridItems.end() && found->second == item;
  };
  auto enumValue = [&] { return static_cast<PropertyGridItemEnum*>(item)->GetEnum(); };
  bool aecChanged = false;
  if (is("Automatic Exposure Control")) {
    const bool on = static_cast<PropertyGridItemBool*>(item)->GetBool();
    for (TrackerCamera* tracker : working)
      if (tracker->Camera()) tracker->Camera()->SetAEC(on);
    aecChanged = true;
  } else if (is("Automatic Gain Control")) {
    const bool on = static_cast<PropertyGridItemBool*>(item)->GetBool();
    for (TrackerCamera* tracker : working)
      if (tracker->Camera()) tracker->Camera()->SetAGC(on);
  } else if (is("Gain")) {
    for (TrackerCamera* tracker : working)
      if (tracker->Camera()) tracker->Camera()->SetImagerGain(enumValue());
  } else if (is("Filter Switch")) {
    if (cameraSelection) {
      for (TrackerCamera* tracker : working)
        if (tracker->Camera()) tracker->Camera()->SetIRFilter(enumValue() != 1);
    } else {
      group->SetIRFilter(enumValue());
    }
  } else if (is("Video Type")) {
    // Without a camera on the first tracker there is no revision to interpret the choice by, so
    // nothing is applied.
    if (Visorium::Camera* first = working.front()->Camera())
      ApplyVideoTypeChoice(enumValue(), first, group, working, cameraSelection);
  } else if (is("Illumination Type")) {
    // This item and the two below are created for groups only, so `group` is set here. The value
    // tests let through just the listed choices; the -1 that "Power Mode" shows for mixed cameras,
    // for example, changes nothing.
    if (enumValue() == 0 || enumValue() == 1) group->SetContinuousIR(enumValue());
  } else if (is("Fan Mode")) {
    if (enumValue() == 0 || enumValue() == 1) group->SetQuietMode(enumValue());
  } else if (is("Power Mode")) {
    if (enumValue() == 1 || enumValue() == 2) group->SetHighPowerMode(enumValue() == 2);
  }
  // The timeline pane shows the group's settings: the main window refreshes it on this.
  mCore.NotifySyncGroupSettingsChanged();
  RefreshRecords();
  mReport->viewport()->update();
  // Automatic exposure decides whether the exposure slider can be used, so the header is updated
  // after the rows it reads.
  if (aecChanged) UpdateHeader();
  return 0;
}
