/*
 * Checks the two modules that write a camera's traffic to disk, one as a text log with hex dumps
 * and one as a binary recording. The fixture tests call the module callbacks directly with a
 * camera that has no input, and send counting bytes so that the expected dumps can be written out
 * by hand. The last test attaches both modules to a camera fed by a simulated device and compares
 * the recording with what a third module captured. A module's output is read back after CloseFile
 * or its destruction.
 */
#include "camera/core/camera.h"
#include "camera/tests/core/camera_test_support.h"
#include "camera/core/camera_module.h"
#include "camera/modules/module_file_output.h"
#include "camera/modules/module_logger.h"
#include "camera/tests/support/simulated_device.h"
#include "camera/util/little_endian.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Visorium {
namespace {

using Testing::WaitFor;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Time stamps vary from run to run; everything else is exact.
std::string WithoutTimes(const std::string& text) {
  // The pattern asks for exactly three decimals: a stamp with two is left as it is and one with
  // four keeps a digit after the T, so the comparison still pins the format.
  return std::regex_replace(text, std::regex("Time Stamp: [0-9]+\\.[0-9]{3}"), "Time Stamp: T");
}

Bytes Counting(int count) {
  Bytes bytes(static_cast<size_t>(count));
  // Twenty bytes run from A0 to B3; the cast wraps to 00 at i = 96.
  for (int i = 0; i < count; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
  return bytes;
}


class TrafficFiles : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumetra_traffic_XXXXXX";
    // mkdtemp replaces the X characters in place, so the name needs a writable array and mFolder
    // is set after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
    mCamera.SetName("Bench Cam");
  }
  void TearDown() override { fs::remove_all(mFolder); }

  fs::path mFolder;
  Camera mCamera;
};

// Sixteen bytes to a row behind the row's hex offset: A0 to AF stand at 0000, B0 to B3 at 0010,
// and an empty line ends the dump.
constexpr const char* kTwentyByteDump =
    "0000 A0  A1  A2  A3  A4  A5  A6  A7  A8  A9  AA  AB  AC  AD  AE  AF  \n"
    "0010 B0  B1  B2  B3  \n"
    "\n";

TEST_F(TrafficFiles, LoggerWritesTheCameraLineThenHeadingsAndDumps) {
  const fs::path path = mFolder / "traffic.txt";
  {
    // The logger is destroyed at the end of this scope; the file is read without a CloseFile, so
    // the test relies on the destructor to finish it.
    cModuleLogger logger(path.c_str());
    const Bytes twenty = Counting(20);
    logger.IncomingCommunication(&mCamera, twenty.data(), 20);
    logger.OutgoingCommunication(&mCamera, twenty.data(), 0);
    logger.IncomingData(&mCamera, twenty.data(), 3);
  }
  // The block that opens the file is dumped under the camera line, ahead of its own heading. A
  // communication block is dumped again below its heading, and one of zero bytes still gets the
  // closing empty line; the later data block gets a heading alone.
  const std::string expected =
      std::string("Camera Name: Bench Cam    Path: \n\n") + kTwentyByteDump +
      "==== Incoming Communication ==== Time Stamp: T ====== Byte Count: 20\n" + kTwentyByteDump +
      "==== Outgoing Communication ==== Time Stamp: T ====== Byte Count: 0\n"
      "\n"
      "==== Incoming Data ============= Time Stamp: T ====== Byte Count: 3\n";
  EXPECT_EQ(WithoutTimes(ReadText(path)), expected);
}

TEST_F(TrafficFiles, LoggerDumpsOnlyTheFirstIncomingDataAndReopensAfterClose) {
  const fs::path path = mFolder / "data.txt";
  cModuleLogger logger(path.c_str());
  const Bytes block = Counting(2);
  logger.IncomingData(&mCamera, block.data(), 2);
  logger.IncomingData(&mCamera, block.data(), 2);
  const std::string heading = "==== Incoming Data ============= Time Stamp: T ====== Byte Count: 2\n";
  const std::string first = "Camera Name: Bench Cam    Path: \n\n0000 A0  A1  \n\n" + heading;
  logger.CloseFile();
  EXPECT_EQ(WithoutTimes(ReadText(path)), first + heading);

  logger.IncomingData(&mCamera, block.data(), 2);  // truncates and starts again
  logger.CloseFile();
  // The reopened file repeats the camera line and the dump, and the two earlier headings are gone.
  EXPECT_EQ(WithoutTimes(ReadText(path)), first);
}

TEST_F(TrafficFiles, UnopenableFileDropsBlocksUntilItCanBeOpened) {
  const fs::path folder = mFolder / "later";
  const Bytes block = Counting(4);
  cModuleLogger logger((folder / "log.txt").c_str());
  cModuleFileOutput output((folder / "rec.bin").c_str());
  logger.OutgoingCommunication(&mCamera, block.data(), 4);
  output.IncomingData(&mCamera, block.data(), 4);
  // Neither module may create the missing folder itself.
  EXPECT_FALSE(fs::exists(folder));

  fs::create_directory(folder);
  logger.OutgoingCommunication(&mCamera, block.data(), 1);
  output.IncomingData(&mCamera, block.data(), 1);
  logger.CloseFile();
  EXPECT_TRUE(output.CloseFile());
  EXPECT_NE(ReadText(folder / "log.txt").find("Byte Count: 1\n0000 A0  \n"), std::string::npos);
  EXPECT_EQ(ReadText(folder / "log.txt").find("Byte Count: 4"), std::string::npos);
  // A 16-byte record header plus the one byte sent after the folder appeared; the four bytes sent
  // before it are not kept for later.
  EXPECT_EQ(fs::file_size(folder / "rec.bin"), 16u + 1u);
}

// One record of the file: count at offset 0, padding at 4, seconds at 8, then count data bytes
// from offset 16.
struct Record {
  int32_t count;
  uint32_t padding;
  double seconds;
  Bytes bytes;
};

// Parses a recording; fails the test on a record that runs past the end.
std::vector<Record> ReadRecords(const fs::path& path) {
  const std::string text = ReadText(path);
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<Record> records;
  size_t at = 0;
  while (at < text.size()) {
    // EXPECT_LE reports the failure but carries on, so the break after it is what keeps the header
    // reads inside the text.
    EXPECT_LE(at + 16, text.size());
    if (at + 16 > text.size()) break;
    Record r;
    r.count = static_cast<int32_t>(U32(data + at));
    r.padding = U32(data + at + 4);
    r.seconds = F64(data + at + 8);
    EXPECT_LE(at + 16 + static_cast<size_t>(r.count), text.size());
    if (at + 16 + static_cast<size_t>(r.count) > text.size()) break;
    r.bytes.assign(data + at + 16, data + at + 16 + r.count);
    records.push_back(r);
    at += 16 + static_cast<size_t>(r.count);
  }
  return records;
}

TEST_F(TrafficFiles, RecordingAppearsUnderItsPathOnlyWhenClosed) {
  const fs::path path = mFolder / "take.bin";
  { std::ofstream(path) << "previous take"; }
  cModuleFileOutput output(path.c_str());
  const Bytes first = Counting(5);
  const Bytes second = Counting(0);
  output.IncomingData(&mCamera, first.data(), 5);
  output.IncomingData(&mCamera, second.data(), 0);
  // While the recording is open its blocks go to the .part file, so an earlier take stays readable
  // until CloseFile replaces it.
  EXPECT_EQ(ReadText(path), "previous take");
  EXPECT_TRUE(fs::exists(mFolder / "take.bin.part"));

  EXPECT_TRUE(output.CloseFile());
  EXPECT_FALSE(fs::exists(mFolder / "take.bin.part"));
  const std::vector<Record> records = ReadRecords(path);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].count, 5);
  EXPECT_EQ(records[0].bytes, first);
  EXPECT_EQ(records[1].count, 0);
  EXPECT_EQ(records[0].padding, 0u);
  EXPECT_GE(records[0].seconds, 0.0);
  EXPECT_GE(records[1].seconds, records[0].seconds);
  // A bound of one minute would fail for seconds counted from a distant epoch.
  EXPECT_LT(records[1].seconds, 60.0);
}

// Collects the data blocks a camera hands its modules.
class DataCapture : public cCameraModule {
 public:
  // The bytes are copied under the lock, so Blocks may be called from another thread than the one
  // delivering data.
  void IncomingData(Camera*, const uint8_t* data, int length) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mBlocks.emplace_back(data, data + length);
  }
  std::vector<Bytes> Blocks() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBlocks;
  }

 private:
  std::mutex mMutex;
  std::vector<Bytes> mBlocks;
};

// A simulated camera streams frames with both modules attached: the recording holds
// exactly the data blocks the camera received, and the log one outgoing block per
// packet the device was sent.
TEST(TrafficFilesOnACamera, SimulatedCameraTrafficIsRecordedAndLogged) {
  char pattern[] = "/tmp/lumetra_traffic_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  const fs::path logPath = folder / "camera.log";
  const fs::path recordingPath = folder / "camera.rec";

  Testing::SimulatedDevice device;
  device.SetPath("sim:usb/1");
  // Made with new so that it can be deleted at a fixed point: after the modules are detached,
  // before their files are closed and read.
  auto* camera = new Camera();
  cModuleLogger logger(logPath.c_str());
  cModuleFileOutput output(recordingPath.c_str());
  DataCapture capture;
  // The modules go on before the input, so they are in place for the traffic of the camera's
  // initialization.
  camera->AttachModule(&logger);
  camera->AttachModule(&output);
  camera->AttachModule(&capture);
  camera->EnableCommunicationLogging();
  camera->AttachInput(&device);
  ASSERT_TRUE(WaitFor([&] { return camera->State() == kStateInitialized; }));
  camera->Start();
  ASSERT_TRUE(WaitFor([&] { return device.IsVideoOn(); }));
  device.SendFrames(Testing::FrameKind::Objects, 3);
  device.SendFrames(Testing::FrameKind::Segments, 2);
  ASSERT_TRUE(device.Flush());
  // Counted before Shutdown, which may send further packets; that is why the log is checked for at
  // least this many outgoing blocks.
  const size_t sentToDevice = device.ReceivedPackets().size();
  camera->Shutdown();
  camera->DetachModule(&logger);
  camera->DetachModule(&output);
  camera->DetachModule(&capture);
  delete camera;
  logger.CloseFile();
  ASSERT_TRUE(output.CloseFile());

  const std::vector<Bytes> blocks = capture.Blocks();
  ASSERT_GE(blocks.size(), 5u);
  const std::vector<Record> records = ReadRecords(recordingPath);
  ASSERT_EQ(records.size(), blocks.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].bytes, blocks[i]) << i;

  const std::string log = ReadText(logPath);
  EXPECT_EQ(log.rfind("Camera Name: ", 0), 0u);
  EXPECT_NE(log.find("    Path: sim:usb/1\n\n"), std::string::npos);
  size_t outgoing = 0;
  for (size_t at = log.find("==== Outgoing"); at != std::string::npos;
       at = log.find("==== Outgoing", at + 1)) {
    ++outgoing;
  }
  EXPECT_GE(outgoing, sentToDevice);
  // With a count of zero the check above would pass on an empty log.
  EXPECT_GT(sentToDevice, 0u);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace Visorium
