// Installation defaults: which entries a defaults.xml specifies and with what value.
#include "core/settings/default_settings.h"

#include "core/engine_messages.h"
#include "core/tests/core_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

using CoreTesting::TempFile;

struct Capture {
  Capture() {
    SetEngineMessageSink([this](const std::string& caption, const std::string& text) {
      captions.push_back(caption);
      texts.push_back(text);
    });
  }
  ~Capture() { SetEngineMessageSink(nullptr); }
  std::vector<std::string> captions;
  std::vector<std::string> texts;
};

TEST(DefaultSettings, EntriesFollowTheFileTable) {
  struct Case {
    const char* name;
    const char* xml;
    bool exposureSpecified;
    int exposure;
    bool verboseSpecified;
    bool objectFilterSpecified;
    bool objectFilter;
  };
  const Case cases[] = {
      {"plain values", "<Camera><Exposure>120</Exposure></Camera><Display><ObjectFilterInfo>TRUE</ObjectFilterInfo></Display>",
       true, 120, false, true, true},
      {"text that is no number", "<Camera><Exposure>abc</Exposure></Camera>", true, 0, false, false, false},
      {"leading number", "<Camera><Exposure> 42px</Exposure></Camera>", true, 42, false, false, false},
      {"presence counts for verbose", "<Display><VerboseCameraInfo>false</VerboseCameraInfo><ObjectFilterInfo>FALSE</ObjectFilterInfo></Display>",
       false, 0, true, true, false},
      {"section nested deeper", "<Root><Camera><Exposure>7</Exposure></Camera></Root>", false, 0, false, false, false},
      {"first of two sections", "<Camera><Threshold>1</Threshold></Camera><Camera><Exposure>9</Exposure></Camera>", false, 0,
       false, false, false},
      {"element instead of text", "<Camera><Exposure><Inner>5</Inner></Exposure></Camera>", true, 0, false, false, false},
      {"oversized number", "<Camera><Exposure>99999999999999999999</Exposure></Camera>", true, INT_MAX, false, false, false},
      {"oversized negative", "<Camera><Exposure>-99999999999999999999</Exposure></Camera>", true, INT_MIN, false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.xml);
    cDefaultSettings settings(file.Path());
    EXPECT_EQ(settings.Exposure.IsSpecified(), c.exposureSpecified);
    if (c.exposureSpecified) { EXPECT_EQ(settings.Exposure.Value(), c.exposure); }
    EXPECT_EQ(settings.VerboseCameraInfo.IsSpecified(), c.verboseSpecified);
    EXPECT_EQ(settings.ObjectFilterInfo.IsSpecified(), c.objectFilterSpecified);
    if (c.objectFilterSpecified) { EXPECT_EQ(settings.ObjectFilterInfo.Value(), c.objectFilter); }
  }
}

TEST(DefaultSettings, MissingFileIsSilentAndUnspecifiedValuesThrow) {
  Capture capture;
  cDefaultSettings settings(std::string(::testing::TempDir()) + "no_such_defaults.xml");
  EXPECT_FALSE(settings.Exposure.IsSpecified());
  EXPECT_FALSE(settings.PrecisionPacketCap.IsSpecified());
  EXPECT_TRUE(capture.texts.empty());
  try {
    settings.Exposure.Value();
    FAIL() << "no throw";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Accessing unspecified default setting");
  }
}

TEST(DefaultSettings, MalformedFileIsReportedOnceThroughTheSinkAndSpecifiesNothing) {
  Capture capture;
  TempFile file("<Camera><Exposure>5</Exposure>");
  cDefaultSettings settings(file.Path());
  EXPECT_FALSE(settings.Exposure.IsSpecified());
  EXPECT_FALSE(settings.Threshold.IsSpecified());
  ASSERT_EQ(capture.captions.size(), 1u);
  EXPECT_EQ(capture.captions[0], "Default Settings: defaults.xml");
  EXPECT_FALSE(capture.texts[0].empty());
}

TEST(DefaultSettings, FileIsReadOnceAndComesFromTheConfigurationFolder) {
  TempFile file("<CameraGroup><PrecisionPacketCap>1000</PrecisionPacketCap></CameraGroup>");
  cDefaultSettings settings(file.Path());
  EXPECT_EQ(settings.PrecisionPacketCap.Value(), 1000);
  std::remove(file.Path().c_str());
  EXPECT_TRUE(settings.Intensity.IsSpecified() == false);
  EXPECT_EQ(settings.PrecisionPacketCap.Value(), 1000);

  const char* config = std::getenv("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_HOME", "/some/config", 1);
  EXPECT_EQ(cDefaultSettings::DefaultPath(), "/some/config/Quorvane/defaults.xml");
  if (config) {
    setenv("XDG_CONFIG_HOME", config, 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
