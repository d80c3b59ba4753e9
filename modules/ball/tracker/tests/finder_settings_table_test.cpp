/*
 * Checks the template copy by giving the source distinctive values, copying one caption into a
 * default object and comparing the fields with an untouched default one. Each case therefore shows
 * both that the named field arrives and that the other checked fields stay as they were.
 */
#include "modules/ball/tracker/finder_settings_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every grid setting but the three display ones travels from the template to a camera,
// alone; unknown captions copy nothing.
TEST(FinderSettingsTable, TemplateEditsReachCamerasOneSettingAtATime) {
  struct Case {
    const char* caption;
    bool copied;
  };
  const Case cases[] = {{"ROIWidth", true},        {"Enabled", true},      {"Param2", true},
                        {"Ransac Consensus Threshold", true}, {"Top-Half Points Only", true},
                        {"Draw Contours", false},  {"Draw Ellipses", false}, {"Log Outputs", false},
                        {"Nonsense", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    BallFinderSettings from, to;
    // These values have to differ from the defaults, or a missing or unwanted copy would go
    // unnoticed.
    from.mROIWidth = 321;
    from.mEnabled = 0;
    from.mParam2 = 123.5;
    from.mRansacConsensusThreshold = 0.25;
    from.mTopHalfPointsOnly = 1;
    from.mDrawContours = from.mDrawEllipses = from.mLogOutputs = 1;
    from.mROILeft = 7;  // never copied by the cases above
    EXPECT_EQ(CopyTemplateSetting(from, to, c.caption), c.copied);
    // As a std::string, the caption is compared by content below, not by address.
    const std::string name = c.caption;
    const BallFinderSettings fresh;
    EXPECT_EQ(to.mROIWidth, name == "ROIWidth" ? 321 : fresh.mROIWidth);
    EXPECT_EQ(to.mEnabled, name == "Enabled" ? 0 : fresh.mEnabled);
    EXPECT_EQ(to.mParam2, name == "Param2" ? 123.5 : fresh.mParam2);
    EXPECT_EQ(to.mRansacConsensusThreshold, name == "Ransac Consensus Threshold" ? 0.25 : fresh.mRansacConsensusThreshold);
    EXPECT_EQ(to.mTopHalfPointsOnly, name == "Top-Half Points Only" ? 1 : 0);
    EXPECT_EQ(to.mDrawContours + to.mDrawEllipses + to.mLogOutputs, 0);
    EXPECT_EQ(to.mROILeft, fresh.mROILeft);
  }
  // Adding or removing a table row means updating this count.
  EXPECT_EQ(FinderSettingsTable().size(), 32u);
}

}  // namespace
