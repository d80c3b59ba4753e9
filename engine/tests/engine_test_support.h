#pragma once

#include "QVLumetrax64.h"

#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/settings/default_settings.h"

#include <gtest/gtest.h>

// The engine as a library caller sees it, started through LM_Initialize with no camera
// transport running; tests add their own cameras to `core`.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    ASSERT_EQ(LM_Initialize(), LM_SUCCESS);
    core = cAppCore::Existing();
    ASSERT_NE(core, nullptr);
  }
  // The engine goes first: its tracker cameras still use the tests' camera objects.
  void TearDown() override {
    LM_Shutdown();
    cDefaultSettings::Replace(nullptr);
  }

  cAppCore* core = nullptr;
};
