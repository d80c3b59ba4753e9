/*
 * Checks the startup flags: their defaults, their setters, the probe for an alternate firmware
 * file and the filter switch read through the singleton. The last two touch state shared by the
 * whole process, so the probe test runs in a temporary working folder that is left again
 * afterwards, and the singleton test destroys its instance at the end.
 */
#include "camera/util/startup_settings.h"

#include "camera/devices/device_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

using Visorium::cVisoriumStartupSettings;

// Runs the body with the working folder set to a fresh empty folder.
template <class Body>
void InEmptyWorkingFolder(Body body) {
  // mkdtemp replaces the X characters in place, so this must be a writable array. Afterwards it
  // holds the folder's path.
  char pattern[] = "/tmp/lm-startup-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(pattern);
  // A failed ASSERT inside the body returns from the body only, so the folder is still restored
  // and removed.
  body();
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(pattern);
}

TEST(StartupSettings, Defaults) {
  cVisoriumStartupSettings settings;
  EXPECT_FALSE(settings.AlternateFirmwarePresent());
  EXPECT_TRUE(settings.EthernetEnabled());
  EXPECT_TRUE(settings.USBEnabled());
  EXPECT_FALSE(settings.NetworkStartOption());
  EXPECT_TRUE(settings.FilterSwitchEnabled());
  settings.SetNetworkStartOption();
  settings.SetUSBEnabled(false);
  settings.SetEthernetEnabled(false);
  EXPECT_TRUE(settings.NetworkStartOption());
  EXPECT_FALSE(settings.USBEnabled());
  EXPECT_FALSE(settings.EthernetEnabled());
}

TEST(StartupSettings, AlternateFirmwareProbeLooksInTheFirmwareFolderOnly) {
  InEmptyWorkingFolder([] {
    const std::filesystem::path firmware = std::filesystem::current_path() / "firmware";
    std::filesystem::create_directory(firmware);
    cVisoriumStartupSettings settings;
    EXPECT_FALSE(settings.ProbeAlternateFirmware());
    // A file in the working folder decides nothing, with or without a firmware folder.
    std::fclose(std::fopen("camerarev15.bit", "wb"));
    EXPECT_FALSE(settings.ProbeAlternateFirmware());
    Visorium::SetFirmwareFolder(firmware.string());
    // The folder is now the right one but still empty, so the probe fails and the flag stays
    // false.
    EXPECT_FALSE(settings.ProbeAlternateFirmware());
    EXPECT_FALSE(settings.AlternateFirmwarePresent());
    std::fclose(std::fopen((firmware / "camerarev15.bit").c_str(), "wb"));
    EXPECT_TRUE(settings.ProbeAlternateFirmware());
    std::filesystem::remove(firmware / "camerarev15.bit");
    EXPECT_TRUE(settings.ProbeAlternateFirmware());  // a flag once set stays set
    Visorium::SetFirmwareFolder("");
  });
}

TEST(StartupSettings, FilterSwitchThroughTheSingleton) {
  auto* settings = Visorium::Singleton<cVisoriumStartupSettings>::Instance();
  EXPECT_TRUE(Visorium::FilterSwitchEnabled());
  settings->SetFilterSwitchEnabled(false);
  EXPECT_FALSE(Visorium::FilterSwitchEnabled());
  // The settings pointer is dangling from here on. The next FilterSwitchEnabled call creates a new
  // instance, which the last Destroy removes.
  Visorium::Singleton<cVisoriumStartupSettings>::Destroy();
  EXPECT_TRUE(Visorium::FilterSwitchEnabled());  // a new instance has the default
  Visorium::Singleton<cVisoriumStartupSettings>::Destroy();
}

}  // namespace
