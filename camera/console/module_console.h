#pragma once

#include "camera/core/camera_module.h"
#include "camera/util/lock.h"
#include "camera/util/thread.h"
#include "camera/util/timer.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Visorium {

class cCommandLine;
class cModuleConsole;
class cNetSocket;

// One command of the device debug console: its name (matched ignoring letter case) and
// its help line. Both operations do nothing here.
class cCommandLineCommand {
 public:
  static constexpr int kMaxNameLength = 31;

  explicit cCommandLineCommand(const char* name);
  virtual ~cCommandLineCommand() = default;

  virtual void ShowHelp(cModuleConsole* console, Camera* camera) { (void)console, (void)camera; }
  // line holds the parsed words, the command word first.
  virtual void Execute(cModuleConsole* console, Camera* camera, cCommandLine& line) {
    (void)console, (void)camera, (void)line;
  }
  const char* Name() const { return mName; }

 private:
  char mName[kMaxNameLength + 1] = {};
};

// A TCP text console for service work on one camera: a technician connects to the
// console's port, sees the device name and types commands that show device
// information, dump the camera's traffic, write and read registers, send raw bytes,
// exercise the device storage and load the processor.
//
// Attaching the console to a camera starts its console thread on the next port of a
// process-wide counter (12010, 12011, ...) and switches the camera's communication
// logging on. The thread serves one client; it ends when the client leaves, types
// "quit" or "exit", or the console is detached or destroyed (IsFinished is then true
// for good). It listens on 127.0.0.1 unless another local address was configured
// (SetListenAddress, or LUMETRA_CONSOLE_ADDRESS in the environment).
//
// Threads: the console thread reads the connection, runs the commands (which call the
// camera from it) and prints; the data taps and the message hook run on the camera's
// threads and print from there. Output never blocks: what a client does not read is
// dropped. Detaching the console stops its thread and waits for a running command to
// end (the camera tells modules of their detachment outside its camera lock, so that
// command can still call the camera).
class cModuleConsole : public cCameraModule {
 public:
  static constexpr int kFirstPort = 12010;
  static constexpr int kMaxLineLength = 255;
  static constexpr int kMaxStoredBlock = 4096;  // largest savefile and loadfile block
  static constexpr int kTextCommandRecordSize = 264;
  static constexpr int kTextCommandRecordType = 30;
  static constexpr int kHammerThreads = 10;     // at most, and no more than the cores
  static constexpr double kPollSeconds = 0.005;
  static constexpr double kPromptDelaySeconds = 0.25;

  cModuleConsole();
  ~cModuleConsole() override;  // stops the console thread, client or not
  cModuleConsole(const cModuleConsole&) = delete;
  cModuleConsole& operator=(const cModuleConsole&) = delete;

  // --- camera module hooks ---
  void DrawOverlay(Camera* camera, Frame* frame, Bitmap& bitmap) override {
    (void)camera, (void)frame, (void)bitmap;
  }
  void Message(Camera* camera, const char* text) override;
  void Attached(Camera* camera) override { Attach(camera); }
  void Detached(Camera* camera) override { Detach(camera); }
  void IncomingData(Camera* camera, const uint8_t* data, int length) override;
  void IncomingCommunication(Camera* camera, const uint8_t* data, int length) override;
  void OutgoingCommunication(Camera* camera, const uint8_t* data, int length) override;

  void Attach(Camera* camera);
  void Detach(Camera* camera);
  bool IsFinished() const { return mStarted && !mThread.IsRunning(); }
  int Port() const { return mPort; }

  // Output to the client, cut to 255 characters; Print puts "[mm:ss:mmm] " (local time)
  // in front. Both restart the prompt delay. Dropped while no client is connected.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void PrintRaw(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Rows of 16 bytes: the offset (Print), then the bytes in groups of 4 (PrintRaw).
  void HexDump(const uint8_t* data, int count);
  // Runs one typed line as the console thread does.
  void ExecuteLine(const char* line);
  // The line editor: bytes as a client typed them; a carriage return runs the line.
  void TypeBytes(const uint8_t* data, int length);
  // Serves the camera with no console thread and no network: lines typed with
  // TypeBytes run on the caller's thread and output is dropped (fuzzing).
  void ServeOffline(Camera* camera) { mCamera = camera; }

  // The counters of the data taps: 0 shows nothing, n the next n packets, -1 all.
  void SetIncomingDataCount(int count) { mShowIncomingData = count; }
  void SetIncomingCommunicationCount(int count) { mShowIncomingCommunication = count; }
  void SetOutgoingCommunicationCount(int count) { mShowOutgoingCommunication = count; }
  int OutgoingCommunicationCount() const { return mShowOutgoingCommunication; }
  bool StopRequested() const { return mThread.StopRequested(); }
  void RequestStop() { mThread.RequestStop(); }
  // True when the client is gone (a failure event is queued on the connection).
  bool ConnectionLost();

  // The process-wide settings: the port the next attached console takes, and the local
  // address consoles listen on (dotted IPv4; a text that is not one changes nothing and
  // returns false).
  static void SetNextPort(int port);
  static int NextPort();
  static bool SetListenAddress(const char* dotted);
  static std::string ListenAddress();
  // How long hammercpu loads the cores (tests shorten it).
  static void SetHammerSeconds(double seconds);
  static double HammerSeconds();

 private:
  static uint32_t ConsoleThread(cThread* thread);
  void Run();
  void ShowHelp();
  void Output(bool stamped, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  void SendOutput(const char* text, bool stamped);
  void Tap(std::atomic<int>& counter, const char* title, int width, const uint8_t* data,
           int length);

  std::vector<std::unique_ptr<cCommandLineCommand>> mCommands;
  std::atomic<Camera*> mCamera{nullptr};
  cNetSocket* mSocket = nullptr;  // the console thread's connection, while it runs
  cLock mOutputLock;              // guards mSocket and mPromptTimer
  cThread mThread;
  int mPort = 0;
  std::atomic<bool> mPromptPending{false};
  std::atomic<int> mShowIncomingCommunication{0};
  std::atomic<int> mShowIncomingData{0};
  std::atomic<int> mShowOutgoingCommunication{0};
  cTimer mPromptTimer;
  std::string mLine;  // typed so far; console thread only
  bool mStarted = false;
};

}  // namespace Visorium
