// Commands and the command thread: bring-up, reply matching, time-outs, failures,
// command lifetime and a clean stop.
#include "camera/tests/core/camera_test_support.h"

#include "camera/core/camera_manager_hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace Visorium {
namespace {

using namespace Testing;

// Checks how the camera queues, runs, completes and releases commands, using a fake input that
// records writes. A test queues commands or attaches the input, waits until the request bytes are
// written, then hands a reply to PacketReceived and waits for the command or the camera state to
// change. Commands are reference counted: a test that looks at one after queueing it must call
// AddRef first and Release at the end. This counter rises and falls with each probe command and
// must be back at zero once the fixture's camera is gone.
std::atomic<int> gLiveCommands{0};

// Counts live instances; optionally throws or waits at a gate while executing.
class ProbeCommand : public cCameraCommand {
 public:
  // kGate needs a non-null gate that lives until the command has finished.
  enum class Mode { kPlain, kThrowText, kThrowException, kGate };
  explicit ProbeCommand(Mode mode = Mode::kPlain, std::atomic<bool>* gate = nullptr)
      : mMode(mode), mGate(gate) {
    ++gLiveCommands;
  }
  // Pairs with the increment in the constructor: a leaked command leaves the count above zero, one
  // destroyed twice pushes it below.
  ~ProbeCommand() override { --gLiveCommands; }
  void Execute() override {
    ++mExecutions;
    switch (mMode) {
      // Throws a plain character pointer, which a handler for std::exception does not catch; the
      // next mode covers that other kind.
      case Mode::kThrowText: throw "Unable to locate firmware file: x.bin";
      case Mode::kThrowException: throw std::runtime_error("device refused the settings");
      // Keeps the command thread inside Execute until the test opens the gate, so commands queued
      // meanwhile pile up.
      case Mode::kGate:
        while (!mGate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
      case Mode::kPlain: break;
    }
  }
  std::atomic<int> mExecutions{0};

 private:
  Mode mMode;
  std::atomic<bool>* mGate;
};

// A non-blocking command waiting for a reply of one class.
class PendingProbe : public ProbeCommand {
 public:
  explicit PendingProbe(int replyType) : mReplyType(replyType) {}
  int ReplyType() override { return mReplyType; }
  void HandleReply(const uint8_t*, int length) override { mReplyLength = length; }
  // Stays at -1 unless HandleReply runs, which tells a command completed without its reply from
  // one that received it.
  std::atomic<int> mReplyLength{-1};

 private:
  int mReplyType;
};

class CountingHooks : public cCameraManagerHooks {
 public:
  // Registers itself as the process-wide hooks, so only one instance should exist at a time; the
  // destructor clears the registration.
  CountingHooks() { SetCameraManagerHooks(this); }
  ~CountingHooks() override { SetCameraManagerHooks(nullptr); }
  void ReleaseIfUnused(Camera*) override { ++mReleased; }
  std::atomic<int> mReleased{0};
};

// The check value follows two zero bytes, high byte first: 0x1234 is sent as 0, 0, 0x12, 0x34, and
// then the state byte.
Bytes StatusReply(uint16_t check, uint8_t fpgaState) {
  return MakeReply(0x20, {0, 0, static_cast<uint8_t>(check >> 8), static_cast<uint8_t>(check), fpgaState});
}

// Cut to 16 bits because the status reply has room for two bytes only.
uint16_t EmbeddedImageCheck(Camera& camera) {
  return static_cast<uint16_t>(camera.Checksum(Camera::EmbeddedImage(), Camera::kEmbeddedImageSize));
}

// Plays the part of the input: the reply is handled on the calling thread, while commands run on
// the camera's own.
void Deliver(Camera& camera, const Bytes& reply) {
  camera.PacketReceived(reply.data(), static_cast<int>(reply.size()));
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { camera = std::make_unique<TestCamera>(); }
  void TearDown() override {
    // The camera goes first, while the input and hooks it uses still exist, and before the count
    // is read, since it may still hold commands.
    camera.reset();
    EXPECT_EQ(gLiveCommands, 0) << "commands leaked or destroyed twice";
  }
  std::unique_ptr<TestCamera> camera;
  FakeInput input;
  CountingHooks hooks;
};

TEST_F(CommandTest, BringUpWithACurrentImageEndsInitialised) {
  camera->AttachInput(&input);
  // The reply may only be delivered once the request is out, because a reply with no pending
  // command is ignored.
  ASSERT_TRUE(WaitFor([&] { return input.Wrote({0x17, 0x01}); }));
  EXPECT_EQ(input.mStarts, 1);
  EXPECT_FALSE(input.mDefer);
  // The serial bytes 0x00, 0x01, 0x00 make 256, the number expected in the name.
  Deliver(*camera, MakeReply(0x40, {3, 0, 0x00, 0x01, 0x00, 6, 0}));
  ASSERT_TRUE(WaitFor([&] { return input.Wrote({0x1D}); }));
  EXPECT_EQ(camera->Name(), "Camera #256");
  Deliver(*camera, StatusReply(EmbeddedImageCheck(*camera), 2));
  // State 6 is reached only after bring-up; the tests below expect 7 after a disconnection.
  ASSERT_TRUE(WaitFor([&] { return camera->State() == 6; }));
  EXPECT_TRUE(camera->FPGAProgrammed());
  EXPECT_FALSE(input.Wrote({0x1B}));  // no image upload
}

TEST_F(CommandTest, BringUpWithAnOldImageUploadsIt) {
  camera->AttachInput(&input);
  ASSERT_TRUE(WaitFor([&] { return input.Wrote({0x17, 0x01}); }));
  Deliver(*camera, MakeReply(0x40, {3, 0, 0, 0, 9, 6, 0}));
  ASSERT_TRUE(WaitFor([&] { return input.Wrote({0x1D}); }));
  // Flipping the lowest bit gives a check value sure to differ from the embedded image's, so the
  // camera has to upload.
  Deliver(*camera, StatusReply(EmbeddedImageCheck(*camera) ^ 1, 0));
  ASSERT_TRUE(WaitFor([&] { return camera->State() == 6; }));
  std::vector<Bytes> writes = input.Writes();
  int chunks = 0;
  size_t imageBytes = 0;
  for (const Bytes& w : writes) {
    if (w[0] == 0x1C) {
      ++chunks;
      // A chunk is its code, a length byte and the data, hence two bytes more than the length
      // says.
      EXPECT_EQ(w.size(), static_cast<size_t>(w[1]) + 2);
      imageBytes += w[1];
    }
  }
  EXPECT_EQ(chunks, (Camera::kEmbeddedImageSize + 254) / 255);
  EXPECT_EQ(imageBytes, static_cast<size_t>(Camera::kEmbeddedImageSize));
  EXPECT_TRUE(input.Wrote({0x19, 5, 16, 0x10, 0x00}));
  EXPECT_TRUE(input.Wrote({0x20}));
}

TEST_F(CommandTest, UnansweredRequestDisconnectsAndDropsTheQueue) {
  camera->SetBlockingPollLimit(30);
  camera->AttachInput(&input);
  // Queued behind the configuration request that never gets its reply, so it must be dropped
  // rather than sent.
  camera->SetIntensity(5);
  ASSERT_TRUE(WaitFor([&] { return camera->State() == 7; }));
  // The state changes before the manager is told, on the command thread.
  ASSERT_TRUE(WaitFor([&] { return hooks.mReleased.load() >= 1; }));
  ASSERT_TRUE(WaitFor([&] { return camera->IsCommandQueueEmpty(); }));
  // The wait above is satisfied by one notice or more; the pause gives a second one time to appear
  // before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(hooks.mReleased.load(), 1);
  EXPECT_FALSE(input.Wrote({0x19, 4, 15, 0, 5}));  // the intensity never went out
}

TEST_F(CommandTest, ReplyOfAnotherClassCompletesEarlierPendingCommands) {
  camera->BindInputForTest(&input);
  auto* a = new PendingProbe(0x40);
  auto* b = new cCommand_RegRead(9);
  // Taken before queueing, because the camera may release the command as soon as it has finished
  // with it.
  a->AddRef();
  b->AddRef();
  camera->QueueCommand(a);
  camera->QueueCommand(b);
  // Commands run in order, so once the second request is written the first is pending too.
  ASSERT_TRUE(WaitFor([&] { return input.Wrote({0x1F, 9}); }));
  Deliver(*camera, MakeReply(0x20, {0, 0, 0x12, 0x34}));
  ASSERT_TRUE(WaitFor([&] { return b->IsDone(); }));
  // The 0x20 reply belongs to the register read. The earlier command, waiting for 0x40, is
  // completed on the way without its handler running, so its length stays -1.
  EXPECT_TRUE(a->IsDone());
  EXPECT_EQ(a->mReplyLength, -1);
  EXPECT_EQ(b->Value(), 0x1234);
  a->Release();
  b->Release();
}

TEST_F(CommandTest, ReplyWithNoPendingCommandIsIgnored) {
  Deliver(*camera, MakeReply(0x20, {0, 0, 1, 2}));
  // Packets too short to be a full reply must be passed over as well, leaving the state at 0.
  Deliver(*camera, {0x00});
  Deliver(*camera, {0x00, 0x00, 1});
  EXPECT_EQ(camera->State(), 0);
}

TEST_F(CommandTest, ShortReplyIsDroppedAndCompletesWithoutAValue) {
  camera->BindInputForTest(&input);
  auto* read = new cCommand_RegRead(9);
  read->AddRef();
  camera->QueueCommand(read);
  ASSERT_TRUE(WaitFor([&] { return input.Wrote({0x1F, 9}); }));
  // One byte short of the reply in the test above, so it cannot hold the two-byte value. The
  // command still completes, keeping -1, and the fault goes to the status text.
  Deliver(*camera, MakeReply(0x20, {0, 0x12}));
  ASSERT_TRUE(WaitFor([&] { return read->IsDone(); }));
  EXPECT_EQ(read->Value(), -1);
  EXPECT_TRUE(HasStatus(*camera, "Invalid Packet Received"));
  read->Release();
}

TEST_F(CommandTest, ReadRegisterReturnsTheRepliedValue) {
  // The read gives up after 200 ms: the device answers as the request is written.
  input.mAnswer = [&](const Bytes& packet) {
    // Answers only the request for register 0x33, with the value split high byte first.
    if (packet == Bytes{0x1F, 0x33}) Deliver(*camera, MakeReply(0x20, {0, 0, 0xBE, 0xEF}));
  };
  camera->BindInputForTest(&input);
  EXPECT_EQ(camera->ReadRegister(0x33), 0xBEEF);
}

TEST_F(CommandTest, ReadRegisterWithoutAnswerReturnsZero) {
  camera->BindInputForTest(&input);
  // The time-out gives 0, whereas the read command itself keeps -1 when it has no value.
  EXPECT_EQ(camera->ReadRegister(0x33), 0);
}

TEST_F(CommandTest, CommandsWithoutAnInputRunAtOnce) {
  auto* probe = new ProbeCommand();
  probe->AddRef();
  // With an input, these two would wait for replies; without one they must not hold up the probe
  // behind them.
  camera->QueueCommand(new cCommand_ReadConfigData());
  camera->QueueCommand(new cCommand_ReadCameraStatus());
  camera->QueueCommand(probe);
  EXPECT_TRUE(WaitFor([&] { return probe->mExecutions == 1; }, 1000));
  probe->Release();
}

TEST_F(CommandTest, ErrorsEndOnlyTheirCommand) {
  auto* text = new ProbeCommand(ProbeCommand::Mode::kThrowText);
  auto* exception = new ProbeCommand(ProbeCommand::Mode::kThrowException);
  auto* after = new ProbeCommand();
  for (ProbeCommand* c : {text, exception, after}) {
    c->AddRef();
    camera->QueueCommand(c);
  }
  // Waiting for the last command is enough: the queue runs in order, so the two that throw have
  // ended by then, and the thread outlived both.
  ASSERT_TRUE(WaitFor([&] { return after->mExecutions == 1; }));
  EXPECT_TRUE(text->Failed());
  EXPECT_TRUE(text->IsDone());
  EXPECT_TRUE(exception->Failed());
  EXPECT_FALSE(after->Failed());
  EXPECT_TRUE(HasStatus(*camera, "device refused the settings"));
  for (ProbeCommand* c : {text, exception, after}) c->Release();
}

TEST_F(CommandTest, ExecutedCommandsAreReleased) {
  // No extra reference is taken, so the camera's release is the one that must destroy each
  // command.
  for (int i = 0; i < 5; ++i) camera->QueueCommand(new ProbeCommand());
  EXPECT_TRUE(WaitFor([&] { return gLiveCommands == 0; }));
}

TEST_F(CommandTest, LargeQueueIsReportedAboveFifty) {
  for (int queued : {50, 51}) {
    SCOPED_TRACE(queued);
    // A new camera for each round keeps the status text of one round out of the next.
    auto fresh = std::make_unique<Camera>();
    std::atomic<bool> gate{false};
    fresh->QueueCommand(new ProbeCommand(ProbeCommand::Mode::kGate, &gate));
    // An empty queue here means the gate command has been taken off and is holding the thread, so
    // the loop below queues exactly 50 or 51.
    ASSERT_TRUE(WaitFor([&] { return fresh->IsCommandQueueEmpty(); }));
    for (int i = 0; i < queued; ++i) fresh->QueueCommand(new ProbeCommand());
    gate = true;
    ASSERT_TRUE(WaitFor([&] { return fresh->IsCommandQueueEmpty(); }));
    // The limit is exclusive: 50 waiting commands give no report, 51 do.
    EXPECT_EQ(HasStatus(*fresh, "Large Camera Command Queue"), queued > 50);
  }
}

// Applies a setting by queueing it while initialising, as settings arriving from other
// threads during the bring-up do.
class QueueingDuringInitCamera : public TestCamera {
 public:
  // Stops the thread while this class is still whole; in the base destructor, the override below
  // would no longer be reached.
  ~QueueingDuringInitCamera() override { StopCommandThread(); }
  void SetStateInitializingSettings() override {
    Camera::SetStateInitializingSettings();
    // Queued from inside the running initialisation, so both settings land behind it and must go
    // out before it counts as complete.
    SetIntensity(9);
    SetFrameRate(30);
  }
};

TEST_F(CommandTest, InitialisationCompletesAfterTheSettingsQueuedBehindIt) {
  auto init = std::make_unique<QueueingDuringInitCamera>();
  init->SetBlockingPollLimit(50);
  init->BindInputForTest(&input);
  init->QueueCommand(new cCommand_InitializeCamera());
  ASSERT_TRUE(WaitFor([&] { return init->State() == 6; }));
  EXPECT_TRUE(input.Wrote({0x19, 4, 15, 0, 9}));
  EXPECT_TRUE(input.Wrote({0x19, 0x20, 16, 0, 50}));
  // Gives a late time-out the chance to turn state 6 into 7 or to notify the hooks; neither may
  // happen.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(init->State(), 6);
  EXPECT_EQ(hooks.mReleased, 0);
}

class FailingInitCamera : public TestCamera {
 public:
  ~FailingInitCamera() override { StopCommandThread(); }
  void SetStateInitializingSettings() override {
    Camera::SetStateInitializingSettings();
    // Thrown after the base step has run. Initialisation must still end in state 6, with the text
    // kept as a status.
    throw "Stereo mode not supported";
  }
};

TEST_F(CommandTest, FailedInitialisationStillCompletesAndShowsTheText) {
  auto failing = std::make_unique<FailingInitCamera>();
  failing->BindInputForTest(&input);
  failing->QueueCommand(new cCommand_InitializeCamera());
  ASSERT_TRUE(WaitFor([&] { return failing->State() == 6; }));
  EXPECT_TRUE(HasStatus(*failing, "Stereo mode not supported"));
}

TEST_F(CommandTest, ReplyHandlersReadOnlyWhatTheReplyHolds) {
  struct Case {
    const char* name;
    int revision;
    int wanted;
    int bodyLength;
    bool copied;
    int length;
  };
  // A body is 4 leading bytes plus data. At revision 22, the full reply yields 128 bytes though 16
  // were asked for; 100 data bytes would cover the 16 but not the 128, so nothing is copied and
  // the length stays 16.
  const Case cases[] = {
      {"full chunk", 6, 16, 4 + 16, true, 16},
      {"one byte short", 6, 16, 4 + 15, false, 16},
      {"revision 22 takes 128", 22, 16, 4 + 128, true, 128},
      {"revision 22 short", 22, 16, 4 + 100, false, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = std::make_unique<TestCamera>();
    // The revision is the byte at index 6, after the reply code.
    Bytes config = {0x40, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.revision), 0};
    fresh->ParseConfigData(config.data(), static_cast<int>(config.size()));
    cCommand_StorageReadChunk chunk(3, c.wanted);
    chunk.SetCamera(fresh.get());
    Bytes body(c.bodyLength);
    // Each byte holds its own index, so a copy that starts right after the 4 leading bytes begins
    // with 4, while an untouched buffer begins with 0.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
    chunk.HandleReply(body.data(), c.bodyLength);
    EXPECT_TRUE(chunk.IsDone());
    EXPECT_EQ(chunk.Length(), c.length);
    EXPECT_EQ(chunk.Data()[0], c.copied ? 4 : 0);
  }
  auto fresh = std::make_unique<TestCamera>();
  cCommand_RegRead read(7);
  read.SetCamera(fresh.get());
  // Only one byte follows the three leading ones, where both handlers need two: the read keeps -1
  // and the check value stays 0, yet the status command completes.
  const uint8_t body[] = {0x20, 0, 0, 0xAB};
  read.HandleReply(body, 4);
  EXPECT_EQ(read.Value(), -1);
  cCommand_ReadCameraStatus status;
  status.SetCamera(fresh.get());
  status.HandleReply(body, 4);
  EXPECT_EQ(fresh->FPGACheckValue(), 0);
  EXPECT_TRUE(status.IsDone());
}

TEST_F(CommandTest, InitialisationOfADisconnectedCameraDoesNotMarkItInitialised) {
  camera->SetBlockingPollLimit(30);
  camera->BindInputForTest(&input);
  // Disconnects before the initialisation is queued, so running it afterwards must not lift the
  // state from 7 to 6.
  camera->InputDisconnected();
  camera->QueueCommand(new cCommand_InitializeCamera());
  camera->QueueCommand(new cCommand_ReadConfigData());  // never answered
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(camera->State(), 7);
  auto start = std::chrono::steady_clock::now();
  camera->StopCommandThread();
  // The unanswered command must not hold up the stop.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(CommandTest, ReinitialisationRequestFollowsTheAutoOption) {
  struct Case {
    bool autoReinitialize;
    int resets;
  };
  for (Case c : {Case{false, 0}, Case{true, 1}}) {
    SCOPED_TRACE(c.autoReinitialize);
    auto fresh = std::make_unique<TestCamera>();
    FakeInput pipe;
    fresh->BindInputForTest(&pipe);
    fresh->SetAutoReinitialize(c.autoReinitialize);
    fresh->HostControllerError();
    fresh->QueueCommand(new ProbeCommand());
    // The request is cleared whether or not the option is set; the counts below show that only the
    // option leads to an abort and a reset.
    ASSERT_TRUE(WaitFor([&] { return !fresh->ReinitializeRequested(); }));
    EXPECT_EQ(pipe.mAborts, c.resets);
    EXPECT_EQ(pipe.mResets, c.resets);
  }
}

TEST_F(CommandTest, ShutdownStopsAWaitingThreadAndClosesTheInput) {
  camera->AttachInput(&input);
  // From here the thread is waiting for a configuration reply that never comes, so the shutdown
  // must break into that wait.
  ASSERT_TRUE(WaitFor([&] { return input.Wrote({0x17, 0x01}); }));
  auto start = std::chrono::steady_clock::now();
  camera->ForceShutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(camera->IsCommandThreadRunning());
  EXPECT_EQ(input.mCloses, 1);
  EXPECT_EQ(camera->Input(), nullptr);
  EXPECT_EQ(camera->State(), 7);
  EXPECT_EQ(hooks.mReleased, 1);
  EXPECT_TRUE(input.Wrote({0x19, 4, 15, 0, 0}));  // illumination off
  EXPECT_TRUE(input.Wrote({0x1E, 0x02, 0}));      // numeric display off
  camera->QueueCommand(new ProbeCommand());        // released at once, never run
  // Queueing after the shutdown must not start the thread again.
  EXPECT_FALSE(camera->IsCommandThreadRunning());
}

}  // namespace
}  // namespace Visorium
