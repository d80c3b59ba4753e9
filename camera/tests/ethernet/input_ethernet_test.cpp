#include "camera/ethernet/input_ethernet.h"
#include "camera/ethernet/input_manager_ethernet.h"
#include "camera/input/input_manager.h"
#include "camera/tests/ethernet/ethernet_test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace Visorium;
using namespace EthernetTest;

namespace {

constexpr int kPort = 13100;

DeviceAnnouncement Announcement(const char* id, uint8_t model = 11) {
  DeviceAnnouncement announcement;
  const uint8_t hardware[6] = {2, 0, 0, 0, 0, 1};
  uint8_t identifier[16] = {};
  std::memcpy(identifier, id, std::strlen(id));
  BuildAnnouncement(announcement.bytes, identifier, model, 0, 0, hardware);
  return announcement;
}

// An input for a device at 127.0.0.2 on the private namespace's loopback, with a raw
// socket standing in for the device's command port.
class EthernetInput : public PrivateNetworkTest {
 protected:
  void SetUp() override {
    PrivateNetworkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_GE(mDevice.Create(SOCK_DGRAM, IPPROTO_UDP), 0);
    ASSERT_EQ(mDevice.Bind(MakeAddress("127.0.0.2", kDiscoveryPort)), 0);
    mManager.SetListener(&mManagerListener);
    // No resends unless a test asks for them: they would blur the order checks.
    SetResendInterval(10.0);
  }
  static void SetResendInterval(double seconds) {
    EthernetSettings settings = GetEthernetSettings();
    settings.resendInterval = seconds;
    SetEthernetSettings(settings);
  }
  void TearDown() override {
    if (mInput) mInput->Close();
    mInput.reset();
    mDevice.Close();
    PrivateNetworkTest::TearDown();
  }

  void MakeInput(const char* cameraAddress = "127.0.0.2") {
    mInput = std::make_unique<cInputEthernet>("127.0.0.1", MakeAddress(cameraAddress, 0), kPort,
                                              Announcement("CAM-1"), &mManager);
    ASSERT_TRUE(mInput->IsReady());
  }
  void StartInput() {
    mInput->SetListener(&mCamera);
    mInput->Start();
  }
  // The next command datagram at the device, or empty after the wait.
  std::vector<uint8_t> DeviceReceives(double seconds = 1.0) {
    uint8_t buffer[2048];
    sockaddr_in from{};
    const int received = mDevice.ReceiveFrom(buffer, sizeof(buffer), from, seconds);
    if (received <= 0) return {};
    return {buffer, buffer + received};
  }
  void DeviceSends(std::vector<uint8_t> bytes, cSocket* from = nullptr) {
    (from ? *from : mDevice)
        .SendTo(bytes.data(), static_cast<int>(bytes.size()), MakeAddress("127.0.0.1", kPort));
  }
  static std::vector<uint8_t> Ack(uint8_t sequence) { return {6, 0, 0x28, sequence, 0, 0, 0, 0}; }
  void Write(uint16_t type, uint32_t word = 1) {
    uint8_t packet[8] = {};
    WriteU16(packet, type);
    WriteU32(packet + 4, word);
    mInput->Write(packet, sizeof(packet));
  }

  cSocket mDevice;
  InputManager mManager;
  FakeManagerListener mManagerListener;
  FakeCamera mCamera;
  std::unique_ptr<cInputEthernet> mInput;
};

TEST_F(EthernetInput, IdentityAndPathComeFromTheAnnouncementAndAssignment) {
  MakeInput();
  EXPECT_EQ(mInput->Path(), "Device://127.0.0.2:13100/CAM-1");
  EXPECT_EQ(mInput->InputType(), kInputTypeEthernet);
  EXPECT_EQ(mInput->DeviceID(), "CAM-1");
  EXPECT_EQ(mInput->DeviceModel(), 11);
  EXPECT_FALSE(mInput->NoReplies());
  EXPECT_FALSE(mInput->AddressCheck());
  cInputEthernet endsInOne("127.0.0.1", MakeAddress("10.0.0.1", 0), kPort + 1, Announcement("X"));
  EXPECT_TRUE(endsInOne.AddressCheck());
}

// Stop and wait: flags and sequence numbers, a wrong acknowledgement, the right one.
TEST_F(EthernetInput, PacketsGoOutOneAtATimeUntilAcknowledged) {
  MakeInput();
  StartInput();
  uint8_t first[8] = {6, 0, 0xEE, 0xEE, 1, 0, 0, 0};
  mInput->Write(first, sizeof(first));
  EXPECT_EQ(first[2], 0xEE) << "the caller's buffer stays untouched";
  std::vector<uint8_t> sent = DeviceReceives();
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[2], 0x12);
  EXPECT_EQ(sent[3], 2) << "a new input starts at 2";

  Write(23, 1);
  EXPECT_TRUE(DeviceReceives(0.1).empty()) << "waits for the first acknowledgement";
  DeviceSends({6, 0, 0x28, 3, 0, 0, 0, 0});  // wrong sequence number
  DeviceSends({6, 0, 0x20, 2, 0, 0, 0, 0});  // flag 0x08 missing
  EXPECT_TRUE(DeviceReceives(0.1).empty());
  DeviceSends(Ack(2));
  sent = DeviceReceives();
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[2], 0x10) << "type 23";
  EXPECT_EQ(sent[3], 3);
  ASSERT_TRUE(WaitUntil([&] { return mCamera.Count() == 3; }));
  EXPECT_EQ(mCamera.Datagrams()[0][3], 3) << "non-matching acknowledgements reach the camera too";
}

TEST_F(EthernetInput, SequenceNumbersRunFrom255To1NeverZero) {
  MakeInput();
  StartInput();
  for (int i = 0; i < 256; ++i) Write(6);
  std::vector<int> sequence;
  for (int i = 0; i < 256; ++i) {
    std::vector<uint8_t> sent = DeviceReceives();
    ASSERT_EQ(sent.size(), 8u) << "packet " << i;
    sequence.push_back(sent[3]);
    DeviceSends(Ack(sent[3]));
  }
  EXPECT_EQ(sequence[0], 2);
  EXPECT_EQ(sequence[253], 255);
  EXPECT_EQ(sequence[254], 1);
  EXPECT_EQ(sequence[255], 2);
}

TEST_F(EthernetInput, UnacknowledgedPacketIsResentWithItsNumber) {
  SetResendInterval(0.15);
  MakeInput();
  StartInput();
  Write(6);
  const std::vector<uint8_t> first = DeviceReceives();
  const std::vector<uint8_t> again = DeviceReceives();
  ASSERT_EQ(again, first);
  const std::vector<uint8_t> third = DeviceReceives();
  ASSERT_EQ(third, first);
  EXPECT_GE(mInput->ResendTotal(), 2);
  DeviceSends(Ack(first[3]));
  ASSERT_TRUE(WaitUntil([&] { return mCamera.Count() == 1; }));
  // Drain a resend that may have crossed the acknowledgement.
  while (!DeviceReceives(0.2).empty()) {
  }
  Write(6);
  EXPECT_EQ(DeviceReceives()[3], first[3] + 1);
}

TEST_F(EthernetInput, RestartPacketLeavesTheQueueOnceSent) {
  MakeInput();
  StartInput();
  Write(6);
  Write(23, 2);  // the device restarts: never acknowledged
  Write(7);
  ASSERT_EQ(DeviceReceives()[3], 2);
  DeviceSends(Ack(2));
  const std::vector<uint8_t> restart = DeviceReceives();
  ASSERT_EQ(restart.size(), 8u);
  EXPECT_EQ(restart[0], 23);
  EXPECT_EQ(restart[3], 3);
  EXPECT_TRUE(DeviceReceives(0.4).empty()) << "neither resent nor followed until the next Write";
  Write(8);
  const std::vector<uint8_t> next = DeviceReceives();
  ASSERT_EQ(next.size(), 8u);
  EXPECT_EQ(next[0], 7);
  EXPECT_EQ(next[3], 4);
}

// Bad input: another sender, a datagram too short for the header.
TEST_F(EthernetInput, DatagramsFromOtherSendersOrTooShortAreDropped) {
  MakeInput();
  StartInput();
  cSocket stranger;
  ASSERT_GE(stranger.Create(SOCK_DGRAM, IPPROTO_UDP), 0);
  ASSERT_EQ(stranger.Bind(MakeAddress("127.0.0.3", kDiscoveryPort)), 0);
  Write(6);
  ASSERT_EQ(DeviceReceives()[3], 2);
  DeviceSends(Ack(2), &stranger);
  DeviceSends({6, 0, 0x28});
  ASSERT_TRUE(WaitUntil([&] { return mInput->DroppedTotal() == 2; }));
  EXPECT_EQ(mCamera.Count(), 0u);
  DeviceSends(Ack(2));
  ASSERT_TRUE(WaitUntil([&] { return mCamera.Count() == 1; }));
  Write(6);
  std::vector<uint8_t> next = DeviceReceives();
  while (!next.empty() && next[3] == 2) next = DeviceReceives();  // a resend of 2
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[3], 3) << "only the device's own acknowledgement released packet 2";
}

// A grayscale frame comes as 832 row datagrams at the link's pace; a receive thread held
// up meanwhile (a busy machine) must find them all queued, or rows are lost.
TEST_F(EthernetInput, AGrayscaleFrameSentWhileTheReceiverIsHeldUpArrivesWhole) {
  constexpr int kRows = 832;
  // The system caps what a socket may ask for (net.core.rmem_max).
  long cap = 0;
  if (FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
    if (std::fscanf(f, "%ld", &cap) != 1) cap = 0;
    std::fclose(f);
  }
  if (cap < cInputEthernet::kSocketBufferSize) GTEST_SKIP() << "socket buffers capped at " << cap << " bytes here";
  MakeInput();
  std::vector<uint8_t> row(22 + kRows, 0);
  for (int r = 0; r < kRows; ++r) {
    WriteU16(row.data(), 0x1001);
    WriteU16(row.data() + 2, static_cast<uint16_t>(r | (r + 1 == kRows ? 0x8000 : 0)));
    DeviceSends(row);
  }
  StartInput();
  EXPECT_TRUE(WaitUntil([&] { return mCamera.Count() == kRows; }))
      << mCamera.Count() << " of " << kRows << " rows arrived";
}

TEST_F(EthernetInput, DeviceThatNeverSpeaksIsLostAfterTheFirstDataTimeout) {
  EthernetSettings settings = GetEthernetSettings();
  settings.firstDataTimeout = 0.8;
  SetEthernetSettings(settings);
  cSocket stranger;
  ASSERT_GE(stranger.Create(SOCK_DGRAM, IPPROTO_UDP), 0);
  ASSERT_EQ(stranger.Bind(MakeAddress("127.0.0.3", kDiscoveryPort)), 0);
  // The input's clock starts when it is made: measured from before, so a slow start on a
  // busy machine cannot make the wait look short.
  const auto start = std::chrono::steady_clock::now();
  MakeInput();
  StartInput();
  // Datagrams of a stranger are no sign of life.
  while (mCamera.mDisconnected == 0 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    DeviceSends(Ack(2), &stranger);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(mCamera.mDisconnected, 1);
  EXPECT_GE(waited, 0.75);
  EXPECT_LT(waited, 2.0);
  // The manager hears of the loss after the camera does, on the input's thread.
  EXPECT_TRUE(WaitUntil([&] { return mManagerListener.mDevicesRemoved >= 1; }));
  EXPECT_EQ(mManagerListener.mDevicesRemoved, 1);
  EXPECT_TRUE(WaitUntil([&] { return !mInput->ReceiveThreadRunning(); }));
}

TEST_F(EthernetInput, DeviceThatFallsSilentIsLostAfterTheSilenceTimeout) {
  EthernetSettings settings = GetEthernetSettings();
  settings.silenceTimeout = 0.4;  // well apart from the first-data timeout
  SetEthernetSettings(settings);
  MakeInput();
  StartInput();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  DeviceSends({7, 0, 0, 0});  // a status report: the device has spoken
  ASSERT_TRUE(WaitUntil([&] { return mCamera.Count() == 1; }));
  const auto spoke = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return mCamera.mDisconnected == 1; }, 3.0));
  const double silence =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - spoke).count();
  EXPECT_GE(silence, 0.35);
  EXPECT_LT(silence, 1.5) << "the silence timeout, not the first-data timeout";
  // The manager hears of the loss after the camera does, on the input's thread.
  EXPECT_TRUE(WaitUntil([&] { return mManagerListener.mDevicesRemoved >= 1; }));
  EXPECT_EQ(mManagerListener.mDevicesRemoved, 1);
}

// The manager's list: free inputs, attached inputs and the device kinds of models.
class EthernetManagerList : public PrivateNetworkTest {};

TEST_F(EthernetManagerList, DeviceKindsAndFreeInputs) {
  EthernetSettings settings = FastSettings();
  settings.adapterNames = {"no-such-adapter"};
  SetEthernetSettings(settings);
  auto manager = std::make_unique<InputManagerEthernet>();
  FakeManagerListener listener;
  manager->SetListener(&listener);
  const uint8_t models[] = {22, 23, 26, 11, 0};
  for (int i = 0; i < 5; ++i)
    manager->AddDevice(new cInputEthernet("127.0.0.1", MakeAddress("127.0.0.2", 0), kPort + i,
                                          Announcement("CAM", models[i])));
  EXPECT_EQ(listener.mDevicesChanged, 5);
  EXPECT_EQ(manager->DeviceCount(), 5);
  EXPECT_STREQ(manager->Name(), "Ethernet Device");
  const int expected[] = {17, 18, 21, 8, 8};
  for (int i = 0; i < 5; ++i) {
    int kind = -1;
    manager->DeviceInfo(i, kind);
    EXPECT_EQ(kind, expected[i]) << "model " << int(models[i]);
  }
  FakeCamera camera;
  cInputBase* first = manager->Device(0);
  ASSERT_NE(first, nullptr);
  first->SetListener(&camera);
  EXPECT_EQ(manager->Device(0), nullptr) << "an attached input is never handed out again";
  int kind = -1;
  manager->DeviceInfo(0, kind);
  EXPECT_EQ(kind, 8);
  kind = -1;
  manager->DeviceInfo(5, kind);
  EXPECT_EQ(kind, 8) << "past the end";
  EXPECT_EQ(manager->Device(5), nullptr);
  EXPECT_EQ(manager->Device(-1), nullptr);
}

}  // namespace
