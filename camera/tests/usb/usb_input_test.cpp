// The USB input against simulated devices: pipe layouts, opening, writes, routing of
// what the pipes deliver, the readers' error limit and devices that vanish.
#include "camera/tests/usb/usb_test_support.h"

#include "camera/usb/camera_manager_camera.h"
#include "camera/usb/input_usb.h"
#include "camera/usb/usb_pipes.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace Visorium::UsbTesting {
namespace {

using UsbSim::cSimulatedUsbCamera;

// Builds inputs directly on the simulated bus, with a RecordingListener standing where a camera
// would be. Tests that need a bare device or a single reader go below the input instead.
class UsbInputTest : public SimulatedBusTest {
 protected:
  // A fresh input for the device at path, as Refresh makes one from its record.
  std::unique_ptr<cInputUSB> InputFor(const std::string& path, cInputListener* camera) {
    CameraManagerCamera record(4097, path);
    auto input = std::make_unique<cInputUSB>(record);
    // The listener goes in before the caller can call Start, because a failed open is reported to
    // it during Start.
    input->SetListener(camera);
    return input;
  }
};

// Opens CameraManagerCamera itself, without a cInputUSB, so the listener is called through
// DataReceived, which also records the endpoint each packet came from.
TEST_F(UsbInputTest, PipeLayoutsGiveTheirEndpointsAndEveryInPipeIsRead) {
  struct Case {
    int pipes;
    uint32_t data;
    int imager1;
    int imager2;
    std::vector<uint8_t> inPipes;
  };
  // Each row gives the pipe count, then the expected data endpoint (0 for none), the two imager
  // endpoints (-1 for none) and the in pipes that must deliver. With three pipes, for example,
  // data comes from 0x82 and replies from 0x81.
  const Case cases[] = {
      {2, 0, -1, -1, {0x81}},
      {3, 0x82, -1, -1, {0x81, 0x82}},
      // The fourth pipe carries the data; the third and fifth feed the imager readers.
      {5, 0x83, 0x82, 0x84, {0x81, 0x82, 0x83, 0x84}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipes);
    auto sim = Plug(SimConfig("layout-" + std::to_string(c.pipes), c.pipes));
    RecordingListener listener;
    CameraManagerCamera device(1, sim->Path());
    device.SetListener(&listener);
    device.Open(false);
    EXPECT_EQ(device.CommandEndpoint(), 0x01u);
    EXPECT_EQ(device.ReplyEndpoint(), 0x81u);
    EXPECT_EQ(device.DataEndpoint(), c.data);
    EXPECT_EQ(device.ImagerEndpoint1(), c.imager1);
    EXPECT_EQ(device.ImagerEndpoint2(), c.imager2);
    EXPECT_EQ(device.HasImagerPipes(), c.pipes == 5);
    // The packet starts with the number of its own endpoint, and one goes to every in pipe in the
    // row. A pipe without a running reader leaves the count short, and the wait below fails.
    for (uint8_t endpoint : c.inPipes) sim->SendPacket(endpoint, {endpoint, 0x55});
    ASSERT_TRUE(WaitFor([&] { return listener.Raw().size() == c.inPipes.size(); }));
    // Packets from different pipes may be recorded in any order, so the endpoints are sorted
    // before they are compared with the ascending lists of the cases.
    std::vector<uint32_t> seen = listener.Endpoints();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<uint32_t>(c.inPipes.begin(), c.inPipes.end()));
    EXPECT_EQ(listener.mDeviceErrors.load(), 0);
    device.Close();
    // Closing forgets the pipe layout: the imager endpoint goes back to -1 even after the
    // five-pipe case, where it was 0x82.
    EXPECT_EQ(device.ImagerEndpoint1(), -1);
    Unplug(sim->Path());
  }
}

TEST_F(UsbInputTest, ConfigurationRefusedAsAlreadyConfiguredIsRetriedOnce) {
  struct Case {
    const char* name;
    int refusals;
    int configurations;
    int deviceErrors;
  };
  // The columns after the name are refusals, configuration calls and reported errors. One refusal
  // costs a second call; two refusals also stop at two calls, and the device still opens without
  // an error.
  const Case cases[] = {
      {"accepted", 0, 1, 0},
      {"reset and set again", 1, 2, 0},
      {"second refusal accepted", 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = Plug(SimConfig(std::string("config-") + c.name));
    // The refusals must be in place before Open, since the device is configured during that call.
    sim->RefuseConfiguration(c.refusals);
    RecordingListener listener;
    CameraManagerCamera device(1, sim->Path());
    device.SetListener(&listener);
    device.Open(false);
    EXPECT_EQ(sim->ConfigureCount(), c.configurations);
    EXPECT_EQ(listener.mDeviceErrors.load(), c.deviceErrors);
    EXPECT_TRUE(device.IsOpen());
    device.Close();
    Unplug(sim->Path());
  }
}

TEST_F(UsbInputTest, DeviceThatIsNotPresentFailsToOpen) {
  RecordingListener camera;
  // No device was plugged in at this path, so the bus has nothing to open.
  auto input = InputFor("usb#vid_3a7d&pid_0100#nowhere", &camera);
  input->Start();
  // Checked without waiting: Start must have reported the failure and closed the input by the time
  // it returns.
  EXPECT_EQ(camera.mDisconnects.load(), 1);
  EXPECT_TRUE(input->IsClosed());
  const uint8_t bytes[] = {0x12};
  EXPECT_EQ(input->Write(bytes, 1), 0);
}

TEST_F(UsbInputTest, WritesReachTheCommandPipeAndFailuresDisconnect) {
  auto sim = Plug(SimConfig("writes"));
  RecordingListener camera;
  auto input = InputFor(sim->Path(), &camera);
  input->Start();
  const uint8_t request[] = {0x17, 0x01};
  EXPECT_EQ(input->Write(request, 2), 2);
  // Also checked without waiting, so a write must have reached the device's command pipe when it
  // returns.
  EXPECT_EQ(sim->ReceivedPackets(), std::vector<Bytes>{Bytes(request, request + 2)});
  // The device answers on its reply pipe: the camera's packet channel.
  ASSERT_TRUE(WaitFor([&] { return camera.Packets().size() == 1; }));
  EXPECT_EQ(camera.Packets()[0], UsbSim::MakeConfigReply(sim->GetConfig().identity));

  // A failed write still reports the requested length, resets the command pipe and
  // tells the camera its input is gone.
  sim->FailNextWrites(Platform::kUsbTimeout, 1);
  const uint8_t start[] = {0x12, 0x13, 0x14};
  EXPECT_EQ(input->Write(start, 3), 3);
  EXPECT_EQ(sim->PipeResets(cSimulatedUsbCamera::kCommandEndpoint), 1);
  EXPECT_EQ(camera.mDisconnects.load(), 1);
  EXPECT_TRUE(input->IsClosed());
  // A closed input writes nothing.
  EXPECT_EQ(input->Write(start, 3), 0);
  // The count is still the one from the first request: neither the failed write nor the one on the
  // closed input got through.
  EXPECT_EQ(sim->ReceivedPackets().size(), 1u);
}

TEST_F(UsbInputTest, BuffersAreRoutedToTheCameraOrItsImagers) {
  struct Case {
    const char* name;
    bool imager1;
    bool imager2;
    // Receivers of what pipes 0x82 (imager 1), 0x83 (data), 0x84 (imager 2) deliver:
    // 'c' camera, '1' imager 1, '2' imager 2.
    const char* receivers;
  };
  const Case cases[] = {
      {"no imagers", false, false, "ccc"},
      {"imager 1 only", true, false, "1cc"},
      {"imager 2 only", false, true, "cc2"},
      {"both imagers", true, true, "1c2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = Plug(SimConfig(std::string("route-") + c.name, 5));
    RecordingListener camera, first, second;
    auto input = InputFor(sim->Path(), &camera);
    // An imager without a listener leaves its pipe to the camera. In "imager 1 only", 0x82 goes to
    // the first imager while 0x83 and 0x84 both go to the camera.
    if (c.imager1) input->SetImagerListener(1, &first);
    if (c.imager2) input->SetImagerListener(2, &second);
    input->SetImagerListener(3, &first);  // ignored
    input->Start();
    const uint8_t pipes[] = {0x82, 0x83, 0x84};
    // Each packet holds just the number of its pipe, so the three can be told apart wherever they
    // end up.
    for (uint8_t pipe : pipes) sim->SendPacket(pipe, {pipe});
    sim->SendPacket(cSimulatedUsbCamera::kReplyEndpoint, {0x01, 0x20});
    // The raw packets are counted over all three receivers, so a wrongly routed one still ends the
    // wait and is then named by the check below, instead of showing up as a timeout.
    ASSERT_TRUE(WaitFor([&] {
      return camera.Raw().size() + first.Raw().size() + second.Raw().size() == 3 &&
             camera.Packets().size() == 1;
    }));
    for (int i = 0; i < 3; ++i) {
      // With three packets in total and each one found at its expected receiver, none can have
      // been delivered twice or to a second receiver.
      RecordingListener& expected = c.receivers[i] == 'c' ? camera : c.receivers[i] == '1' ? first : second;
      const std::vector<Bytes> raw = expected.Raw();
      EXPECT_NE(std::find(raw.begin(), raw.end(), Bytes{pipes[i]}), raw.end()) << "pipe " << int(pipes[i]);
    }
    // Replies belong to the camera alone, even when an imager has a listener.
    EXPECT_TRUE(first.Packets().empty());
    input->Close();
    Unplug(sim->Path());
  }
}

// A reader bound straight to a simulated device's reply pipe.
class ReaderTest : public SimulatedBusTest {
 protected:
  // The reader gets its device and pipe, its target and its buffers before the thread starts,
  // because the thread may read and deliver at once.
  void SetUp() override {
    SimulatedBusTest::SetUp();
    mSim = Plug(SimConfig("reader"));
    int status = 0;
    mDevice = mBus->Open(mSim->Path(), status);
    mReader.Bind(mDevice, cSimulatedUsbCamera::kReplyEndpoint);
    mReader.SetTarget(cSimulatedUsbCamera::kReplyEndpoint, &mListener);
    ASSERT_TRUE(mReader.SetPool(CameraUSBIOReader::kBufferCount, 64));
    ASSERT_TRUE(mReader.StartThread(CameraManagerCamera::kMaxReadErrors));
  }
  // The thread is stopped first, so that it is not reading when the device is unbound and the bus
  // is taken away.
  void TearDown() override {
    mReader.ShutdownThread();
    mReader.Unbind();
    SimulatedBusTest::TearDown();
  }

  std::shared_ptr<cSimulatedUsbCamera> mSim;
  std::shared_ptr<Platform::UsbDevice> mDevice;
  RecordingListener mListener;
  // Declared last and therefore destroyed first, while the listener and the device it works with
  // still exist.
  CameraUSBIOReader mReader;
};

TEST_F(ReaderTest, ReaderStopsAfterItsErrorLimitOfConsecutiveCountedFailures) {
  struct Case {
    const char* name;
    int status;
    int failures;
    bool keepsReading;
  };
  // The first two rows sit on either side of the limit: three counted failures in a row are
  // survived, the fourth is not. Six powered-down failures would be well past it if they counted.
  const Case cases[] = {
      {"three failures", Platform::kUsbError, 3, true},
      {"fourth failure ends it", Platform::kUsbError, 4, false},
      {"powered down is not counted", Platform::kUsbPoweredDown, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!mReader.IsRunning()) {
      ASSERT_TRUE(mReader.StartThread(CameraManagerCamera::kMaxReadErrors));
    }
    // The listener lives through all the cases, so its totals are compared with what they were
    // before this one.
    const int errorsBefore = mListener.mDeviceErrors.load();
    const size_t dataBefore = mListener.Raw().size();
    mSim->FailNextReads(cSimulatedUsbCamera::kReplyEndpoint, c.status, c.failures);
    // Every failed read is reported, counted or not.
    ASSERT_TRUE(WaitFor([&] { return mListener.mDeviceErrors.load() == errorsBefore + c.failures; }));
    if (!c.keepsReading) {
      // The last error may be recorded shortly before the thread has ended, so the end needs a
      // wait of its own.
      ASSERT_TRUE(WaitFor([&] { return !mReader.IsRunning(); }));
    }
    // When the reader goes on, this packet also breaks the run of failures. Without that, the
    // three of the first case would carry over and the second case would end the reader at its
    // first failure, never reaching four reports.
    mSim->SendPacket(cSimulatedUsbCamera::kReplyEndpoint, {0x01, 0x20, 0x00});
    if (c.keepsReading) {
      ASSERT_TRUE(WaitFor([&] { return mListener.Raw().size() == dataBefore + 1; }));
      EXPECT_TRUE(mReader.IsRunning());
    } else {
      EXPECT_FALSE(mReader.IsRunning());
      EXPECT_EQ(mListener.Raw().size(), dataBefore);
      // The ended thread is shut down before a new one is started, although it stopped by itself.
      mReader.ShutdownThread();
      // Restarted, the reader takes what waited.
      ASSERT_TRUE(mReader.StartThread(CameraManagerCamera::kMaxReadErrors));
      ASSERT_TRUE(WaitFor([&] { return mListener.Raw().size() == dataBefore + 1; }));
    }
  }
}

TEST_F(ReaderTest, DeviceThatVanishesMidTransferEndsTheReader) {
  mSim->SendPacket(cSimulatedUsbCamera::kReplyEndpoint, {0x01, 0x20});
  // One delivered packet proves that the reader is up before the device is taken away.
  ASSERT_TRUE(WaitFor([&] { return mListener.Raw().size() == 1; }));
  // The reader is waiting in its next read when the device goes.
  mBus->Unplug(mSim->Path());
  ASSERT_TRUE(WaitFor([&] { return !mReader.IsRunning(); }));
  // Reads on a vanished device fail as counted errors, each of them reported. The one that goes
  // past the limit is reported too, hence the extra one.
  EXPECT_EQ(mListener.mDeviceErrors.load(), CameraManagerCamera::kMaxReadErrors + 1);
  // Shutting down a reader that has already ended still succeeds; TearDown then does it once more.
  EXPECT_TRUE(mReader.ShutdownThread());
}

TEST_F(UsbInputTest, VanishedDeviceDisconnectsTheCameraAndLeavesTheInputSafeToUse) {
  auto sim = Plug(SimConfig("vanish"));
  RecordingListener camera;
  auto input = InputFor(sim->Path(), &camera);
  input->Start();
  mBus->Unplug(sim->Path());
  ASSERT_TRUE(WaitFor([&] { return input->IsClosed(); }));
  // Only a lower bound is required; the test does not fix how often the loss is reported.
  EXPECT_GE(camera.mDisconnects.load(), 1);
  // What a camera may still call on the input of a removed device.
  const uint8_t bytes[] = {0x12};
  EXPECT_EQ(input->Write(bytes, 1), 0);
  // These calls have no result to check. They must return without crashing or hanging, and so must
  // the second Close.
  input->AbortDataPipe();
  input->ResetDataPipe();
  input->SetLargeTransfers(true);
  input->Close();
  input->Close();
}

TEST_F(UsbInputTest, AbortAndResetOfTheDataPipeRestartReadingWithoutAnError) {
  auto sim = Plug(SimConfig("abort"));
  RecordingListener camera;
  auto input = InputFor(sim->Path(), &camera);
  input->Start();
  sim->SendPacket(sim->DataEndpoint(), {1});
  ASSERT_TRUE(WaitFor([&] { return camera.Raw().size() == 1; }));
  input->AbortDataPipe();
  // Sent after the abort and before the reset: the packet must neither be lost nor need sending
  // again once reading restarts.
  sim->SendPacket(sim->DataEndpoint(), {2});
  input->ResetDataPipe();
  ASSERT_TRUE(WaitFor([&] { return camera.Raw().size() == 2; }));
  EXPECT_EQ(camera.Raw()[1], Bytes{2});
  // The abort and the reset together reset the pipe once.
  EXPECT_EQ(sim->PipeResets(sim->DataEndpoint()), 1);
  EXPECT_EQ(camera.mDisconnects.load(), 0);
  EXPECT_FALSE(input->IsClosed());
}

TEST_F(UsbInputTest, DeferredDataReadsStartWithTheTransferSize) {
  auto sim = Plug(SimConfig("defer"));
  RecordingListener camera;
  auto input = InputFor(sim->Path(), &camera);
  input->SetDeferDataReads(true);
  input->Start();
  // The data packet goes first, so it is already waiting when the reply arrives and the camera's
  // raw list is checked.
  sim->SendPacket(sim->DataEndpoint(), {1});
  sim->SendPacket(cSimulatedUsbCamera::kReplyEndpoint, {0x01, 0x20});
  // The reply pipe is read at once; the data pipe waits for the transfer size.
  ASSERT_TRUE(WaitFor([&] { return camera.Packets().size() == 1; }));
  EXPECT_TRUE(camera.Raw().empty());
  // Choosing a size is what starts the data reads, even when the choice is small transfers. The
  // waiting packet is then delivered.
  input->SetLargeTransfers(false);
  ASSERT_TRUE(WaitFor([&] { return camera.Raw().size() == 1; }));
  // Small transfers: a buffer larger than 32768 bytes does not fit.
  sim->SendPacket(sim->DataEndpoint(), Bytes(CameraManagerCamera::kSmallBufferSize + 1, 7));
  ASSERT_TRUE(WaitFor([&] { return camera.mDisconnects.load() == 1; }));
  // A second call restarts the readers with the new size.
  input->SetLargeTransfers(true);
  sim->SendPacket(sim->DataEndpoint(), Bytes(CameraManagerCamera::kSmallBufferSize + 1, 8));
  ASSERT_TRUE(WaitFor([&] { return camera.Raw().size() == 2; }));
  // Index 1 is the buffer after the first one-byte packet: all 32769 bytes arrive in one piece.
  EXPECT_EQ(camera.Raw()[1].size(), static_cast<size_t>(CameraManagerCamera::kSmallBufferSize + 1));
}

TEST_F(UsbInputTest, DeviceWhoseInputClosedOpensAgainThroughAFreshInput) {
  auto sim = Plug(SimConfig("reopen"));
  RecordingListener first, second;
  auto old = InputFor(sim->Path(), &first);
  old->Start();
  // Closed but not destroyed: the old input still exists while the fresh one opens the same
  // device.
  old->Close();
  // Taken after the first input's open, so the fresh input must account for exactly one more.
  const int opens = mBus->OpenCount();
  auto fresh = InputFor(sim->Path(), &second);
  fresh->Start();
  EXPECT_EQ(mBus->OpenCount(), opens + 1);
  sim->SendPacket(sim->DataEndpoint(), {3});
  ASSERT_TRUE(WaitFor([&] { return second.Raw().size() == 1; }));
  EXPECT_TRUE(first.Raw().empty());
  // A Close that was asked for is not reported to the camera as a disconnect.
  EXPECT_EQ(first.mDisconnects.load() + second.mDisconnects.load(), 0);
}

}  // namespace
}  // namespace Visorium::UsbTesting
