/*
 * Turns camera facts and settings records into the values, choices and texts of the camera pane,
 * using plain functions that keep no state between calls. FactsOf and DeviceNumber read a live
 * camera; the rest work on copied facts, records and numbers. ComputePresetSettings fills a record
 * from such facts, AggregateGroup folds camera records into a group record, and CellsOf turns
 * either kind into row content, showing the zeros AggregateGroup leaves for differing values as "-
 * -". Video types travel both ways: AggregateVideoType reduces cameras to one list value, and
 * CameraVideoChoice and GroupVideoChoice turn a list value back into a type and a quality.
 */
#include "app/panes/camera/camera_pane_rules.h"

#include "camera/core/camera.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace CameraPaneRules {

namespace {

struct Values {
  int frameRate, exposure, threshold, illumination;
};

void SetValues(CameraRecordSettings& out, const Values& v) {
  out.frameRate = v.frameRate;
  out.exposure = v.exposure;
  out.threshold = v.threshold;
  out.illumination = v.illumination;
}

// One membership test serves the preset ranges, the tracking preset and the rate snapping, so a
// revision added here changes all three.
bool IsWideRateFamily(int revision) { return revision == 14 || revision == 16 || revision == 17; }

// The format must hold exactly one int conversion. Text past 63 characters is cut off by snprintf
// rather than overrunning the buffer.
std::string Format(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// Values 106 to 108 exist only as list choices: CameraVideoChoice maps them to video type 6 with a
// quality, and AggregateVideoType maps that pair back. The numbers here must therefore stay in
// step with both.
void AddFourQualityItems(Choices& choices) {
  choices.emplace_back("High Quality MJPEG", 106);
  choices.emplace_back("Standard MJPEG", 107);
  choices.emplace_back("Low Quality MJPEG", 108);
  choices.emplace_back("Minimum Quality MJPEG", 6);
}

// Every tracking type and the four MJPEG qualities (revision 11 cameras, Ethernet groups).
Choices EveryChoice() {
  Choices choices = {{"Segment Mode", 0}, {"Object Mode", 2}, {"Precision Mode", 4}};
  AddFourQualityItems(choices);
  choices.emplace_back("RAW grayscale", 1);
  return choices;
}

// Leading decimal digits as a number, as the row's caption is read (0 without digits).
long LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before the multiplication, so the largest result is 100000000 * 10 + 9 = 1000000009,
    // which still fits a 32-bit long.
    if (value > 100000000L) break;  // far past any camera number; stops overflow
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

// A camera without a hardware ID gets 0, so 0 can't serve as a unique key.
int DeviceNumber(Visorium::Camera& camera) { return camera.HasHardwareID() ? camera.HardwareID() : 0; }

// Copies everything the preset rules need in one go, so they can run on hand-made facts without a
// camera object.
CameraFacts FactsOf(Visorium::Camera& camera) {
  CameraFacts facts;
  facts.revision = camera.Revision();
  facts.subModel = camera.Variant();
  facts.hubType = camera.HubType();
  facts.aec = camera.AEC();
  facts.minExposure = camera.MinimumExposure();
  facts.maxExposure = camera.MaximumExposure();
  facts.minFrameRate = camera.MinimumFrameRate();
  facts.maxFrameRate = camera.MaximumFrameRate();
  facts.videoType = camera.VideoType();
  facts.mjpegQuality = camera.MJPEGQuality();
  facts.multiImager = camera.IsMultiImager();
  facts.hasMJPEG = camera.HasMJPEGQuality();
  return facts;
}

// Works in layers: ranges from the camera, then defaults by revision, then the preset's own
// values, then locks. Fields that no layer writes keep what the caller passed in; the wide-rate
// family, for instance, sets no video types here. The result is the camera's AEC flag, not a
// success code.
bool ComputePresetSettings(const CameraFacts& camera, int preset, bool cameraRow, CameraRecordSettings& out) {
  const int r = camera.revision;
  // Ranges of the camera.
  out.exposureMin = camera.minExposure;
  out.exposureMax = camera.maxExposure;
  // The greyscale range starts equal to the normal one; the revision branches below may then
  // narrow or replace either.
  out.frameRateMin = out.greyFrameRateMin = camera.minFrameRate;
  out.frameRateMax = out.greyFrameRateMax = camera.maxFrameRate;
  out.thresholdMin = 0;
  out.thresholdMax = 255;
  out.illuminationMin = 0;
  out.illuminationMax = 15;
  out.mjpegQuality = 100;

  // Per revision.
  if (r == 11) {
    SetValues(out, {120, 500, 200, 12});
    out.trackingVideoType = 4;
    out.greyscaleVideoType = 6;
    // Only the greyscale ceiling changes; the normal maximum stays the camera's own.
    out.greyFrameRateMax = 125;
  } else if (r == 12) {
    SetValues(out, {100, 50, 200, 15});
    out.trackingVideoType = 4;
    out.greyscaleVideoType = 6;
  } else if (IsWideRateFamily(r)) {
    out.frameRateMin = out.greyFrameRateMin = 30;
    out.frameRateMax = out.greyFrameRateMax = 120;
  } else if (r == 21) {
    SetValues(out, {120, 50, 200, 15});
    out.trackingVideoType = 2;
    out.greyscaleVideoType = 6;
  } else {
    out.trackingVideoType = 4;
    out.greyscaleVideoType = 6;
  }

  // Tracking replaces all four values, while the two greyscale presets set only rate and exposure
  // and inherit threshold and illumination from the revision layer. Revision 11 with kPreview thus
  // ends at rate 30, exposure 3000, threshold 200, illumination 12 and MJPEG quality 25. An
  // unknown preset leaves the revision defaults alone.
  switch (preset) {
    case kTracking:
      out.mode = CameraRecordSettings::kModeTracking;
      if (r == 9 || IsWideRateFamily(r) || r == 18) SetValues(out, {120, 50, 200, 15});
      else if (r == 11) SetValues(out, {120, 500, 200, 12});
      else if (r == 21) SetValues(out, {120, 500, 200, 15});
      else SetValues(out, {100, 50, 200, 15});
      break;
    case kVelmora:
      out.mode = CameraRecordSettings::kModeGreyscale;
      if (r == 11) out.frameRate = 60, out.exposure = 8000;
      else if (r == 21) out.frameRate = 120, out.exposure = 7500;
      else out.frameRate = 50, out.exposure = 300;
      break;
    case kPreview:
      out.mode = CameraRecordSettings::kModeGreyscale;
      out.mjpegQuality = 25;
      if (r == 11) out.frameRate = 30, out.exposure = 3000;
      else if (r == 12) out.frameRate = 25, out.exposure = 60;
      else if (r == 21) out.frameRate = 30, out.exposure = 15000;
      else out.frameRate = 50, out.exposure = 300;
      break;
    default:
      break;
  }

  if (IntensityLocked(r, camera.hubType)) out.illuminationLock = 1;
  // Only a camera's own row is locked to its group's rate; the same facts evaluated for a group
  // leave the rate lock untouched.
  if (cameraRow && (r == 11 || r == 21)) out.frameRateLock = CameraRecordSettings::kRateThroughGroup;
  out.aec = camera.aec ? 1 : 0;
  return camera.aec;
}

// A maximum of exactly 100 is tested first and so takes precedence over the revision. There 76
// gives 100, 75 gives 50 and 37 gives 25. In the wide-rate family 81 gives 120 and 80 gives 50.
// Other cameras get the request back unclamped.
int SnapFrameRate(int maximum, int revision, int requested) {
  if (maximum == 100) {
    if (requested >= 76) return 100;
    if (requested < 38) return 25;
    return 50;
  }
  if (IsWideRateFamily(revision)) {
    if (requested > 80) return 120;
    if (requested <= 30) return 25;
    return 50;
  }
  return requested;
}

// The minimum is applied last, so it wins if the range is inverted: value 5 with minimum 10 and
// maximum 0 becomes 0, then 10.
int Clamp(int value, int minimum, int maximum) {
  if (value > maximum) value = maximum;
  if (value < minimum) value = minimum;
  return value;
}

// The result is at least 1 even where the range itself allows 0: a request of 0 with minimum 0
// returns 1.
int ClampExposure(int value, int minimum, int maximum) {
  value = Clamp(value, minimum, maximum);
  return value <= 0 ? 1 : value;
}

// Only revision 7 looks at the sub-model. Unknown revisions fall back to picture 0, and every
// result stays below the pane's kMaxPictures.
int PictureIndexFor(int revision, int subModel) {
  switch (revision) {
    case 12: return 1;
    case 11: return 2;
    case 21: return 3;
    case 16: return 4;
    case 17: return 5;
    case 7: return subModel == 2 ? 7 : 6;
    case 14: return 8;
    default: return 0;
  }
}

bool IntensityLocked(int revision, int hubType) { return revision == 21 && hubType != 2; }
bool IntensityAdjustable(int revision, int hubType) { return !IntensityLocked(revision, hubType); }

// Types 1 and 6 are the greyscale ones; any other number, even an unknown one, counts as tracking.
int ModeOfVideoType(int videoType) {
  return (videoType == 1 || videoType == 6) ? CameraRecordSettings::kModeGreyscale : CameraRecordSettings::kModeTracking;
}

void AggregateGroup(CameraRecordSettings& group, const std::vector<const CameraRecordSettings*>& children,
                    int externalSync) {
  // Set before the empty check so that a group without cameras still follows the external sync
  // state.
  group.frameRateLock = externalSync ? CameraRecordSettings::kRateExternalSync : CameraRecordSettings::kRateFree;
  // With no cameras, the remaining fields keep their previous values.
  if (children.empty()) return;
  const CameraRecordSettings& first = *children.front();
  group.frameRate = first.frameRate;
  group.exposure = first.exposure;
  group.threshold = first.threshold;
  group.illumination = first.illumination;
  group.mode = first.mode;
  group.status = first.status;
  group.revision = first.revision;
  // Every range from the first camera, so groups past the two system groups get sliders
  // and clamps of their cameras rather than empty ranges.
  group.frameRateMin = first.frameRateMin;
  group.frameRateMax = first.frameRateMax;
  group.exposureMin = first.exposureMin;
  group.exposureMax = first.exposureMax;
  group.thresholdMin = first.thresholdMin;
  group.thresholdMax = first.thresholdMax;
  group.illuminationMin = first.illuminationMin;
  group.illuminationMax = first.illuminationMax;
  group.greyFrameRateMin = first.greyFrameRateMin;
  group.greyFrameRateMax = first.greyFrameRateMax;
  // Zero marks a value the cameras don't share, and it sticks: rates 100, 50, 100 turn the group
  // to 0 at the second camera, and the third differs from 0 and leaves it there. Mode has its own
  // marker, kModeMixed, and is compared with the first camera.
  for (size_t i = 1; i < children.size(); ++i) {
    const CameraRecordSettings& child = *children[i];
    if (child.frameRate != group.frameRate) group.frameRate = 0;
    if (child.exposure != group.exposure) group.exposure = 0;
    if (child.threshold != group.threshold) group.threshold = 0;
    if (child.illumination != group.illumination) group.illumination = 0;
    if (child.mode != first.mode) group.mode = CameraRecordSettings::kModeMixed;
  }
}

// The bounds are inclusive: 25 is class 0, 26 and 50 are class 1, 51 and 75 are class 2, and 76 is
// class 3.
int MJPEGQualityClass(int quality) {
  if (quality >= 26 && quality <= 50) return 1;
  if (quality >= 51 && quality <= 75) return 2;
  if (quality >= 76) return 3;
  return 0;
}

// Returns the list value to show for the cameras together, or -1 when there are none or they don't
// all share one type.
int AggregateVideoType(const std::vector<VideoOfCamera>& cameras, bool fourLevel) {
  if (cameras.empty()) return -1;
  std::map<int, int> counts;
  int lastMJPEGQuality = 0;
  for (const VideoOfCamera& camera : cameras) {
    // A type outside 0 to 99 isn't counted, so the total falls short of the camera count below and
    // the result is -1.
    if (camera.videoType >= 0 && camera.videoType < 100) ++counts[camera.videoType];
    // Quality is not compared between cameras; the last one with type 6 decides which MJPEG entry
    // is shown.
    if (camera.videoType == 6) lastMJPEGQuality = camera.mjpegQuality;
  }
  int best = -1, bestCount = 0;
  for (const auto& [type, count] : counts) {  // ascending: the lowest wins ties
    if (count > bestCount) best = type, bestCount = count;
  }
  if (best < 0 || bestCount < static_cast<int>(cameras.size())) return -1;
  if (best != 6) return best;
  const int q = MJPEGQualityClass(lastMJPEGQuality);
  // Inverse of the four-level mapping in CameraVideoChoice: choice 107 is stored as quality 75,
  // which is class 2 and reads back as 107.
  if (fourLevel) return q == 1 ? 108 : q == 2 ? 107 : q == 3 ? 106 : 6;
  return (q == 2 || q == 3) ? 106 : 6;
}

// Each quality lies inside the class that AggregateVideoType reads back as the same choice. Choice
// 6 means quality 25 with four levels but 50 with two, because class 0 and class 1 both read back
// as 6 there.
VideoChoice CameraVideoChoice(int revision, int value) {
  if (revision == 11 || revision == 21) {
    if (value == 106) return {6, 100};
    if (value == 107) return {6, 75};
    if (value == 108) return {6, 50};
    return {value, 25};
  }
  if (value == 6) return {6, 50};
  if (value == 106) return {6, 100};
  return {value, 100};
}

VideoChoice GroupVideoChoice(bool fourLevel, int value) {
  // Passing 21 selects the four-level table; revision 11 would give the same results.
  if (fourLevel) return CameraVideoChoice(21, value);
  if (value == 6) return {6, 50};
  if (value == 106) return {6, 100};
  // Unlike the camera version, a type other than MJPEG carries -1 instead of a quality.
  return {value, -1};
}

bool IsMJPEGChoice(int value) { return value == 6 || value == 106 || value == 107 || value == 108; }
bool IsTrackingType(int value) { return value == 0 || value == 2 || value == 4; }
// These two tests must match the lists built below: wherever one is true, the list offers the four
// MJPEG qualities, and a mismatch would yield values the list doesn't contain.
bool CameraUsesFourLevels(int revision) { return revision == 11 || revision == 21; }
bool GroupUsesFourLevels(int groupType, int firstRevision) { return groupType == 2 || firstRevision == 21; }

// Revision 11 gets the full list whatever the other arguments say; for the rest, MJPEG entries
// depend on hasMJPEG.
Choices CameraVideoTypeChoices(int revision, bool multiImager, bool hasMJPEG) {
  if (revision == 11) return EveryChoice();
  Choices choices;
  choices.emplace_back("Segment Mode", 0);
  if (multiImager || revision == 21) choices.emplace_back("Object Mode", 2);
  choices.emplace_back("Precision Mode", 4);
  if (hasMJPEG) {
    if (revision == 21) {
      AddFourQualityItems(choices);
    } else {
      choices.emplace_back("MJPEG Mode", 6);
      choices.emplace_back("HQ MJPEG Mode", 106);
    }
  }
  choices.emplace_back("RAW Grayscale", 1);
  return choices;
}

// Group type 2 takes the full list before anything else is looked at. Otherwise the first camera's
// revision picks four or two MJPEG entries, provided anyMJPEG is set.
Choices GroupVideoTypeChoices(int groupType, int firstRevision, bool firstMultiImager, bool anyMJPEG) {
  if (groupType == 2) return EveryChoice();
  Choices choices;
  choices.emplace_back("Segment Mode", 0);
  if (!firstMultiImager) choices.emplace_back("Object Mode", 2);
  choices.emplace_back("Precision Mode", 4);
  if (anyMJPEG) {
    if (firstRevision == 21) {
      AddFourQualityItems(choices);
    } else {
      choices.emplace_back("MJPEG Mode", 6);
      choices.emplace_back("HQ MJPEG Mode", 106);
    }
  }
  choices.emplace_back("RAW grayscale", 1);
  return choices;
}

// Groups compare as text, cameras by the number that starts their caption, so camera 9 sorts
// before camera 10, which plain text order would reverse.
int CompareNames(bool group, const std::string& a, const std::string& b) {
  if (group) {
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return LeadingNumber(a) < LeadingNumber(b) ? -1 : 1;
}

// Keeps a selection to either a single group or any number of cameras: nothing joins a group, and
// a group can't join cameras.
bool MayAddToSelection(bool selectionHasGroup, bool selectionHasCameras, bool addedIsGroup) {
  if (selectionHasGroup) return false;
  if (selectionHasCameras && addedIsGroup) return false;
  return true;
}

RowCells CellsOf(const CameraRecordSettings& s, bool group, int childCount) {
  RowCells cells;
  if (group) {
    // A master group named Mocap with three cameras reads "Mocap (3)(master)".
    cells.name = s.shortName + " (" + std::to_string(childCount) + ")";
    if (s.master) cells.name += "(master)";
  } else {
    cells.name = s.shortName;
  }
  cells.statusImage = s.status + 2;
  // A mixed mode matches neither test and leaves modeImage at its default.
  if (s.mode == CameraRecordSettings::kModeGreyscale) cells.modeImage = 1;
  else if (s.mode == CameraRecordSettings::kModeTracking) cells.modeImage = 0;

  const std::string kExt = "ext";
  const std::string kExtTip = "Framerate controlled by external sync";
  std::string fps;
  if (group) {
    // Differing rates take precedence over external sync, so such a group shows "- -" without the
    // tooltip.
    if (s.frameRate == 0) {
      fps = "- -";
    } else if (s.frameRateLock == CameraRecordSettings::kRateExternalSync) {
      fps = kExt;
      cells.fpsTooltip = kExtTip;
    }
  } else if (s.frameRateLock == CameraRecordSettings::kRateExternalSync) {
    fps = kExt;
    cells.fpsTooltip = kExtTip;
  } else if (s.frameRateLock == CameraRecordSettings::kRateThroughGroup) {
    // Only the tooltip is set, so the cell still shows the camera's numeric rate.
    cells.fpsTooltip = "Select parent group to change camera framerate";
  }
  // A ready caption wins; otherwise 0 becomes "- -" for a group, while a camera shows a plain "0".
  auto shown = [&](const std::string& caption, int value) {
    if (!caption.empty()) return caption;
    if (group && value == 0) return std::string("- -");
    return std::to_string(value);
  };
  cells.fpsCaption = shown(fps, s.frameRate);
  cells.expCaption = shown({}, s.exposure);
  cells.thrCaption = shown({}, s.threshold);
  cells.ledCaption = shown({}, s.illumination);
  // Both external sync and control through the group block editing, since only kRateFree passes.
  cells.fpsEditable = s.frameRateLock == CameraRecordSettings::kRateFree;
  cells.expEditable = s.aec == 0;
  cells.thrEditable = s.thresholdLock == 0;
  cells.ledEditable = s.illuminationLock == 0;
  return cells;
}

// Indexes count from 0 but the names from 1, so index 2 gives "Group3". From there on, the display
// name and the short name are identical.
std::string GroupDisplayName(int index) {
  if (index == 0) return "Mocap (Group)";
  if (index == 1) return "Velmora (Group)";
  return Format("Group%d", index + 1);
}

std::string GroupShortName(int index) {
  if (index == 0) return "Mocap";
  if (index == 1) return "Velmora";
  return Format("Group%d", index + 1);
}

}  // namespace CameraPaneRules
