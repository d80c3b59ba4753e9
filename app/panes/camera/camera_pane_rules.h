#pragma once

#include "app/panes/camera/camera_record_settings.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Visorium {
class Camera;
}

// The camera pane's rules, free of widgets: per-revision presets and ranges, slider
// snapping, the MJPEG quality mapping of the "Video Type" choices, the "- -" and "ext"
// aggregation of group rows, the numeric sort of camera rows, the selection rule and
// the texts of a row's cells. The pane reads cameras into CameraFacts and calls these.
namespace CameraPaneRules {

// Preset indices, as the toolbar's list and the rows keep them.
enum Preset : int { kTracking = 0, kVelmora = 1, kPreview = 2, kCustom = 3 };
inline constexpr const char* kPresetNames[] = {"Tracking", "Velmora", "Preview", "Custom"};
// Group rows are keyed kGroupIdBase + group index, below every camera id (camera ids
// count up from 1), so a camera's row and a group's row never share a key.
inline constexpr int kGroupIdBase = std::numeric_limits<int>::min();
inline constexpr bool IsGroupRowId(int id) { return id < 0; }

// What the rules need to know of one camera.
struct CameraFacts {
  int revision = 0;
  int subModel = 0;
  int hubType = 0;
  bool aec = false;
  int minExposure = 1, maxExposure = 399;
  int minFrameRate = 25, maxFrameRate = 100;
  int videoType = 4;
  int mjpegQuality = 100;
  bool multiImager = false;
  bool hasMJPEG = false;
};
CameraFacts FactsOf(Visorium::Camera& camera);
// The number a camera shows in its row: its stored hardware identifier, 0 without one.
int DeviceNumber(Visorium::Camera& camera);

// Fills `out` with the preset's values and the camera's ranges; `cameraRow` sets the
// frame-rate lock of revisions that take their rate from the group. Returns the AEC flag.
bool ComputePresetSettings(const CameraFacts& camera, int preset, bool cameraRow, CameraRecordSettings& out);

// The frame rate a slider request snaps to for a row with maximum `maximum`.
int SnapFrameRate(int maximum, int revision, int requested);
// Exposure as applied: clamped to the range, then at least 1.
int ClampExposure(int value, int minimum, int maximum);
int Clamp(int value, int minimum, int maximum);

// Picture slot of a camera model (0 unknown).
int PictureIndexFor(int revision, int subModel);
bool IntensityAdjustable(int revision, int hubType);
bool IntensityLocked(int revision, int hubType);

// Mode of a camera's video type: greyscale for raw (1) and MJPEG (6), else tracking.
int ModeOfVideoType(int videoType);

// Group row from its children: frame rate, exposure, threshold and illumination become 0
// where children differ, the mode 2 where modes differ; the rest from the first child.
void AggregateGroup(CameraRecordSettings& group, const std::vector<const CameraRecordSettings*>& children,
                    int externalSync);

// "Video Type" value over cameras: the most common type (lowest on ties), -1 when not all
// share it, and for MJPEG the quality class of the last MJPEG camera in the given list.
struct VideoOfCamera {
  int videoType = 0;
  int mjpegQuality = 0;
};
int AggregateVideoType(const std::vector<VideoOfCamera>& cameras, bool fourLevel);
int MJPEGQualityClass(int quality);

// Video type and MJPEG quality a "Video Type" choice means for one camera.
struct VideoChoice {
  int videoType = 0;
  int mjpegQuality = -1;  // -1: the quality is left as it is (groups only)
};
VideoChoice CameraVideoChoice(int revision, int value);
// For a group; `fourLevel`: group type 2 or a first camera of revision 21.
VideoChoice GroupVideoChoice(bool fourLevel, int value);
bool IsMJPEGChoice(int value);
bool IsTrackingType(int value);

using Choices = std::vector<std::pair<std::string, int>>;
Choices CameraVideoTypeChoices(int revision, bool multiImager, bool hasMJPEG);
Choices GroupVideoTypeChoices(int groupType, int firstRevision, bool firstMultiImager, bool anyMJPEG);
bool CameraUsesFourLevels(int revision);
bool GroupUsesFourLevels(int groupType, int firstRevision);

// Report rows: a camera row's number order ("2" before "10"; never equal), group rows by
// text. Returns -1, 0 or 1.
int CompareNames(bool group, const std::string& a, const std::string& b);
// Whether a row may join the report selection: a group row only alone, camera rows
// together.
bool MayAddToSelection(bool selectionHasGroup, bool selectionHasCameras, bool addedIsGroup);

// Texts and look of one row's cells.
struct RowCells {
  std::string name;
  int statusImage = 2;
  int modeImage = -1;  // -1 leaves the button's picture
  std::string fpsCaption, fpsTooltip;
  std::string expCaption, thrCaption, ledCaption;
  bool fpsEditable = true, expEditable = true, thrEditable = true, ledEditable = true;
};
RowCells CellsOf(const CameraRecordSettings& settings, bool group, int childCount);

// Group row captions by group index.
std::string GroupDisplayName(int index);
std::string GroupShortName(int index);

}  // namespace CameraPaneRules
