#include "camera/console/module_console.h"
#include "camera/core/camera.h"
#include "camera/ethernet/net_socket.h"
#include "camera/tests/core/camera_test_support.h"
#include "camera/tests/support/simulated_device.h"
#include "camera/util/timecode.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Visorium {
namespace {

using Testing::WaitFor;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;


// A port of the loopback address that nobody listens on right now.
int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

// A terminal on 127.0.0.1: sends text and collects everything the console prints.
class Client {
 public:
  explicit Client(int port) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      mSocket = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return;
      close(mSocket);
      mSocket = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~Client() { Close(); }
  bool Connected() const { return mSocket >= 0; }
  void Close() {
    if (mSocket >= 0) close(mSocket);
    mSocket = -1;
  }
  void Send(const std::string& text) {
    ASSERT_EQ(send(mSocket, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // Reads until the text has arrived after the mark; false on time-out.
  bool WaitForText(const std::string& text, int timeoutMilliseconds = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (mReceived.find(text, mMark) == std::string::npos) {
      if (Clock::now() > end || !Receive(10)) return false;
    }
    return true;
  }
  // True when the console closed the connection within the time.
  bool WaitForClose(int timeoutMilliseconds = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (Clock::now() < end) {
      if (!Receive(10)) return true;
    }
    return false;
  }
  // Later waits look only at what arrives after this.
  void Mark() { mMark = mReceived.size(); }
  const std::string& Received() const { return mReceived; }
  std::string SinceMark() const { return mReceived.substr(mMark); }

 private:
  // False when the peer closed.
  bool Receive(int milliseconds) {
    pollfd p{mSocket, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return true;
    char buffer[4096];
    const ssize_t n = recv(mSocket, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    mReceived.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int mSocket = -1;
  std::string mReceived;
  size_t mMark = 0;
};

// A camera whose storage, raw sends and product line the tests watch.
class ConsoleCamera : public Camera {
 public:
  bool IsGroupKind2() override { return mNetworkLine; }
  void SendRaw(const uint8_t* data, int length) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mRaw.emplace_back(data, data + length);
  }
  bool WriteStoredDataFromBuffer(const char* name, const uint8_t* data, int length) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mStored.push_back({name, Bytes(data, data + length)});
    return true;
  }
  int ReadStoredDataToBuffer(const char* name, uint8_t* buffer, int length) override {
    (void)name;
    const int reads = ++mReads;
    const int n = std::min(length, 3);
    for (int i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(i + 1);
    if (reads == mMismatchAt) buffer[0] = 9;
    return n;
  }
  // Holds its command long enough for the test to detach the console meanwhile, then
  // sends to the device (which takes the camera lock).
  bool SetOption(const char* name, float value) override {
    (void)name, (void)value;
    mInOption = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint8_t byte = 0x42;
    SendData(&byte, 1);
    return true;
  }
  std::vector<Bytes> Raw() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRaw;
  }
  std::vector<std::pair<std::string, Bytes>> Stored() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStored;
  }

  std::atomic<bool> mNetworkLine{false};
  std::atomic<bool> mInOption{false};
  std::atomic<int> mReads{0};
  std::atomic<int> mMismatchAt{-1};  // the read whose data differs

 private:
  std::mutex mMutex;
  std::vector<Bytes> mRaw;
  std::vector<std::pair<std::string, Bytes>> mStored;
};

class DebugConsole : public testing::Test {
 protected:
  void SetUp() override {
    cModuleConsole::SetNextPort(FreeLoopbackPort());
    mCamera = new ConsoleCamera();
    mCamera->AttachInput(&mDevice);
    ASSERT_TRUE(WaitFor([&] { return mCamera->State() == kStateInitialized; }));
  }
  void TearDown() override {
    if (mConsole) {
      mCamera->DetachModule(mConsole);
      delete mConsole;
    }
    mCamera->Shutdown();
    delete mCamera;
  }
  // Attaches a console and connects a client that has seen the banner.
  Client& Connect() {
    mConsole = new cModuleConsole();
    mCamera->AttachModule(mConsole);
    mClient = std::make_unique<Client>(mConsole->Port());
    EXPECT_TRUE(mClient->Connected());
    EXPECT_TRUE(mClient->WaitForText("Type 'help' for command list\r\n\r\n"));
    return *mClient;
  }
  // Types a line and waits for what it must print.
  void Run(const std::string& line, const std::string& expected) {
    mClient->Mark();
    mClient->Send(line + "\r\n");
    EXPECT_TRUE(mClient->WaitForText(expected)) << line << " printed:\n" << mClient->SinceMark();
  }

  Testing::SimulatedDevice mDevice;
  ConsoleCamera* mCamera = nullptr;
  cModuleConsole* mConsole = nullptr;
  std::unique_ptr<Client> mClient;
};

TEST_F(DebugConsole, BannerHelpInfoRegisterWriteAndQuit) {
  Client& client = Connect();
  EXPECT_NE(client.Received().find("] Helivex Device Debug Console\r\n"), std::string::npos);
  EXPECT_NE(client.Received().find("] Device: " + mCamera->Name() + "\r\n"), std::string::npos);
  // The prompt follows a quarter second of quiet.
  EXPECT_TRUE(client.WaitForText("] Camera #74565> "));

  Run("help", "exit           Shutdown console\r\n");
  const std::string help = client.SinceMark();
  const char* inOrder[] = {"Device Console Available Command List:\r\n",
                           "] info           Show device info\r\n",
                           "] regwr          Write to a register. Example: regwr 1e aff\r\n",
                           "] hammercpu      Load CPU cores heavily momentarily\r\n",
                           "] help           Show available commands\r\n",
                           "] quit           Shutdown console\r\n"};
  size_t at = 0;
  for (const char* line : inOrder) {
    at = help.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }

  Run("INFO", "Imager       : 0.00mm x 0.00mm\r\n");
  EXPECT_NE(client.SinceMark().find("] Serial Number: 74565\r\n"), std::string::npos);

  Run("regwr 1e aff", "] Writing value 0xaff to registry address 0x1e\r\n");
  EXPECT_TRUE(WaitFor([&] {
    for (const Testing::RegisterWrite& w : mDevice.RegisterWrites()) {
      if (w == Testing::RegisterWrite{0x1E, 16, 0xAFF}) return true;
    }
    return false;
  }));
  // Outgoing packets are shown from the start.
  EXPECT_TRUE(client.WaitForText("== Outgoing Communication ================= Byte Count:      5\r\n"));
  EXPECT_TRUE(client.WaitForText(" 19 1E 10 0A  FF \r\n"));

  Run("regre 7", "] Registry Address: 0x7 = 0x");
  Run("HELP", "Unknown command: Type 'help' for a list of available commands.\r\n");

  Run("quit", "] Shutting down...\r\n");
  EXPECT_TRUE(client.WaitForClose());
  EXPECT_TRUE(WaitFor([&] { return mConsole->IsFinished(); }));
}

// Long lines, control bytes and oversized storage requests are refused; the camera
// goes on working.
TEST_F(DebugConsole, HostileInputIsRefusedWithoutDisturbingTheCamera) {
  Client& client = Connect();

  // 301 characters: only the first 255 are kept, so 84 values are sent, not 99.
  std::string longLine = "send";
  for (int i = 0; i < 99; ++i) longLine += " 01";
  Run(longLine, "== Outgoing Communication ================= Byte Count:     84\r\n");

  // A control byte ends the handling of its data: "fo" is lost, "in" stays typed.
  client.Mark();
  client.Send(std::string("in\x01" "fo\r\n", 7));
  EXPECT_TRUE(client.WaitForText("> in"));
  Run("fo", "] Device Name  : ");

  // Binary junk executes nothing.
  client.Mark();
  client.Send(std::string("\xff\xfe\x00regwr 1 2\r\n", 14));
  // Its own data event: the console polls every 5 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Run("ddr", "[DISABLED COMMAND] Disabling pending camera data pipe reads\r\n");
  EXPECT_EQ(client.SinceMark().find("Writing value"), std::string::npos);

  Run("savefile big 5000", "] Invalid size 5000: the size must be 0 to 4096.\r\n");
  Run("savefile big -1", "] Invalid size -1: the size must be 0 to 4096.\r\n");
  Run("savefile big", "] Invalid command. Format: savefile <filename> <size>\r\n");
  Run("regwr 1e", "] Invalid command. Format: regwr <register address> <value>\r\n");
  EXPECT_TRUE(mCamera->Stored().empty());
  Run("savefile calib 4096", "] Writing file \"calib\" of size 4096 to device.\r\n");
  ASSERT_TRUE(WaitFor([&] { return mCamera->Stored().size() == 1; }));
  const Bytes block = mCamera->Stored()[0].second;
  ASSERT_EQ(block.size(), 4096u);
  for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], i % 256) << i;

  EXPECT_EQ(mCamera->State(), kStateInitialized);
  Run("regwr 2 3", "] Writing value 0x3 to registry address 0x2\r\n");
  EXPECT_TRUE(WaitFor([&] {
    const auto writes = mDevice.RegisterWrites();
    return !writes.empty() && writes.back() == Testing::RegisterWrite{2, 16, 3};
  }));
}

TEST_F(DebugConsole, CommunicationCountersShowTheRequestedPackets) {
  Client& client = Connect();
  Run("showcomm out 0", "> ");
  client.Mark();
  mCamera->SetExposure(33);
  Run("ddr", "[DISABLED COMMAND]");
  EXPECT_EQ(client.SinceMark().find("Outgoing Communication"), std::string::npos);

  Run("showcomm in 1", "> ");
  Run("regre 7", "Registry Address: 0x7");
  EXPECT_NE(client.SinceMark().find("== Incoming Communication ================= Byte Count:"),
            std::string::npos);
  Run("regre 7", "Registry Address: 0x7");  // the one packet was shown already
  EXPECT_EQ(client.SinceMark().find("Incoming Communication"), std::string::npos);
}

TEST_F(DebugConsole, NetworkCameraGetsUnknownLinesAsTextCommandRecords) {
  mCamera->mNetworkLine = true;
  Connect();
  Run("status all", "> ");
  ASSERT_TRUE(WaitFor([&] { return !mCamera->Raw().empty(); }));
  const Bytes record = mCamera->Raw()[0];
  ASSERT_EQ(record.size(), 264u);
  EXPECT_EQ(record[0], 30);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(record[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[8])), "status all");
}

TEST_F(DebugConsole, EndlessLoadStopsAtAMismatchOrWhenTheConsoleStops) {
  mCamera->mMismatchAt = 4;
  Client& client = Connect();
  Run("loadfile", "] CRC Mismatch detected\r\n");
  EXPECT_NE(client.SinceMark().find("] #    3: Read 3 bytes (CRC8: "), std::string::npos);
  EXPECT_EQ(mConsole->OutgoingCommunicationCount(), -1);

  Run("loadfile calib", "] Read 3 bytes from file \"calib\" (CRC8: ");
  EXPECT_NE(client.SinceMark().find("] Loaded data block:"), std::string::npos);
  EXPECT_NE(client.SinceMark().find("] 0000 "), std::string::npos);  // offset after the time
  EXPECT_NE(client.SinceMark().find(" 01 02 03 \r\n"), std::string::npos);

  // Without a mismatch only the stop request ends it: detaching returns.
  mCamera->mMismatchAt = -1;
  client.Send("loadfile\r\n");
  ASSERT_TRUE(WaitFor([&] { return mCamera->mReads > 50; }));
  mCamera->DetachModule(mConsole);
  EXPECT_TRUE(mConsole->IsFinished());
  delete mConsole;
  mConsole = nullptr;
}

// The client leaving ends an endless load and the console with it, though the data that
// carried "loadfile" is still the console's oldest event while the load runs.
TEST_F(DebugConsole, EndlessLoadEndsWhenItsClientLeaves) {
  Client& client = Connect();
  client.Send("loadfile\r\n");
  ASSERT_TRUE(WaitFor([&] { return mCamera->mReads > 20; }));
  client.Close();
  EXPECT_TRUE(WaitFor([&] { return mConsole->IsFinished(); }));
}

// Lines typed while a command runs wait for it, each with its own bytes, however long it
// runs: the connection never receives into bytes the console has not taken yet.
TEST(NetSocket, DataTheOwnerHasNotTakenIsKeptPerEvent) {
  const int port = FreeLoopbackPort();
  cNetSocket socket;
  socket.Listen(port, INADDR_LOOPBACK);
  Client client(port);
  ASSERT_TRUE(client.Connected());
  client.Send("first\r");
  ASSERT_TRUE(WaitFor([&] { return socket.QueuedDataEvents() == 1; }));
  client.Send("second\r");
  ASSERT_TRUE(WaitFor([&] { return socket.QueuedDataEvents() == 2; }));
  client.Close();
  ASSERT_TRUE(WaitFor([&] { return socket.HasFailed(); }));

  std::vector<std::string> lines;
  int32_t type = 0;
  int64_t data = 0;
  while (socket.PeekEvent(type, data)) {
    const uint8_t* bytes = nullptr;
    const int length = socket.ReceivedData(bytes);
    if (type == cNetSocket::kEventData) lines.emplace_back(reinterpret_cast<const char*>(bytes), length);
    else EXPECT_EQ(length, 0);
    socket.PopEvent();
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"first\r", "second\r"}));
  EXPECT_FALSE(socket.HasFailed());   // popped with the rest
}

// Detaching while a command is inside the camera waits for that command, which must
// still be able to reach the device.
TEST_F(DebugConsole, DetachWhileACommandCallsTheCameraReturns) {
  Client& client = Connect();
  client.Send("option gain 2\r\n");
  ASSERT_TRUE(WaitFor([&] { return mCamera->mInOption.load(); }));
  mCamera->DetachModule(mConsole);
  EXPECT_TRUE(mConsole->IsFinished());
  bool sent = false;
  for (const Bytes& packet : mDevice.ReceivedPackets()) sent = sent || packet == Bytes{0x42};
  EXPECT_TRUE(sent);
  delete mConsole;
  mConsole = nullptr;
}

TEST_F(DebugConsole, HammerEndsAfterItsTime) {
  cModuleConsole::SetHammerSeconds(0.05);
  Connect();
  Run("hammercpu", "] complete\r\n");
  cModuleConsole::SetHammerSeconds(2.0);
}

TEST_F(DebugConsole, ConsolesTakeConsecutivePortsAndEndWithoutAClient) {
  const int first = cModuleConsole::NextPort();
  auto* idle = new cModuleConsole();
  mCamera->AttachModule(idle);
  EXPECT_EQ(idle->Port(), first);
  EXPECT_EQ(cModuleConsole::ListenAddress(), "127.0.0.1");
  const auto start = Clock::now();
  mCamera->DetachModule(idle);
  delete idle;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

  // The next console takes the next port; its client leaving ends it.
  Client& client = Connect();
  EXPECT_EQ(mConsole->Port(), first + 1);
  client.Close();
  EXPECT_TRUE(WaitFor([&] { return mConsole->IsFinished(); }));

  // A console destroyed while it still waits for its first client returns too.
  auto* waiting = new cModuleConsole();
  waiting->Attach(mCamera);
  delete waiting;
}

// The terminal the application starts right after attaching connects once, without
// retrying: the port must already listen when the attach returns.
TEST_F(DebugConsole, PortListensOnceAttached) {
  for (int round = 0; round < 20; ++round) {
    // Each round on a port found free just now: consecutive ports from one free port run
    // into the ephemeral ports other programs hold on a busy machine.
    cModuleConsole::SetNextPort(FreeLoopbackPort());
    auto* console = new cModuleConsole();
    mCamera->AttachModule(console);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(console->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int error = errno;
    EXPECT_EQ(connected, 0) << "round " << round << ", port " << console->Port() << ": " << std::strerror(error);
    close(s);
    mCamera->DetachModule(console);
    delete console;
  }
}

TEST(ConsoleSettings, OnlyAnAddressCanBeConfigured) {
  EXPECT_FALSE(cModuleConsole::SetListenAddress("not an address"));
  EXPECT_FALSE(cModuleConsole::SetListenAddress(""));
  EXPECT_EQ(cModuleConsole::ListenAddress(), "127.0.0.1");
  EXPECT_TRUE(cModuleConsole::SetListenAddress("127.0.0.2"));
  EXPECT_EQ(cModuleConsole::ListenAddress(), "127.0.0.2");
  EXPECT_TRUE(cModuleConsole::SetListenAddress("127.0.0.1"));
}

TEST(TimecodeText, FieldsArePaddedWithZeros) {
  struct Case {
    uint8_t hours, minutes, seconds, frames;
    int32_t subframe;
    const char* text;
  };
  const Case cases[] = {
      {1, 2, 3, 4, 5, "01:02:03:04.05"},
      {1, 2, 3, 4, 120, "01:02:03:04.120"},
      {23, 59, 59, 29, 99, "23:59:59:29.99"},
      {0, 0, 0, 0, 0, "00:00:00:00.00"},
  };
  for (const Case& c : cases) {
    Timecode timecode;
    timecode.mHours = c.hours;
    timecode.mMinutes = c.minutes;
    timecode.mSeconds = c.seconds;
    timecode.mFrames = c.frames;
    timecode.mSubframe = c.subframe;
    char text[32];
    timecode.Stringify(text, sizeof(text));
    EXPECT_STREQ(text, c.text);
  }
  Timecode timecode;
  char small[6];
  timecode.Stringify(small, sizeof(small));
  EXPECT_STREQ(small, "00:00");
}

}  // namespace
}  // namespace Visorium
