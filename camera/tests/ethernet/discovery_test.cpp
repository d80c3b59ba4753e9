#include "camera/ethernet/ethernet_adapter_listener.h"
#include "camera/ethernet/input_ethernet.h"
#include "camera/ethernet/input_manager_ethernet.h"
#include "camera/ethernet/port_authority.h"
#include "camera/tests/ethernet/ethernet_test_support.h"
#include "tools/ethernet_sim/frame_streamer.h"
#include "tools/ethernet_sim/simulated_ethernet_camera.h"
#include "tools/ethernet_sim/simulated_network.h"
#include "tools/ethernet_sim/synthetic_scene.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace Visorium;
using namespace EthernetSim;
using namespace EthernetTest;

namespace {

constexpr uint32_t kHostAddress = 0x0A4D0001;  // 10.77.0.1

std::string Dotted(uint32_t hostOrder) {
  in_addr address{htonl(hostOrder)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

// Discovery against simulated cameras on the private wire: the manager runs on the
// host side (lmh0 only), the cameras in the device namespace.
class EthernetDiscovery : public PrivateNetworkTest {
 protected:
  void TearDown() override {
    if (mNetwork) {
      Singleton<InputManagerEthernet>::Destroy();
      mCameras.clear();
      mFakeCameras.clear();
    }
    PrivateNetworkTest::TearDown();
  }

  InputManagerEthernet* StartManager() {
    InputManagerEthernet* manager = Singleton<InputManagerEthernet>::Instance();
    manager->SetListener(&mManagerListener);
    return manager;
  }

  SimulatedCameraConfig Config(int index) const {
    SimulatedCameraConfig config;
    char identifier[17];
    std::snprintf(identifier, sizeof(identifier), "SIM-%04d", index);
    config.identifier = identifier;
    config.hardwareAddress[5] = static_cast<uint8_t>(index);
    config.networkNamespace = mNetwork->DeviceNamespace();
    config.announceInterval = 0.1;
    config.statusInterval = 0.1;
    config.pollInterval = 0.005;
    return config;
  }

  cSimulatedEthernetCamera* AddCamera(int index, const FaultPlan& faults = {}) {
    return AddCamera(Config(index), faults);
  }
  cSimulatedEthernetCamera* AddCamera(const SimulatedCameraConfig& config,
                                      const FaultPlan& faults = {}) {
    mCameras.push_back(std::make_unique<cSimulatedEthernetCamera>(config));
    mCameras.back()->SetFaults(faults);
    EXPECT_TRUE(mCameras.back()->Start());
    return mCameras.back().get();
  }

  // Takes the free input at index as a camera would, and starts it.
  cInputEthernet* Attach(InputManagerEthernet* manager, int index, FakeCamera** camera) {
    cInputBase* input = manager->Device(index);
    if (!input) return nullptr;
    mFakeCameras.push_back(std::make_unique<FakeCamera>());
    *camera = mFakeCameras.back().get();
    input->SetListener(*camera);
    input->Start();
    return static_cast<cInputEthernet*>(input);
  }

  static void Command(cInputEthernet* input, uint16_t type) {
    uint8_t packet[8] = {};
    WriteU16(packet, type);
    WriteU32(packet + 4, 1);
    input->Write(packet, sizeof(packet));
  }

  static bool HasAcknowledgement(FakeCamera* camera, uint8_t sequence) {
    for (const auto& datagram : camera->Datagrams())
      if (datagram.size() >= 4 && datagram[2] == 0x28 && datagram[3] == sequence) return true;
    return false;
  }

  FakeManagerListener mManagerListener;
  std::vector<std::unique_ptr<cSimulatedEthernetCamera>> mCameras;
  std::vector<std::unique_ptr<FakeCamera>> mFakeCameras;
};

TEST_F(EthernetDiscovery, OneThenFourCamerasAreAddressedAcknowledgedAndHandedOver) {
  InputManagerEthernet* manager = StartManager();
  ASSERT_TRUE(WaitUntil([&] { return manager->ListenerCount() == 1; }));
  EXPECT_TRUE(manager->HasListener("10.77.0.1"));

  cSimulatedEthernetCamera* first = AddCamera(1);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return mManagerListener.mDevicesChanged == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return first->IsAssigned(); }));
  EXPECT_EQ(Dotted(first->AssignedAddress()), "10.77.0.4") << "the first number of a fresh adapter";
  FakeCamera* camera = nullptr;
  cInputEthernet* input = Attach(manager, 0, &camera);
  ASSERT_NE(input, nullptr) << "handed over free";
  EXPECT_EQ(first->HostPort(), input->LocalPort());
  EXPECT_EQ(input->Path(),
            "Device://10.77.0.4:" + std::to_string(input->LocalPort()) + "/SIM-0001");
  EXPECT_EQ(manager->Device(0), nullptr);
  Command(input, 6);
  ASSERT_TRUE(WaitUntil([&] { return HasAcknowledgement(camera, 2); }));
  ASSERT_EQ(first->Commands().size(), 1u);
  EXPECT_EQ(first->Commands()[0].sequence, 2);

  for (int i = 2; i <= 5; ++i) AddCamera(i);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 5; }));
  EXPECT_TRUE(WaitUntil([&] { return mManagerListener.mDevicesChanged == 5; }));
  std::set<std::string> addresses;
  std::set<int> ports;
  for (const auto& simulated : mCameras) {
    ASSERT_TRUE(WaitUntil([&] { return simulated->IsAssigned(); }));
    addresses.insert(Dotted(simulated->AssignedAddress()));
    ports.insert(simulated->HostPort());
  }
  EXPECT_EQ(addresses, (std::set<std::string>{"10.77.0.4", "10.77.0.5", "10.77.0.6", "10.77.0.7",
                                              "10.77.0.8"}));
  ASSERT_EQ(ports.size(), 5u);
  EXPECT_EQ(*ports.rbegin() - *ports.begin(), 4) << "consecutive local ports";

  std::vector<cInputEthernet*> inputs{input};
  for (int i = 1; i < 5; ++i) {
    SCOPED_TRACE(i);
    FakeCamera* other = nullptr;
    cInputEthernet* otherInput = Attach(manager, i, &other);
    ASSERT_NE(otherInput, nullptr);
    inputs.push_back(otherInput);
    Command(otherInput, 6);
    Command(otherInput, 7);
    ASSERT_TRUE(WaitUntil([&] { return HasAcknowledgement(other, 3); }));
  }
  // A device sees a command twice only when the host resent it (an acknowledgement
  // later than the resend interval, which a busy machine can cause).
  int duplicates = 0, resends = 0;
  for (const auto& simulated : mCameras) duplicates += simulated->DuplicatesSeen();
  for (cInputEthernet* each : inputs) resends += each->ResendTotal();
  EXPECT_LE(duplicates, resends);
}

TEST_F(EthernetDiscovery, AssignmentRepeatsUntilTheDeviceConfirms) {
  InputManagerEthernet* manager = StartManager();
  cSimulatedEthernetCamera* device = AddCamera(1, {.ignoreAssignments = 3});
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 1; }));
  EXPECT_GE(device->AssignmentsSeen(), 4);
  // Announcements kept coming while the input was pending; none made a second input.
  cInputBase* input = manager->Device(0);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(cPortAuthority::Instance()->NextPort(),
            static_cast<cInputEthernet*>(input)->LocalPort() + 1);
}

TEST_F(EthernetDiscovery, SilentDeviceIsDisconnectedAndReportedRemovedAndFoundAgainWhenBack) {
  InputManagerEthernet* manager = StartManager();
  SimulatedCameraConfig config = Config(1);
  config.rejoinAfter = 1.0;  // below the host's silence time: back after a loss
  cSimulatedEthernetCamera* device = AddCamera(config);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 1; }));
  FakeCamera* camera = nullptr;
  ASSERT_NE(Attach(manager, 0, &camera), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return camera->Count() >= 3; })) << "status reports arrive";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(camera->mDisconnected, 0) << "a talking device stays";
  device->SetSilent(true);
  ASSERT_TRUE(WaitUntil([&] { return camera->mDisconnected == 1; }, 3.0));
  // The manager hears of the loss after the camera does, on the input's thread.
  EXPECT_TRUE(WaitUntil([&] { return mManagerListener.mDevicesRemoved >= 1; }));
  EXPECT_EQ(mManagerListener.mDevicesRemoved, 1);
  EXPECT_EQ(manager->Device(0), nullptr) << "a lost input is never handed out again";
  const int lostPort = device->HostPort();
  // The device comes back: it announces itself again and gets a new input.
  device->SetSilent(false);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 2; }))
      << "the device was not found again";
  ASSERT_TRUE(WaitUntil([&] { return device->IsAssigned() && device->HostPort() != lostPort; }));
  FakeCamera* again = nullptr;
  ASSERT_NE(Attach(manager, 1, &again), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return again->Count() >= 3; }))
      << "status reports reach the new input";
}

// The host, not the device, went quiet (a stalled machine): the device never noticed it
// was let go and goes on talking to its old input. The host asks again until it is back;
// a device still served answers too but keeps its one input.
TEST_F(EthernetDiscovery, DeviceLostWithoutKnowingItIsFoundAgainAndOthersKeepTheirInputs) {
  InputManagerEthernet* manager = StartManager();
  SimulatedCameraConfig config = Config(1);
  config.rejoinAfter = 1000.0;  // it never announces itself again on its own
  cSimulatedEthernetCamera* device = AddCamera(config);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 1; }));
  FakeCamera* camera = nullptr;
  ASSERT_NE(Attach(manager, 0, &camera), nullptr);
  cSimulatedEthernetCamera* other = AddCamera(2);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 2; }));
  FakeCamera* otherCamera = nullptr;
  ASSERT_NE(Attach(manager, 1, &otherCamera), nullptr);
  const int otherPort = other->HostPort();
  // It talked to its input before the host lost it: lost by the silence time, not by the
  // longer wait for a first datagram.
  ASSERT_TRUE(WaitUntil([&] { return camera->Count() >= 1; })) << "status reports arrive";

  device->SetSilent(true);
  ASSERT_TRUE(WaitUntil([&] { return camera->mDisconnected == 1; }, 3.0));
  const int lostPort = device->HostPort();
  device->SetSilent(false);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 3; }))
      << "the device was not found again";
  ASSERT_TRUE(WaitUntil([&] { return device->IsAssigned() && device->HostPort() != lostPort; }));
  FakeCamera* again = nullptr;
  cInputEthernet* found = Attach(manager, 2, &again);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return again->Count() >= 3; }))
      << "status reports reach the new input";

  EXPECT_EQ(other->HostPort(), otherPort) << "a served device was given a new input";
  EXPECT_EQ(otherCamera->mDisconnected, 0);
  // Once every lost device is back, the host stops asking, also when the camera closes
  // the new input (as at shutdown).
  found->Close();
  const int assignments = other->AssignmentsSeen() + device->AssignmentsSeen();
  const int count = manager->DeviceCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(manager->DeviceCount(), count);
  EXPECT_EQ(other->AssignmentsSeen() + device->AssignmentsSeen(), assignments);
}

// The host lost a device that did not notice (a stalled machine) and found it again at
// a new address: the device's frames reach its new input, which hears only that address.
TEST_F(EthernetDiscovery, DeviceFoundAgainAtANewAddressStreamsToItsNewInput) {
  InputManagerEthernet* manager = StartManager();
  SimulatedCameraConfig config = Config(1);
  config.rejoinAfter = 1000.0;  // it never announces itself again on its own
  cSimulatedEthernetCamera* device = AddCamera(config);
  const cSyntheticScene scene = cSyntheticScene::Default();
  cFrameStreamer::Config streaming;
  streaming.scene = &scene;
  streaming.view = SimulatedView::OnRing(0, 1);
  streaming.clock.epoch = SyncClock::Now();
  streaming.hostAddress = cSimulatedNetwork::kHostAddress;
  streaming.networkNamespace = mNetwork->DeviceNamespace();
  cFrameStreamer frames(device, streaming);
  frames.Start();
  auto command = [&](uint16_t type, uint32_t value) {
    uint8_t packet[8] = {};
    WriteU16(packet, type);
    WriteU32(packet + 4, value);
    frames.OnCommand(packet, sizeof(packet));
  };
  float rate = 100.0f;
  uint32_t rateBits;
  std::memcpy(&rateBits, &rate, sizeof(rateBits));
  command(10, rateBits);
  command(17, 0x1005);  // object frames
  auto objectFrames = [](FakeCamera* camera) {
    int count = 0;
    for (const auto& datagram : camera->Datagrams())
      if (datagram.size() >= 2 && ReadU16(datagram.data()) == 0x1005) ++count;
    return count;
  };

  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 1; }));
  FakeCamera* camera = nullptr;
  ASSERT_NE(Attach(manager, 0, &camera), nullptr);
  const uint32_t firstAddress = device->AssignedAddress();
  command(6, 1);
  ASSERT_TRUE(WaitUntil([&] { return objectFrames(camera) >= 3; })) << "frames reach the first input";

  // Stopped (its frames would keep it heard) and silent: the host lets it go and asks
  // for it again.
  command(6, 0);
  device->SetSilent(true);
  ASSERT_TRUE(WaitUntil([&] { return camera->mDisconnected == 1; }, 3.0));
  const int lostPort = device->HostPort();
  device->SetSilent(false);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 2; })) << "the device was not found again";
  ASSERT_TRUE(WaitUntil([&] { return device->IsAssigned() && device->HostPort() != lostPort; }));
  ASSERT_NE(device->AssignedAddress(), firstAddress) << "the case needs a new address";
  FakeCamera* again = nullptr;
  ASSERT_NE(Attach(manager, 1, &again), nullptr);
  command(6, 1);
  EXPECT_TRUE(WaitUntil([&] { return objectFrames(again) >= 3; })) << "frames reach the new input";
  frames.Stop();
}

// A lost device is asked until it answers, not while its new address is being assigned:
// asked before its confirmation is handled, it would answer after it and be moved on to
// a further input, leaving the one it confirmed silent.
TEST_F(EthernetDiscovery, LostDeviceIsNotAskedAgainWhileItsNewAddressIsAssigned) {
  InputManagerEthernet* manager = StartManager();
  SimulatedCameraConfig config = Config(1);
  config.rejoinAfter = 1000.0;  // it answers requests but never announces itself on its own
  cSimulatedEthernetCamera* device = AddCamera(config);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 1; }));
  FakeCamera* camera = nullptr;
  ASSERT_NE(Attach(manager, 0, &camera), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return camera->Count() >= 1; })) << "status reports arrive";
  device->SetSilent(true);
  ASSERT_TRUE(WaitUntil([&] { return camera->mDisconnected == 1; }, 3.0));
  const int lostPort = device->HostPort();
  const int assignments = device->AssignmentsSeen();

  // Back, but it misses its first assignments: its new input stays pending for several
  // request intervals.
  device->SetFaults({.ignoreAssignments = 4});
  ASSERT_TRUE(WaitUntil([&] { return device->AssignmentsSeen() > assignments; }));
  // Requests sent before the first assignment reached the device before it.
  const int requests = device->RequestsSeen();
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 2; }))
      << "the device was not found again";
  EXPECT_GE(device->AssignmentsSeen(), assignments + 5);
  EXPECT_EQ(device->RequestsSeen(), requests) << "asked again while its address was being assigned";
  ASSERT_TRUE(WaitUntil([&] { return device->IsAssigned() && device->HostPort() != lostPort; }));
  FakeCamera* again = nullptr;
  ASSERT_NE(Attach(manager, 1, &again), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return again->Count() >= 3; }))
      << "status reports reach the new input";
  EXPECT_EQ(manager->DeviceCount(), 2);
}

// Lost, late and doubled datagrams in both directions: every command is taken once and
// in order.
TEST_F(EthernetDiscovery, LostLateAndDoubledDatagramsAreRecovered) {
  EthernetSettings settings = FastSettings();
  settings.silenceTimeout = 5.0;  // the device only speaks when spoken to here
  SetEthernetSettings(settings);
  InputManagerEthernet* manager = StartManager();
  SimulatedCameraConfig config = Config(1);
  config.statusInterval = 1000.0;
  cSimulatedEthernetCamera* device = AddCamera(config);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 1; }));
  FakeCamera* camera = nullptr;
  cInputEthernet* input = Attach(manager, 0, &camera);
  ASSERT_NE(input, nullptr);

  struct Step {
    const char* name;
    FaultPlan faults;
  };
  const Step steps[] = {
      {"command lost on the way", {.dropIncomingCommands = 1}},
      {"acknowledgement lost", {.dropOutgoing = 1}},
      {"acknowledgement doubled", {.duplicateOutgoing = 1}},
      {"acknowledgement later than the resend", {.delayMilliseconds = 300}},
      {"nothing wrong", {}},
  };
  uint8_t sequence = 2;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    device->SetFaults(step.faults);
    Command(input, static_cast<uint16_t>(10 + sequence));
    ASSERT_TRUE(WaitUntil([&] { return HasAcknowledgement(camera, sequence); }, 3.0));
    ++sequence;
  }
  const std::vector<ReceivedCommand> commands = device->Commands();
  ASSERT_EQ(commands.size(), 5u) << "each command taken once";
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(commands[i].sequence, 2 + i);
    EXPECT_EQ(commands[i].type, 12 + i);
  }
  EXPECT_GE(input->ResendTotal(), 3) << "lost command, lost and late acknowledgement";
  EXPECT_GE(device->DuplicatesSeen(), 2);
}

TEST_F(EthernetDiscovery, ConfirmedDeviceThatAnnouncesAgainGetsANewInput) {
  InputManagerEthernet* manager = StartManager();
  cSimulatedEthernetCamera* device = AddCamera(1);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 1; }));
  const int firstPort = device->HostPort();
  device->Stop();
  cSimulatedEthernetCamera* again = AddCamera(1);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return again->IsAssigned(); }));
  EXPECT_EQ(Dotted(again->AssignedAddress()), "10.77.0.5");
  EXPECT_EQ(again->HostPort(), firstPort + 1);
}

// A raw socket in the device namespace, for datagrams no well-behaved device sends.
class DeviceSideSocket {
 public:
  explicit DeviceSideSocket(int deviceNamespace) {
    std::thread maker([&] {
      if (setns(deviceNamespace, CLONE_NEWNET) != 0) return;
      mSocket.Create(SOCK_DGRAM, IPPROTO_UDP);
      mSocket.SetOption(SOL_SOCKET, SO_REUSEADDR, 1);
      mSocket.SetOption(SOL_SOCKET, SO_BROADCAST, 1);
      mSocket.Bind(MakeAddress(0u, kDiscoveryPort));
    });
    maker.join();
  }
  void ToHost(const uint8_t* data, int length) {
    mSocket.SendTo(data, length, MakeAddress(kHostAddress, kDiscoveryPort));
  }
  void Broadcast(const uint8_t* data, int length) {
    mSocket.SendTo(data, length, MakeAddress("10.77.0.255", kDiscoveryPort));
  }
  // The next host datagram whose first word and kind match, within the wait.
  std::vector<uint8_t> Next(uint16_t word, uint32_t kind, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint8_t buffer[2048];
    while (std::chrono::steady_clock::now() < end) {
      sockaddr_in from{};
      const int received = mSocket.ReceiveFrom(buffer, sizeof(buffer), from, 0.02);
      if (received >= 8 && ReadU16(buffer) == word && ReadU32(buffer + 4) == kind &&
          HostOrder(from) == kHostAddress)
        return {buffer, buffer + received};
    }
    return {};
  }

 private:
  cSocket mSocket;
};

TEST_F(EthernetDiscovery, MalformedDatagramsCreateNothing) {
  DeviceSideSocket device(mNetwork->DeviceNamespace());
  InputManagerEthernet* manager = StartManager();
  ASSERT_FALSE(device.Next(23, kKindAnnouncement, 3.0).empty()) << "the discovery request";
  const int portBefore = cPortAuthority::Instance()->NextPort();

  uint8_t id[16] = {'B', 'A', 'D'};
  const uint8_t hardware[6] = {2, 0, 0, 0, 0, 0x42};
  uint8_t announcement[48];
  BuildAnnouncement(announcement, id, 11, 0, 0, hardware);
  uint8_t wrongMagic[48];
  std::memcpy(wrongMagic, announcement, 48);
  wrongMagic[0] = 5;
  uint8_t unknownKind[48];
  std::memcpy(unknownKind, announcement, 48);
  unknownKind[4] = 9;
  uint8_t strangerConfirmation[48];
  uint8_t strangerId[16] = {'N', 'O', 'B', 'O', 'D', 'Y'};
  BuildConfirmation(strangerConfirmation, strangerId);

  device.ToHost(announcement, 41);  // cut inside the hardware address
  device.Broadcast(announcement, 30);
  device.ToHost(wrongMagic, 48);
  device.Broadcast(unknownKind, 48);
  device.ToHost(strangerConfirmation, 48);
  EXPECT_TRUE(device.Next(4, kKindAssignment, 0.4).empty()) << "nobody was assigned";
  EXPECT_EQ(cPortAuthority::Instance()->NextPort(), portBefore + 1) << "no input was made";

  device.Broadcast(announcement, 48);
  const std::vector<uint8_t> assignment = device.Next(4, kKindAssignment, 2.0);
  ASSERT_EQ(assignment.size(), 48u);
  EXPECT_EQ(ReadAddress(assignment.data() + 8), 0x0A4D0004u);
  EXPECT_EQ(0, std::memcmp(assignment.data() + 12, id, 16));
  EXPECT_EQ(ReadU32(assignment.data() + 32), static_cast<uint32_t>(portBefore + 2));
  EXPECT_EQ(ReadAddress(assignment.data() + 42), 0xFFFFFF00u);

  device.ToHost(strangerConfirmation, 48);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(manager->DeviceCount(), 0) << "a confirmation for another identifier";
  uint8_t confirmation[48];
  BuildConfirmation(confirmation, id);
  device.ToHost(confirmation, 48);
  ASSERT_TRUE(WaitUntil([&] { return manager->DeviceCount() == 1; }));
}

// The counting itself is the notice counter's (its own tests step a clock); here a
// device that keeps sending its notice gets the reply on the wire. However late the
// listener handles them, no reply can come before the record and three counted notices.
TEST_F(EthernetDiscovery, DeviceThatKeepsSendingANoticeIsAnswered) {
  DeviceSideSocket device(mNetwork->DeviceNamespace());
  StartManager();
  ASSERT_FALSE(device.Next(23, kKindAnnouncement, 3.0).empty());
  uint8_t id[16] = {'N', 'O', 'T', 'E'};
  uint8_t notice[48];
  BuildNotice(notice, id);
  std::vector<uint8_t> reply;
  int sent = 0;
  // Every 0.1 s, twice the shortened minimum gap.
  for (; sent < 300 && reply.empty(); ++sent) {
    device.Broadcast(notice, 48);
    reply = device.Next(23, kKindNoticeReply, 0.1);
  }
  ASSERT_EQ(reply.size(), 48u) << sent << " notices sent";
  EXPECT_EQ(0, std::memcmp(reply.data() + 8, id, 16));
  EXPECT_GE(sent, 4);
}

TEST_F(EthernetDiscovery, ListenersFollowTheAdaptersAddresses) {
  InputManagerEthernet* manager = StartManager();
  ASSERT_TRUE(WaitUntil([&] { return manager->ListenerCount() == 1; }));
  manager->AddAdapter("0.0.0.0", "0.0.0.0");
  manager->AddAdapter("127.0.0.1", "255.0.0.0");
  manager->AddAdapter("10.77.0.1", "255.255.255.0");
  EXPECT_EQ(manager->ListenerCount(), 1) << "no listener for 0.0.0.0, loopback or a known address";
  ASSERT_TRUE(mNetwork->Run(
      {"ip", "addr", "del", "10.77.0.1/24", "dev", cSimulatedNetwork::kHostInterface}));
  ASSERT_TRUE(WaitUntil([&] { return manager->ListenerCount() == 0; }));
  ASSERT_TRUE(mNetwork->Run(
      {"ip", "addr", "add", "10.77.0.1/24", "dev", cSimulatedNetwork::kHostInterface}));
  ASSERT_TRUE(WaitUntil([&] { return manager->HasListener("10.77.0.1"); }));
}

TEST_F(EthernetDiscovery, ExhaustedPoolIgnoresTheAnnouncement) {
  cEthernetAdapterListener listener("10.77.0.1", "255.255.255.0", nullptr);
  DeviceAnnouncement announcement;
  uint8_t id[16] = {'F', 'U', 'L', 'L'};
  const uint8_t hardware[6] = {2, 0, 0, 0, 0, 0x11};
  BuildAnnouncement(announcement.bytes, id, 11, 0, 0, hardware);
  std::vector<std::unique_ptr<cInputEthernet>> inputs;
  for (int i = 0; i < 251; ++i) {
    inputs.emplace_back(listener.CreateInput(announcement));
    ASSERT_NE(inputs.back(), nullptr) << i;
  }
  EXPECT_EQ(HostOrder(inputs.front()->CameraAddress()) & 0xFF, 4u);
  EXPECT_EQ(HostOrder(inputs.back()->CameraAddress()) & 0xFF, 254u);
  const int portBefore = cPortAuthority::Instance()->NextPort();
  EXPECT_EQ(listener.CreateInput(announcement), nullptr) << "never the subnet's address .0";
  EXPECT_EQ(cPortAuthority::Instance()->NextPort(), portBefore + 1);
}

}  // namespace
