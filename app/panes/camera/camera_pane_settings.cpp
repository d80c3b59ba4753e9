// The camera pane's header, setting operations and presets.
#include "app/kit/gradient_label.h"
#include "app/kit/slider_ctrl.h"
#include "app/panes/camera/camera_pane.h"
#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"

#include <QtWidgets/QComboBox>

using CameraPaneRules::kGroupIdBase;

namespace {

// Cameras of a group selection, or the selected cameras.
std::vector<Visorium::Camera*> TargetCameras(SyncGroup* group, const std::vector<TrackerCamera*>& cameras) {
  std::vector<Visorium::Camera*> out;
  // A non-null group wins, and `cameras` is then ignored. Slots without a tracker and trackers
  // without a camera are left out, so callers use the returned pointers without a null check.
  if (group) {
    for (int k = 0; k < group->CameraCount(); ++k)
      if (group->Camera(k) && group->Camera(k)->Camera()) out.push_back(group->Camera(k)->Camera());
  } else {
    for (TrackerCamera* tracker : cameras)
      if (tracker->Camera()) out.push_back(tracker->Camera());
  }
  return out;
}

// Moves a slider without it counting as the user's move.
class QuietSlider {
 public:
  // blockSignals returns the earlier state and the destructor puts that back, so a slider already
  // blocked by an outer guard stays blocked when an inner one ends. Without the guard, setRange
  // and setValue would emit valueChanged just as a drag does.
  explicit QuietSlider(QSlider* slider) : mSlider(slider), mWas(slider->blockSignals(true)) {}
  ~QuietSlider() { mSlider->blockSignals(mWas); }

 private:
  QSlider* mSlider;
  bool mWas;
};

}  // namespace

// Clamps the rate to the selected row's range, stores it in the row and sends it to the group or,
// when GroupOfSelection finds none, to the cameras one by one. Returns the rate it applied, which
// OnSliderMoved compares with its request to correct the thumb; without a selection the rate comes
// back unchanged.
int CCameraPane::SetFrameRate(int rate) {
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (!GetSelection(group, cameras)) return rate;
  if (CCameraReportRecord* row = SelectedRecord()) {
    CameraRecordSettings& s = row->mSettings;
    // The range depends on the mode the row is in now. With a greyscale range of 25 to 125, a
    // request of 240 becomes 125 in greyscale, while in tracking mode the same request is held to
    // frameRateMin and frameRateMax.
    if (s.mode == CameraRecordSettings::kModeTracking) rate = CameraPaneRules::Clamp(rate, s.frameRateMin, s.frameRateMax);
    else rate = CameraPaneRules::Clamp(rate, s.greyFrameRateMin, s.greyFrameRateMax);
    s.frameRate = rate;
  }
  SyncGroup* target = GroupOfSelection(cameras, group);
  if (!target) {
    for (TrackerCamera* tracker : cameras)
      if (tracker->Camera()) tracker->Camera()->SetFrameRate(rate);
  } else {
    Visorium::Camera* first = target->CameraCount() > 0 && target->Camera(0) ? target->Camera(0)->Camera() : nullptr;
    if (first && first->Revision() == 21) {
      // These cameras share one clock: every group runs at the rate.
      for (int j = 0; j < mCore.SyncGroupCount(); ++j)
        if (SyncGroup* each = mCore.SyncGroupByIndex(j)) each->SetFrameRate(rate);
    } else {
      target->SetFrameRate(rate);
    }
  }
  const std::vector<TrackerCamera*> selected = CollectSelectedCameras();
  if (!selected.empty()) {
    // The maximum exposure follows the frame rate.
    RefreshRecords();
    // The row is looked up again after RefreshRecords, because the limit needed here is the one
    // that belongs to the new rate.
    if (CCameraReportRecord* row = SelectedRecord()) {
      const int maximum = row->mSettings.exposureMax;
      {
        QuietSlider quiet(mSliders[kExpSlider]);
        mSliders[kExpSlider]->setRange(0, std::max(0, maximum));
      }
      mValueLabels[kExpSlider]->SetText(QString::number(maximum));
      // Exposures above the new limit are pulled down before the thumb is set from the first
      // camera. If the limit drops from 399 to 250, a camera at 300 goes to 250 and its thumb to
      // 250 - 250 = 0; one at 100 keeps its exposure and its thumb goes to 150.
      for (TrackerCamera* tracker : selected) {
        Visorium::Camera* camera = tracker->Camera();
        if (camera && camera->Exposure() > maximum) camera->SetExposure(maximum);
      }
      if (Visorium::Camera* first = selected.front()->Camera()) {
        QuietSlider quiet(mSliders[kExpSlider]);
        mSliders[kExpSlider]->setValue(maximum - first->Exposure());
      }
    }
  }
  mCore.NotifySyncGroupSettingsChanged();
  return rate;
}

// The value is clamped before the selection is checked, so the caller gets a usable exposure back
// even with nothing selected; without a row the lower bound of 1 is the sole limit. Cameras under
// automatic exposure control are passed over in both branches, since they set their own exposure.
int CCameraPane::SetExposure(int value) {
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (CCameraReportRecord* row = SelectedRecord())
    value = CameraPaneRules::ClampExposure(value, row->mSettings.exposureMin, row->mSettings.exposureMax);
  else if (value <= 0)
    value = 1;
  if (!GetSelection(group, cameras)) return value;
  if (group) {
    int rateSum = 0;
    for (Visorium::Camera* camera : TargetCameras(group, cameras)) {
      if (camera->AEC()) continue;
      camera->SetExposure(value);
      rateSum += camera->FrameRate();
    }
    // A group's exposure is also recorded in the camera manager, if one exists. The settings are
    // read first so that the fields not set here go back as they were, and the camera count is
    // tested because an empty group would otherwise divide by zero.
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      Visorium::SyncSettings settings;
      manager->GetSyncSettings(settings);
      settings.mCameraExposure = value;
      settings.mCameraFrameRate = group->CameraCount() > 0 ? rateSum / group->CameraCount() : 0;
      // SetSyncSettings can throw a C string. Catching it here keeps it from leaving the slider
      // handler, and the exposure is still returned as applied.
      try {
        manager->SetSyncSettings(settings);
      } catch (const char* text) {
        Warn(text);  // the manager keeps its settings; the cameras have the exposure
      }
    }
  } else {
    for (Visorium::Camera* camera : TargetCameras(nullptr, cameras))
      if (!camera->AEC()) camera->SetExposure(value);
  }
  return value;
}

// The limits come from the selected row alone, and the one clamped value then goes to all target
// cameras. With no row the value passes through unclamped.
int CCameraPane::SetThreshold(int value) {
  if (CCameraReportRecord* row = SelectedRecord())
    value = CameraPaneRules::Clamp(value, row->mSettings.thresholdMin, row->mSettings.thresholdMax);
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (!GetSelection(group, cameras)) return value;
  for (Visorium::Camera* camera : TargetCameras(group, cameras)) camera->SetThreshold(value);
  return value;
}

// Works like SetThreshold, with the illumination limits. It does not ask whether the cameras'
// intensity can be adjusted: UpdateHeader disables the slider where it cannot, but ApplyPreset
// calls this regardless.
int CCameraPane::SetIntensity(int value) {
  if (CCameraReportRecord* row = SelectedRecord())
    value = CameraPaneRules::Clamp(value, row->mSettings.illuminationMin, row->mSettings.illuminationMax);
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (!GetSelection(group, cameras)) return value;
  for (Visorium::Camera* camera : TargetCameras(group, cameras)) camera->SetIntensity(value);
  return value;
}

// The flag is the tracker's own synchronized state, not a setting of the Visorium camera, so
// trackers without a camera are switched too.
void CCameraPane::SetEnabled(bool enabled) {
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (!GetSelection(group, cameras)) return;
  if (group) {
    for (int k = 0; k < group->CameraCount(); ++k)
      if (group->Camera(k)) group->Camera(k)->SetSynchronized(enabled);
  } else {
    for (TrackerCamera* tracker : cameras) tracker->SetSynchronized(enabled);
  }
  RefreshRecords();
  mReport->viewport()->update();
}

// A `type` of -1 asks for a default, which comes from the parent group row, from a computed preset
// block or from the fixed 4 (tracking) and 6 (greyscale), depending on the branch. ApplyPreset
// passes explicit types instead.
void CCameraPane::SetVideoMode(int mode, int type) {
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (!GetSelection(group, cameras)) return;
  if (mode == CameraRecordSettings::kModeGreyscale) {
    // The rate is lowered before the type changes, so that greyscale does not start above its own
    // maximum: a row at 240 with a greyFrameRateMax of 125 first goes to 125.
    if (CCameraReportRecord* row = SelectedRecord(); row && row->mSettings.greyFrameRateMax < row->mSettings.frameRate)
      SetFrameRate(row->mSettings.greyFrameRateMax);
  }
  if (group) {
    TrackerCamera* firstTracker = group->CameraCount() > 0 ? group->Camera(0) : nullptr;
    Visorium::Camera* first = firstTracker ? firstTracker->Camera() : nullptr;
    CameraRecordSettings scratch;
    // kGroupIdBase is negative, so IsGroupRowId holds and the block counts as a group row. It is
    // filled from the first camera's preset, or preset 0 if that camera has no row; without a
    // first camera it keeps its defaults.
    scratch.id = kGroupIdBase;
    if (first) {
      const CCameraReportRecord* firstRow = RecordById(first->CameraID());
      ComputePresetSettings(first, firstRow ? firstRow->mPreset : 0, scratch);
    }
    if (mode == CameraRecordSettings::kModeTracking) {
      if (type == -1) {
        const CCameraReportRecord* parent = first ? ParentRecordOf(first->CameraID()) : nullptr;
        type = parent ? parent->mSettings.trackingVideoType : scratch.trackingVideoType;
      }
      group->SetVideoType(type);
    } else {
      group->SetVideoType(type == -1 ? scratch.greyscaleVideoType : type);
      // A revision 21 group of nine or more cameras gets MJPEG quality 25 whatever its preset
      // says; with eight, the preset's quality applies.
      const bool bigPelquinGroup = first && first->Revision() == 21 && group->CameraCount() >= 9;
      group->SetMJPEGQuality(bigPelquinGroup ? 25 : scratch.mjpegQuality);
    }
    return;
  }
  for (TrackerCamera* tracker : cameras) {
    Visorium::Camera* camera = tracker->Camera();
    if (!camera) continue;
    const CCameraReportRecord* parent = ParentRecordOf(camera->CameraID());
    if (mode == CameraRecordSettings::kModeTracking) {
      if (type == -1) type = parent ? parent->mSettings.trackingVideoType : 4;
      camera->SetVideoType(type);
    } else {
      if (type == -1) type = parent ? parent->mSettings.greyscaleVideoType : 6;
      camera->SetVideoType(type);
      camera->SetMJPEGQuality(parent ? parent->mSettings.mjpegQuality : 100);
    }
  }
}

// Custom writes back the values stored for each camera. The other presets are computed once, from
// the first camera, and pushed through the pane's own setters, which clamp them to the selected
// row. mPreset changes last, because the backup step must still see which rows were custom.
void CCameraPane::ApplyPreset(int preset) {
  const std::vector<TrackerCamera*> cameras = CollectSelectedCameras();
  if (cameras.empty() || preset < 0 || preset > CameraPaneRules::kCustom) return;
  Visorium::Camera* first = cameras.front()->Camera();
  if (preset == CameraPaneRules::kCustom) {
    // Revision 21 cameras share a clock across groups, so the rate first goes through the pane's
    // SetFrameRate, which reaches the groups; the camera calls in the loop do not.
    if (first && first->Revision() == 21)
      if (const CCameraReportRecord* row = RecordById(first->CameraID())) SetFrameRate(row->mCustom.frameRate);
    for (TrackerCamera* tracker : cameras) {
      Visorium::Camera* camera = tracker->Camera();
      const CCameraReportRecord* row = camera ? RecordById(camera->CameraID()) : nullptr;
      if (!row) continue;
      const CameraRecordSettings& c = row->mCustom;
      camera->SetFrameRate(c.frameRate);
      camera->SetExposure(c.exposure);
      camera->SetThreshold(c.threshold);
      camera->SetIntensity(c.illumination);
      camera->SetMJPEGQuality(c.mjpegQuality);
      camera->SetVideoType(c.mode == CameraRecordSettings::kModeTracking ? c.trackingVideoType : c.greyscaleVideoType);
    }
  } else {
    // The backup has to come before the setters, as SetFrameRate overwrites the row's mSettings.
    // Rows on another preset are skipped, so going from Custom to Tracking to Preview still keeps
    // the values Custom had.
    for (TrackerCamera* tracker : cameras) {
      Visorium::Camera* camera = tracker->Camera();
      CCameraReportRecord* row = camera ? RecordById(camera->CameraID()) : nullptr;
      if (row && row->mPreset == CameraPaneRules::kCustom) row->mSettings.CopySettingsTo(row->mCustom);
    }
    CameraRecordSettings block;
    block.id = first ? first->CameraID() : 0;
    ComputePresetSettings(first, preset, block);
    // The rate goes first because it determines exposureMax, against which SetExposure then
    // clamps.
    SetFrameRate(block.frameRate);
    SetExposure(block.exposure);
    SetThreshold(block.threshold);
    SetIntensity(block.illumination);
    if (block.mode == CameraRecordSettings::kModeTracking) SetVideoMode(1, block.trackingVideoType);
    else SetVideoMode(0, block.greyscaleVideoType);
  }
  for (TrackerCamera* tracker : cameras)
    if (tracker->Camera())
      if (CCameraReportRecord* row = RecordById(tracker->Camera()->CameraID())) row->mPreset = preset;
  RefreshRecords();
  mReport->viewport()->update();
  UpdateHeader();
  RebuildPropertyGrid();
}

void CCameraPane::OnPresetSelected(int index) {
  if (index < 0 || index > CameraPaneRules::kCustom) return;
  mPresetChooser->setCurrentIndex(index);
  ApplyPreset(index);
}

// Without a camera the answer is true, so the header has no reason to disable the slider.
bool CCameraPane::IntensityAdjustable() const {
  const std::vector<TrackerCamera*> cameras = CollectSelectedCameras();
  Visorium::Camera* first = cameras.empty() ? nullptr : cameras.front()->Camera();
  return !first || CameraPaneRules::IntensityAdjustable(first->Revision(), first->HubType());
}

// Brings the name, sliders and maximum labels in line with the selected row. Layout and repaint
// are requested only when the selection appears or vanishes or the model picture changes, so
// ordinary value changes stay cheap.
void CCameraPane::UpdateHeader() {
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  const bool any = GetSelection(group, cameras);
  bool layoutChanged = mNothingSelected != !any;
  mNothingSelected = !any;
  if (!any) {
    mNameLabel->SetText("");
    for (CRZSliderCtrl* slider : mSliders) slider->setEnabled(false);
    if (layoutChanged) update();
    return;
  }
  CCameraReportRecord* row = SelectedRecord();
  if (!row) return;
  mPictureIndex = PictureIndexFor(cameras.empty() ? nullptr : cameras.front()->Camera());
  layoutChanged = layoutChanged || mPictureIndex != mPreviousPictureIndex;
  const CameraRecordSettings& s = row->mSettings;
  mNameLabel->SetText(QString::fromStdString(s.displayName) + (cameras.size() > 1 ? ",..." : ""));

  mSliders[kFpsSlider]->setSingleStep(s.revision == 12 ? 25 : 1);
  // All sliders are switched on first, since an earlier selection may have disabled some; the
  // conditions below then take away those this row cannot use.
  for (CRZSliderCtrl* slider : mSliders) {
    slider->setEnabled(true);
    slider->SetThumbShown(true);
  }
  // A slider the row cannot use shows no thumb: no value to point at.
  const auto disable = [](CRZSliderCtrl* slider) {
    slider->setEnabled(false);
    slider->SetThumbShown(false);
  };
  if (!IntensityAdjustable()) disable(mSliders[kLedSlider]);
  // Camera rows of revisions 11 and 21 cannot set their own rate, so that slider works from the
  // group row, unless the group row carries a frame-rate lock.
  if ((!row->mGroup && (s.revision == 11 || s.revision == 21)) || (row->mGroup && s.frameRateLock != 0))
    disable(mSliders[kFpsSlider]);
  const std::vector<TrackerCamera*> rowCameras = CollectSelectedCameras();
  Visorium::Camera* firstCamera = !cameras.empty() ? cameras.front()->Camera()
                                  : !rowCameras.empty() ? rowCameras.front()->Camera() : nullptr;
  if (firstCamera && firstCamera->AEC()) disable(mSliders[kExpSlider]);

  const bool showValues = s.frameRateMax != 0;
  const int maxima[] = {s.frameRateMax, s.exposureMax, s.thresholdMax, s.illuminationMax};
  // A group row holds 0 where its cameras differ, which would put the thumb at a false position.
  // The values therefore come from the first camera's row, while the maxima stay those of the
  // selected row.
  const CameraRecordSettings* values = &s;
  if (row->mGroup && firstCamera)
    if (const CCameraReportRecord* cameraRow = RecordById(firstCamera->CameraID())) values = &cameraRow->mSettings;
  const int shown[] = {values->frameRate, values->exposure, values->threshold, values->illumination};
  for (int i = 0; i < 4; ++i) {
    mValueLabels[i]->setVisible(showValues);
    mValueLabels[i]->SetText(showValues ? QString::number(maxima[i]) : QString());
    QuietSlider quiet(mSliders[i]);
    mSliders[i]->setRange(0, std::max(0, maxima[i]));
    // The sliders run inverted, with value 0 standing for the maximum: a rate of 100 with a
    // maximum of 240 is stored as 140. OnSliderMoved undoes this with the same subtraction.
    mSliders[i]->setValue(maxima[i] - shown[i]);
  }
  if (layoutChanged) {
    LayoutPane();
    update();
    mPreviousPictureIndex = mPictureIndex;
  }
}

// Expects one of the k...Slider indices; whatever is not rate, exposure or threshold is taken as
// intensity. The setters do the clamping, and the thumb is moved back where the applied rate or
// exposure differs from the request.
void CCameraPane::OnSliderMoved(int slider) {
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (!GetSelection(group, cameras)) return;
  CRZSliderCtrl* control = mSliders[slider];
  const int maximum = control->maximum();
  const int requested = maximum - control->value();
  if (slider == kFpsSlider) {
    const CCameraReportRecord* row = SelectedRecord();
    // The thumb may be corrected twice: first to the snapped rate, then to the rate SetFrameRate
    // really applied. Both moves are quiet, or they would count as new user input.
    const int rate = CameraPaneRules::SnapFrameRate(maximum, row ? row->mSettings.revision : 0, requested);
    {
      QuietSlider quiet(control);
      control->setValue(maximum - rate);
    }
    const int applied = SetFrameRate(rate);
    if (applied != rate) {
      QuietSlider quiet(control);
      control->setValue(maximum - applied);
    }
  } else if (slider == kExpSlider) {
    // With a maximum of 399, a thumb at 399 requests exposure 0. SetExposure applies at least 1,
    // so with a minimum of 1 the thumb goes back to 398.
    const int applied = SetExposure(requested);
    if (applied != requested) {
      QuietSlider quiet(control);
      control->setValue(maximum - applied);
    }
  } else if (slider == kThrSlider) {
    SetThreshold(requested);
  } else {
    SetIntensity(requested);
  }
  RefreshRecords();
  mReport->viewport()->update();
}
