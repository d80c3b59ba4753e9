// Firmware images: the digest, the digest file, the folder checks and the flash command's
// refusals. Only checked bytes reach the camera.
#include "core/firmware_image.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/groups/groups_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

using namespace CoreTesting;

TEST(FirmwareImage, DigestsAndDigestFiles) {
  const std::string abc = "abc";
  EXPECT_EQ(FirmwareImage::Sha256Hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // At 56 bytes, the message plus the 0x80 marker and the 8-byte length comes to 65 bytes, one
  // more than a 64-byte block, so the padding spills into a second block that "abc" never needs.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // two blocks of padding
  EXPECT_EQ(FirmwareImage::Sha256Hex(reinterpret_cast<const uint8_t*>(two.data()), two.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  struct Case {
    const char* name;
    std::string text;
    std::string digest;
  };
  // Upper case going in and lower case expected back: the parsed digest has to match the
  // lower-case form Sha256Hex produces.
  const std::string hex(64, 'A');
  // An empty digest means the text was rejected. The last case has the full 64 characters, so only
  // its final "g" can cause the rejection, not the length.
  const Case cases[] = {
      {"sha256sum line", hex + "  Oskalt-Firmware-sram.bin\n", std::string(64, 'a')},
      {"short", "abc", ""},
      {"not hexadecimal", std::string(63, 'a') + "g", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirmwareImage::ManifestDigest(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.digest);
  }
}

class FlashingCamera : public ImagingCamera {
 public:
  using ImagingCamera::ImagingCamera;
  // Keeps the file's bytes as they are during the call, not the path, so the test can compare what
  // would have been flashed. It always succeeds, so a refusal has to come from the engine.
  bool FlashFirmware(const char* path) override {
    std::ifstream in(path, std::ios::binary);
    flashed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }
  std::string flashed;
};

class FirmwareFolder {
 public:
  FirmwareFolder() {
    path = std::string(::testing::TempDir()) + "lumetra_firmware_" + std::to_string(::getpid());
    ::mkdir(path.c_str(), 0700);
  }
  // rmdir removes only an empty directory, so both files go first; removing one that was never
  // written does no harm.
  ~FirmwareFolder() {
    std::remove((File() + ".sha256").c_str());
    std::remove(File().c_str());
    ::rmdir(path.c_str());
  }
  std::string File() const { return path + "/" + cAppCore::kFirmwareFile; }
  // Each temporary stream closes at the end of its statement, so both files are complete on
  // return. An empty manifest still creates an empty file, which differs from having none.
  void Write(const std::string& image, const std::string& manifest) const {
    std::ofstream(File(), std::ios::binary) << image;
    std::ofstream(File() + ".sha256", std::ios::binary) << manifest;
  }
  std::string path;
};

TEST(FirmwareImage, OnlyACheckedImageFromTheFolderReachesTheSingleEthernetCamera) {
  OfflineEngine engine;
  FirmwareFolder folder;
  engine->SetFirmwareFolder(folder.path);
  auto refusal = [&] {
    try {
      engine->CheckFirmwareFlashTarget();
    } catch (const char* text) {
      return std::string(text);
    }
    return std::string("flashed");
  };
  EXPECT_EQ(refusal(), "No camera detected for flashing.");

  FlashingCamera usb(1, false);
  usb.AddUser();
  ASSERT_TRUE(engine->AddCamera(new TrackerCamera(&usb)));
  EXPECT_EQ(refusal(), "Non-ethernet camera detected");
  FlashingCamera network(2, true);
  network.AddUser();
  ASSERT_TRUE(engine->AddCamera(new TrackerCamera(&network)));
  EXPECT_EQ(refusal(), "Multiple cameras detected for flashing.");
  // Takes out the USB camera, added first, and leaves the network camera as the only one for the
  // cases below.
  engine->RemoveCameraAt(0);

  const std::string image(100, 'x');
  const std::string digest = FirmwareImage::Sha256Hex(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  struct Case {
    const char* name;
    std::string image, manifest;
    bool flashed;
  };
  // The short image carries its own correct digest, so only its size can refuse it; the 64 zeros
  // are well formed, so only the comparison can.
  const Case cases[] = {
      {"too short", "tiny", FirmwareImage::Sha256Hex(reinterpret_cast<const uint8_t*>("tiny"), 4), false},
      {"wrong digest", image, std::string(64, '0'), false},
      {"no digest", image, "", false},
      {"checked", image, digest + "  " + cAppCore::kFirmwareFile + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    network.flashed.clear();
    folder.Write(c.image, c.manifest);
    const std::string result = refusal();
    EXPECT_EQ(result == "flashed", c.flashed) << result;
    EXPECT_EQ(network.flashed, c.flashed ? image : "");
  }
  // The camera is declared after the engine and so destroyed before it; removing it here keeps the
  // engine from holding a dead camera.
  engine->RemoveCameraAt(0);
}

}  // namespace
