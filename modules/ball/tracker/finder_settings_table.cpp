/*
 * Ties each editable ball finder setting to its field in BallFinderSettings through one table, and
 * copies single settings between two such objects by looking them up there. The builders fill each
 * row with either an integer or a floating-point member pointer and leave the other null.
 * CopyTemplateSetting finds a row by caption and copies through whichever pointer is set, so it
 * needs no code of its own for a new row.
 */
#include "modules/ball/tracker/finder_settings_table.h"

#include <cstring>

namespace {

using S = BallFinderSettings;

// Switches are stored as int, so they share the number pointer with kNumber rows. The initialisers
// in these builders are positional and must follow the member order of FinderSetting.
FinderSetting Bool(const char* category, const char* caption, int S::*field, bool copied = true) {
  return {category, caption, FinderSetting::kBool, field, nullptr, nullptr, 0, copied};
}
FinderSetting Number(const char* category, const char* caption, int S::*field, int slider = 0) {
  return {category, caption, FinderSetting::kNumber, field, nullptr, nullptr, slider, true};
}
// Leaves number null; the non-null real is what makes CopyTemplateSetting copy a double.
FinderSetting Real(const char* category, const char* caption, double S::*field, const char* format) {
  return {category, caption, FinderSetting::kDouble, nullptr, field, format, 0, true};
}

}  // namespace

const std::vector<FinderSetting>& FinderSettingsTable() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<FinderSetting> table = {
      Bool("Settings", "Enabled", &S::mEnabled),
      Bool("Settings", "Enable Circle Finder", &S::mEnableCircleFinder),
      Number("Settings", "ROILeft", &S::mROILeft, 640),
      Number("Settings", "ROITop", &S::mROITop, 480),
      Number("Settings", "ROIWidth", &S::mROIWidth, 640),
      Number("Settings", "ROIHeight", &S::mROIHeight, 480),
      Bool("Image Pre-Filter", "Noise Reducer", &S::mNoiseReducer),
      Number("Image Pre-Filter", "Noise Reducer Weight", &S::mNoiseReducerWeight),
      Bool("Image Pre-Filter", "Auto Gain", &S::mAutoGain),
      Bool("Image Pre-Filter", "Custom Filter", &S::mCustomFilter),
      Number("Image Pre-Filter", "Custom Operation", &S::mCustomOperation),
      Number("Image Pre-Filter", "Custom Setting", &S::mCustomSetting),
      Number("Contour Finder", "Detector Mode", &S::mDetectorMode),
      Real("Contour Finder", "Param1", &S::mParam1, "%3.1f"),
      Real("Contour Finder", "Param2", &S::mParam2, "%3.1f"),
      Real("Contour Finder", "Param3", &S::mParam3, "%3.1f"),
      Real("Contour Finder", "Min Contour Area", &S::mMinContourArea, "%3.1f"),
      Real("Contour Finder", "Max Contour Area", &S::mMaxContourArea, "%3.1f"),
      Real("Contour Finder", "Contour Center Distance Minimum", &S::mContourCenterDistanceMinimum, "%3.1f"),
      Bool("Contour Finder", "Enable Subpixel", &S::mEnableSubpixel),
      Bool("Contour Finder", "Gradient Filter", &S::mGradientFilter),
      Bool("Circle Fitter", "Use RANSAC", &S::mUseRANSAC),
      Number("Circle Fitter", "Ransac Iterations", &S::mRansacIterations),
      Real("Circle Fitter", "Ransac Inlier Threshold (pixels)", &S::mRansacInlierThreshold, "%3.2f"),
      Real("Circle Fitter", "Ransac Consensus Threshold", &S::mRansacConsensusThreshold, "%3.2f"),
      Real("Circle Fitter", "Min Circle Radius", &S::mMinCircleRadius, "%3.1f"),
      Real("Circle Fitter", "Max Circle Radius", &S::mMaxCircleRadius, "%3.1f"),
      Real("Circle Fitter", "Circle RMS Threshold", &S::mCircleRMSThreshold, "%3.1f"),
      Bool("Circle Fitter", "Top-Half Points Only", &S::mTopHalfPointsOnly),
      Bool("Display Output", "Draw Contours", &S::mDrawContours, false),
      Bool("Display Output", "Draw Ellipses", &S::mDrawEllipses, false),
      Bool("Display Output", "Log Outputs", &S::mLogOutputs, false),
  };
  return table;
}

bool CopyTemplateSetting(const BallFinderSettings& from, BallFinderSettings& to, const char* caption) {
  // strcmp must not be given a null pointer.
  if (!caption) return false;
  for (const FinderSetting& s : FinderSettingsTable()) {
    // The match is exact and case-sensitive, and the first hit ends the search, so captions must
    // stay unique across categories: a second row with the same caption would never be reached.
    if (std::strcmp(s.caption, caption) != 0) continue;
    if (!s.copiedFromTemplate) return false;
    if (s.real) to.*s.real = from.*s.real;
    else to.*s.number = from.*s.number;
    return true;
  }
  return false;
}
