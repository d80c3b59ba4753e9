// Device storage over camera commands, and the camera's hub detection.
#include "camera/storage/device_data_storage.h"

#include "camera/input/usb_vendor_ids.h"
#include "camera/tests/core/camera_test_support.h"
#include "camera/util/serializer.h"
#include "platform/device_nodes.h"
#include "platform/usb/usb_bus.h"
#include "tools/usb_sim/simulated_usb_bus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace {

using namespace Visorium;
using Testing::Bytes;

// A camera whose device keeps its storage in memory and answers read requests at once
// (unless told to stay silent), as a revision with storage does on its command thread.
class StorageCamera : public Testing::TestCamera {
 public:
  // The memory is 4096 bytes whatever the capacity, because the stored image is longer than its
  // data: 200 bytes take 208 with the header.
  explicit StorageCamera(int capacity) : mCapacity(capacity), mMemory(4096, 0) {
    mUSB = new cDeviceDataStorageUSB(this);
    mStorage = mUSB;
  }
  ~StorageCamera() override {
    // The command thread has to end while this class's overrides, mutex and storage still exist.
    // mStorage then goes back to mEmbeddedStorage, so the base class is not left with a pointer to
    // the deleted object.
    StopCommandThread();
    mStorage = mEmbeddedStorage;
    delete mUSB;
  }
  int StoredDataSize() override { return mCapacity; }
  void ApplyStorageWriteChunk(int index, const uint8_t* data, int length) override {
    // The index is logged and the bytes are stored under one lock, so a test that sees the last
    // write in Writes also finds its bytes in Memory.
    std::lock_guard<std::mutex> guard(mMutex);
    mWrites.push_back(index);
    std::copy(data, data + length, mMemory.begin() + index);
  }
  void RequestStorageChunk(int index, int length) override {
    // Five bytes precede the chunk in the reply packet.
    Bytes reply = {0, 0x70, 0, 0, 0};
    {
      // The lock covers the copy and is released before PacketReceived, so the camera's handling
      // of the packet may come back to this class without a deadlock on mMutex.
      std::lock_guard<std::mutex> guard(mMutex);
      mReads.push_back(index);
      reply.insert(reply.end(), mMemory.begin() + index, mMemory.begin() + index + length);
    }
    // A silent device still logs the request above; the reply alone is withheld.
    if (mAnswer) PacketReceived(reply.data(), static_cast<int>(reply.size()));
  }
  std::vector<int> Writes() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mWrites;
  }
  std::vector<int> Reads() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mReads;
  }
  Bytes Memory(int from, int count) {
    std::lock_guard<std::mutex> guard(mMutex);
    return Bytes(mMemory.begin() + from, mMemory.begin() + from + count);
  }
  void SetMemory(int at, const Bytes& bytes) {
    std::lock_guard<std::mutex> guard(mMutex);
    std::copy(bytes.begin(), bytes.end(), mMemory.begin() + at);
  }
  cDeviceDataStorageUSB& USB() { return *mUSB; }

  // Atomic because a test changes it while the command thread may be reading it.
  std::atomic<bool> mAnswer{true};

 private:
  int mCapacity;
  cDeviceDataStorageUSB* mUSB;
  std::mutex mMutex;  // guards the device's memory and the request logs
  Bytes mMemory;
  std::vector<int> mWrites;
  std::vector<int> mReads;
};

Bytes Pattern(int n) {
  Bytes b(static_cast<size_t>(n));
  // As 7 is odd, 256 successive bytes are all different, so a chunk stored or read at a wrong
  // offset shows up in the comparison.
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

Bytes ReadAll(Core::cSerializer& s) {
  Bytes b(static_cast<size_t>(s.Remaining()));
  // The guard avoids passing the pointer of an empty vector, which may be null.
  if (!b.empty()) s.ReadData(b.data(), static_cast<int>(b.size()));
  return b;
}

TEST(DeviceStorage, EveryCameraHoldsAnEmptyStorage) {
  Testing::TestCamera camera;
  ASSERT_NE(camera.Storage(), nullptr);
  Core::cSerializer out(64), in(64);
  in.WriteInt(5);
  EXPECT_EQ(camera.Storage()->Capacity(), 0);
  // A camera without device storage reads zero bytes; that is not the -1 of a failed read.
  EXPECT_EQ(camera.Storage()->Read(out), 0);
  EXPECT_FALSE(camera.Storage()->Write(in));
}

TEST(DeviceStorage, WritesChunksOf32AndReadsItBackIn128) {
  Testing::FakeInput input;
  StorageCamera camera(1000);
  camera.BindInputForTest(&input);
  Core::cSerializer in(1 << 20);
  const Bytes data = Pattern(100);
  in.WriteData(data.data(), 100);
  ASSERT_TRUE(camera.Storage()->Write(in));
  // Write returns before the chunks have gone out, so the test waits for them: 8 header bytes and
  // 100 data bytes make 108, sent as three chunks of 32 and one of 12.
  ASSERT_TRUE(Testing::WaitFor([&] { return camera.Writes().size() == 4; }));
  EXPECT_EQ(camera.Writes(), (std::vector<int>{0, 32, 64, 96}));
  // The header is two little-endian 32-bit values, a 1 and the data length of 100.
  Bytes image = {1, 0, 0, 0, 100, 0, 0, 0};
  image.insert(image.end(), data.begin(), data.end());
  EXPECT_EQ(camera.Memory(0, 108), image);

  Core::cSerializer out(1 << 20);
  EXPECT_EQ(camera.Storage()->Read(out), 100);
  // All 108 bytes fit into the first chunk of 128, so one request is enough.
  EXPECT_EQ(camera.Reads(), (std::vector<int>{0}));
  EXPECT_EQ(ReadAll(out), data);
}

TEST(DeviceStorage, CapacityBoundsWritesAndReads) {
  Testing::FakeInput input;
  StorageCamera camera(200);
  camera.BindInputForTest(&input);
  Core::cSerializer full(1 << 20), over(1 << 20);
  const Bytes data = Pattern(201);
  full.WriteData(data.data(), 200);
  over.WriteData(data.data(), 201);
  // The limit applies to the data without its header: 201 bytes are refused, while 200 are
  // accepted although they fill 208 bytes of memory.
  EXPECT_FALSE(camera.Storage()->Write(over));
  EXPECT_TRUE(Testing::HasStatus(camera, "Stored Data Too Large"));
  ASSERT_TRUE(camera.Storage()->Write(full));
  // Six chunks of 32 cover 192 bytes and a seventh carries the last 16.
  ASSERT_TRUE(Testing::WaitFor([&] { return camera.Writes().size() == 7; }));  // 208 bytes
  Core::cSerializer out(1 << 20);
  EXPECT_EQ(camera.Storage()->Read(out), 200);
  // The second request fetches the 80 bytes left after the first 128.
  EXPECT_EQ(camera.Reads(), (std::vector<int>{0, 128}));
  EXPECT_EQ(ReadAll(out), Bytes(data.begin(), data.begin() + 200));

  // A stored length beyond the capacity gives the capacity's worth.
  camera.SetMemory(4, {0xE8, 0x03, 0, 0});  // 1000
  Core::cSerializer capped(1 << 20);
  // The length found in the header is cut from 1000 to 200, and the read succeeds instead of
  // returning -1.
  EXPECT_EQ(camera.Storage()->Read(capped), 200);
}

TEST(DeviceStorage, UnansweredReadsFailWithoutStaleData) {
  struct Case {
    const char* name;
    bool bindInput;
    int waitLimit;     // ms the storage waits for a chunk
    int commandPolls;  // ms the command thread waits before it declares the camera gone
  };
  // Each row leaves one cause to end the wait. The limits not under test are ten minutes, far
  // beyond the five seconds allowed below, so a read ended by the wrong one would fail the test.
  const Case cases[] = {
      {"wait limit passes", true, 50, 600000},
      {"camera disconnects", true, 600000, 30},
      {"no input", false, 600000, 600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Testing::FakeInput input;
    StorageCamera camera(1000);
    if (c.bindInput) camera.BindInputForTest(&input);
    camera.SetBlockingPollLimit(c.commandPolls);
    camera.USB().SetWaitLimit(c.waitLimit);
    // The memory holds a header with length 10, so the failure has to come from the missing
    // answers and not from empty storage.
    camera.SetMemory(0, {1, 0, 0, 0, 10, 0, 0, 0, 9, 9, 9});
    camera.mAnswer = false;
    Core::cSerializer out(1 << 20);
    // A byte already in the serializer shows that a failed read leaves earlier content alone and
    // adds nothing to it.
    out.WriteByte(0x42);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(camera.Storage()->Read(out), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(out.Size(), 1);  // nothing appended
    EXPECT_TRUE(Testing::HasStatus(camera, "Stored Data Read Failed"));
  }
}

// --- hub detection ---

class PathInput : public Testing::FakeInput {
 public:
  PathInput(int type, std::string path) : mType(type), mPath(std::move(path)) {}
  int InputType() override { return mType; }
  std::string Path() override { return mPath; }

 private:
  int mType;
  std::string mPath;
};

TEST(HubDetection, ParentHubNamesTheHubKind) {
  UsbSim::cSimulatedUsbCamera::Config config;
  config.location = "hub-1.2";
  config.rate = 0;
  auto device = std::make_shared<UsbSim::cSimulatedUsbCamera>(config);
  // The bus knows the plugged device by this path, so an input has to report the same one for its
  // parent hub to be found.
  const std::string path = device->Path();
  struct Case {
    const char* name;
    int inputType;
    std::string path;
    bool hasHub;
    Platform::UsbParentHub hub;
    int hubType;
  };
  // For the first kind the serial decides: up to HB00000216B8 or with none the type is 1, and from
  // HB00000216B9 on it is 2. The rows expecting 0 mostly carry the late serial too, so it must not
  // count by itself.
  const Case cases[] = {
      {"first kind", kInputTypeUSB, path, true, {kUSBVendorA, kHubProductA, "usb#hub", "HB00000216B8"}, 1},
      {"first kind, late instance", kInputTypeUSB, path, true, {kUSBVendorA, kHubProductA, "usb#hub", "HB00000216B9"}, 2},
      {"first kind without serial", kInputTypeUSB, path, true, {kUSBVendorA, kHubProductA, "usb#hub", ""}, 1},
      {"second kind", kInputTypeUSB, path, true, {kUSBVendorB, kHubProductB, "usb#hub", "7"}, 1},
      {"another hub", kInputTypeUSB, path, true, {0x1234, kHubProductA, "usb#hub", "HB00000216B9"}, 0},
      {"bus cannot tell", kInputTypeUSB, path, false, {}, 0},
      {"device the bus does not know", kInputTypeUSB, "usb#vid_3a7d&pid_0128#elsewhere", true,
       {kUSBVendorA, kHubProductA, "usb#hub", "HB00000216B9"}, 0},
      {"Ethernet camera", kInputTypeEthernet, path, true, {kUSBVendorA, kHubProductA, "usb#hub", "HB00000216B9"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bus for each case, so a parent hub set in one does not reach the next.
    auto bus = std::make_shared<UsbSim::cSimulatedUsbBus>();
    bus->Plug(device);
    if (c.hasHub) bus->SetParentHub(c.hub);
    Platform::SetUsbBus(bus);
    PathInput input(c.inputType, c.path);
    Testing::TestCamera cam;
    cam.BindInputForTest(&input);
    cam.DetectHub();
    // The bus is set for the whole process, so it is taken back before later tests can run into
    // it.
    Platform::SetUsbBus(nullptr);
    EXPECT_EQ(cam.HubType(), c.hubType);
    bus->Unplug(path);
  }
}

TEST(HubDetection, SysfsTreeGivesParentsAndIds) {
  namespace fs = std::filesystem;
  char folder[] = "/tmp/lumetra_sysfs_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const fs::path root = folder;
  // Writes the attribute files of one device; a null serial leaves the serial file out.
  auto device = [](const fs::path& dir, const char* vendor, const char* product, const char* serial) {
    fs::create_directories(dir);
    std::ofstream(dir / "idVendor") << vendor << "\n";
    std::ofstream(dir / "idProduct") << product << "\n";
    std::ofstream(dir / "bcdDevice") << "0100\n";
    if (serial) std::ofstream(dir / "serial") << serial << "\n";
  };
  const fs::path hub = root / "devices" / "1-1";
  device(hub, "3a7d", "0117", nullptr);
  device(hub / "1-1.2", "3a7d", "0012", "CAM7");
  fs::create_directories(root / "bus");
  // The bus folder lists the devices side by side as links, and the nesting shows only in the
  // folders they point to. The parent of 1-1.2 therefore has to be found through the link's
  // target.
  fs::create_directory_symlink(hub, root / "bus" / "1-1");
  fs::create_directory_symlink(hub / "1-1.2", root / "bus" / "1-1.2");

  Platform::SysfsDeviceTree tree((root / "bus").string());
  std::string node, parent, text;
  // The id is given in lower case while the serial file says CAM7, so the lookup must ignore case.
  ASSERT_TRUE(tree.Locate("usb\\vid_3a7d&pid_0012\\cam7", node));
  ASSERT_TRUE(tree.Parent(node, parent));
  ASSERT_TRUE(tree.HardwareId(parent, text));
  // Built from the attribute files, with the hex digits in upper case and the revision taken from
  // bcdDevice.
  EXPECT_EQ(text, "USB\\VID_3A7D&PID_0117&REV_0100");
  ASSERT_TRUE(tree.InstanceId(parent, text));
  EXPECT_EQ(text, "USB\\VID_3A7D&PID_0117\\1-1");  // no serial: the port path
  EXPECT_FALSE(tree.Parent(parent, text));          // above the hub lies no device
  // Vendor and product match a device here; the serial alone makes the lookup fail.
  EXPECT_FALSE(tree.Locate("USB\\VID_3A7D&PID_0012\\OTHER", node));
  fs::remove_all(root);
}

}  // namespace
