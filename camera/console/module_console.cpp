// Device debug console: the console thread, the line editor and the output.
#include "camera/console/module_console.h"

#include "camera/console/console_commands.h"
#include "camera/core/camera.h"
#include "camera/ethernet/net_socket.h"
#include "camera/util/command_line.h"
#include "camera/util/string_util.h"
#include "platform/native_thread.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace Visorium {

namespace {

// Counted without the terminating zero; the output buffers are one byte larger.
constexpr int kMaxOutput = 255;

std::atomic<int> sNextPort{cModuleConsole::kFirstPort};
std::atomic<double> sHammerSeconds{2.0};

struct ListenAddressSetting {
  std::mutex mutex;
  uint32_t hostOrder = INADDR_LOOPBACK;
  bool fromEnvironmentRead = false;
};

ListenAddressSetting& AddressSetting() {
  // A local static is created on the first call, and the language makes that safe between threads,
  // so the mutex exists before anyone can lock it.
  static ListenAddressSetting setting;
  return setting;
}

bool ParseAddress(const char* dotted, uint32_t& hostOrder) {
  in_addr parsed{};
  // The null test also covers an environment variable that is not set. On failure hostOrder keeps
  // its old value, and that is how the loopback default survives a missing or malformed text.
  if (!dotted || inet_pton(AF_INET, dotted, &parsed) != 1) return false;
  hostOrder = ntohl(parsed.s_addr);
  return true;
}

// Loopback unless configured; the environment is read once, before the first use.
uint32_t ConsoleAddress() {
  ListenAddressSetting& s = AddressSetting();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.fromEnvironmentRead) {
    // Set before parsing and whatever the outcome, so a malformed variable is not tried again.
    s.fromEnvironmentRead = true;
    ParseAddress(std::getenv("LUMETRA_CONSOLE_ADDRESS"), s.hostOrder);
  }
  return s.hostOrder;
}

}  // namespace

cCommandLineCommand::cCommandLineCommand(const char* name) {
  StringCopy(mName, name, sizeof(mName));
}

cModuleConsole::cModuleConsole() { AddConsoleCommands(mCommands); }

cModuleConsole::~cModuleConsole() {
  // The thread works on this object, so it has to end before the members are destroyed. Run
  // deletes the socket itself on its way out.
  if (mThread.IsRunning()) mThread.Stop();
}

// --- process-wide settings ---

void cModuleConsole::SetNextPort(int port) { sNextPort = port; }
int cModuleConsole::NextPort() { return sNextPort; }

bool cModuleConsole::SetListenAddress(const char* dotted) {
  uint32_t hostOrder = 0;
  // Parsing comes first, so a bad text leaves the address as it was.
  if (!ParseAddress(dotted, hostOrder)) return false;
  ConsoleAddress();  // the environment must not override an explicit setting later
  // The lock is taken only after ConsoleAddress has returned, because that function locks the same
  // mutex, and a std::mutex must not be locked twice by one thread.
  ListenAddressSetting& s = AddressSetting();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hostOrder = hostOrder;
  return true;
}

std::string cModuleConsole::ListenAddress() {
  in_addr address{};
  address.s_addr = htonl(ConsoleAddress());
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

void cModuleConsole::SetHammerSeconds(double seconds) { sHammerSeconds = seconds; }
double cModuleConsole::HammerSeconds() { return sHammerSeconds; }

// --- attachment ---

void cModuleConsole::Attach(Camera* camera) {
  // A console serves one camera at a time: while its thread runs, a further attach is ignored. The
  // camera is stored before the thread starts, so Run finds it from its first pass.
  if (!camera || mThread.IsRunning()) return;
  mCamera = camera;
  // The atomic increment gives consoles that attach at the same moment different ports, for
  // example 12010 and 12011.
  mPort = sNextPort.fetch_add(1);
  // The port listens once this returns: the terminal the user starts next connects at once.
  cNetSocket* socket = new cNetSocket();
  socket->Listen(mPort, ConsoleAddress());
  {
    // Other threads may be printing, and they use mSocket under this lock, so the exchange must
    // happen under it too.
    cLockGuard guard(mOutputLock);
    delete mSocket;
    mSocket = socket;
  }
  mStarted = true;
  mThread.Start(&cModuleConsole::ConsoleThread, this);
  camera->EnableCommunicationLogging();
}

void cModuleConsole::Detach(Camera* camera) {
  if (!camera || camera != mCamera.load()) return;
  // Stop comes before the pointer is cleared, since a running command still uses the camera. A
  // call for a camera other than the attached one returns above and leaves the console running.
  if (mThread.IsRunning()) mThread.Stop();
  mCamera = nullptr;
}

// --- console thread ---

uint32_t cModuleConsole::ConsoleThread(cThread* thread) {
  static_cast<cModuleConsole*>(thread->Data())->Run();
  // Cleared only after Run has deleted the socket. From here on IsFinished returns true.
  thread->SetRunning(false);
  return 0;
}

void cModuleConsole::Run() {
  mShowIncomingCommunication = 0;
  mShowIncomingData = 0;
  mShowOutgoingCommunication = -1;
  mLine.clear();
  mPromptPending = true;
  {
    cLockGuard guard(mOutputLock);
    mPromptTimer.Start();
  }
  cNetSocket* socket = nullptr;
  {
    cLockGuard guard(mOutputLock);
    // The local copy can be polled without the lock: only this thread deletes the socket while it
    // runs, and Attach replaces it only when no thread is running.
    socket = mSocket;
  }

  bool connected = false;
  while (!mThread.StopRequested()) {
    bool promptDue = false;
    // The prompt waits until nothing has been printed for a quarter of a second, so that a burst
    // of traffic is not broken up by prompts.
    if (connected && mPromptPending) {
      cLockGuard guard(mOutputLock);
      promptDue = mPromptTimer.Elapsed() > kPromptDelaySeconds;
    }
    if (promptDue) {
      Camera* camera = mCamera;
      Print("Camera #%d> %s", camera ? camera->Serial() : 0, mLine.c_str());
      // Must come after the Print, which sets the flag again through SendOutput. Cleared before
      // it, the prompt would be repeated every quarter of a second.
      mPromptPending = false;
    }

    int32_t type = 0;
    int64_t data = 0;
    if (socket->PeekEvent(type, data)) {
      if (type == cNetSocket::kEventData) {
        // The event's own bytes: lines typed while this runs queue behind it.
        const uint8_t* bytes = nullptr;
        const int length = socket->ReceivedData(bytes);
        TypeBytes(bytes, length);
      }
      // The type was copied out by PeekEvent, so the tests below still work once the event is
      // gone.
      socket->PopEvent();
      if (type == cNetSocket::kEventConnected) {
        connected = true;
        mPromptPending = true;
        Camera* camera = mCamera;
        Print("Helivex Device Debug Console\r\n");
        Print("Device: %s\r\n", camera ? camera->Name().c_str() : "");
        Print("Type 'help' for command list\r\n\r\n");
      } else if (type == cNetSocket::kEventFailed) {
        // Only a request: the loop ends at its next test, and the socket is then removed below.
        mThread.RequestStop();
      }
    }
    Platform::SleepMilliseconds(static_cast<int>(kPollSeconds * 1000));
  }

  {
    cLockGuard guard(mOutputLock);
    // Cleared under the lock before the delete: a Print on another thread has either finished
    // sending or finds no socket and drops its text.
    mSocket = nullptr;
  }
  delete socket;
}

void cModuleConsole::TypeBytes(const uint8_t* data, int length) {
  for (int i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    // A carriage return runs the line and a line feed is skipped, so a client that sends both runs
    // each line once.
    if (byte == 13) {
      {
        cLockGuard guard(mOutputLock);
        mPromptTimer.Start();
      }
      mPromptPending = true;
      // The text is copied because mLine is emptied before the command runs; the next prompt then
      // shows an empty line.
      const std::string line = mLine;
      mLine.clear();
      ExecuteLine(line.c_str());
    } else if (byte == 10) {
      continue;
    } else if (byte >= 32 && byte <= 127) {
      // Characters past the 255th are dropped, while the line typed so far stays and can still be
      // run.
      if (static_cast<int>(mLine.size()) < kMaxLineLength) mLine.push_back(static_cast<char>(byte));
    } else {
      return;  // the rest of this data is not a typed line
    }
  }
}

bool cModuleConsole::ConnectionLost() {
  cLockGuard guard(mOutputLock);
  // Any queued event: during a command the oldest one is still the data that carried it.
  return !mSocket || mSocket->HasFailed();
}

// --- executing a line ---

void cModuleConsole::ExecuteLine(const char* text) {
  // These four words are compared with the whole line and with letter case, before any parsing.
  // The table's names are matched ignoring case.
  if (std::strcmp(text, "help") == 0 || std::strcmp(text, "?") == 0) {
    ShowHelp();
    return;
  }
  if (std::strcmp(text, "exit") == 0 || std::strcmp(text, "quit") == 0) {
    Print("Shutting down...\r\n");
    // Runs on the console thread when typed by a client, so it may only request the stop; waiting
    // here would mean waiting for itself.
    mThread.RequestStop();
    return;
  }
  cCommandLine line;
  line.Parse(text);
  if (line.Count() == 0) return;
  Camera* camera = mCamera;
  for (const auto& command : mCommands) {
    if (StringEqualNoCase(command->Name(), line.Text(0))) {
      // Without a camera a known command is skipped silently, because the handlers use the camera
      // without testing it.
      if (camera) command->Execute(this, camera, line);
      return;
    }
  }
  if (camera && camera->IsGroupKind2()) {
    // The text starts at byte 8, which leaves 256 bytes: room for the longest typed line of 255
    // characters and its terminating zero. Bytes not written stay 0.
    uint8_t record[kTextCommandRecordSize] = {};
    record[0] = kTextCommandRecordType;
    StringCopy(reinterpret_cast<char*>(record + 8), text, kTextCommandRecordSize - 8);
    camera->SendRaw(record, kTextCommandRecordSize);
    return;
  }
  Print("Unknown command: Type 'help' for a list of available commands.\r\n");
}

void cModuleConsole::ShowHelp() {
  Print("Device Console Available Command List:\r\n");
  Print("Command        Description\r\n");
  Print("==================================================================\r\n");
  Camera* camera = mCamera;
  for (const auto& command : mCommands) command->ShowHelp(this, camera);
  Print("help           Show available commands\r\n");
  Print("?              Show available commands\r\n");
  Print("quit           Shutdown console\r\n");
  Print("exit           Shutdown console\r\n");
}

// --- output ---

void cModuleConsole::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Output(true, format, args);
  va_end(args);
}

void cModuleConsole::PrintRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Output(false, format, args);
  va_end(args);
}

void cModuleConsole::Output(bool stamped, const char* format, va_list args) {
  char text[kMaxOutput + 1];
  // Cuts the text to 255 characters and always terminates it, so SendOutput can treat it as a
  // plain string.
  std::vsnprintf(text, sizeof(text), format, args);
  SendOutput(text, stamped);
}

void cModuleConsole::SendOutput(const char* text, bool stamped) {
  char out[kMaxOutput + 1];
  if (stamped) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The stamp takes 12 characters of the same 255, so a stamped text keeps at most 243. A longer
    // one loses its end, the line break included.
    std::snprintf(out, sizeof(out), "[%02i:%02i:%03i] %s", local.tm_min, local.tm_sec,
                  milliseconds, text);
  } else {
    StringCopy(out, text, sizeof(out));
  }
  // Taken after the formatting to keep it short, since camera threads and the console thread both
  // come through here.
  cLockGuard guard(mOutputLock);
  mPromptTimer.Start();
  mPromptPending = true;
  if (mSocket) mSocket->Send(out, static_cast<int>(std::strlen(out)));
}

void cModuleConsole::HexDump(const uint8_t* data, int count) {
  for (int row = 0; row < count; row += 16) {
    Print("%04X ", row);
    // A full row needs 53 characters: 16 times three for the bytes and five for the gaps.
    char bytes[16 * 4 + 8] = {};
    int used = 0;
    for (int i = row; i < count && i < row + 16; ++i) {
      const int column = i - row;
      const char* gap = column == 8 ? "  " : (column == 0 || column == 4 || column == 12) ? " " : "";
      used += std::snprintf(bytes + used, sizeof(bytes) - static_cast<size_t>(used), "%s%02X ",
                            gap, data[i]);
    }
    // Offset and bytes are sent by two calls, each with its own lock, so output of another thread
    // can come between them.
    PrintRaw("%s\r\n", bytes);
  }
}

// --- data taps and messages ---

void cModuleConsole::Message(Camera* camera, const char* text) {
  (void)camera;
  Print("%s\r\n", text ? text : "");
}

void cModuleConsole::Tap(std::atomic<int>& counter, const char* title, int width,
                         const uint8_t* data, int length) {
  int shown = counter.load();
  for (;;) {
    if (shown == 0) return;
    // A negative count is not changed. Otherwise the count is lowered only if no other thread
    // changed it; if one did, shown is reloaded and tested again. With a count of 1 and two
    // threads, one prints and the other finds 0 and leaves.
    if (shown < 0 || counter.compare_exchange_weak(shown, shown - 1)) break;
  }
  Print("== %s Byte Count: %*d\r\n", title, width, length);
  if (data && length > 0) HexDump(data, length);
}

void cModuleConsole::IncomingData(Camera* camera, const uint8_t* data, int length) {
  (void)camera;
  Tap(mShowIncomingData, "Incoming Data ==========================", 8, data, length);
}

void cModuleConsole::IncomingCommunication(Camera* camera, const uint8_t* data, int length) {
  (void)camera;
  Tap(mShowIncomingCommunication, "Incoming Communication =================", 6, data, length);
}

void cModuleConsole::OutgoingCommunication(Camera* camera, const uint8_t* data, int length) {
  (void)camera;
  Tap(mShowOutgoingCommunication, "Outgoing Communication =================", 6, data, length);
}

}  // namespace Visorium
