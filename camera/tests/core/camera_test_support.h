#pragma once

#include "camera/core/camera.h"
#include "camera/core/camera_listener.h"
#include "camera/core/camera_module.h"
#include "camera/input/input_base.h"
#include "camera/util/lock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Visorium::Testing {

using Bytes = std::vector<uint8_t>;

// An input that keeps every packet the camera writes and counts the calls it gets.
class FakeInput : public cInputBase {
 public:
  explicit FakeInput(bool noReplies = false) : mNoReplies(noReplies) {}

  void Start() override { ++mStarts; }
  void Close() override { ++mCloses; }
  int Write(const uint8_t* data, int length) override {
    const Bytes packet(data, data + length);
    {
      cLockGuard guard(mLock);
      mWrites.push_back(packet);
    }
    // A device that answers at once, on the writing thread: the reply is there before
    // the writer returns, however late the other threads of a busy machine run.
    if (mAnswer) mAnswer(packet);
    return length;
  }
  bool NoReplies() override { return mNoReplies; }
  void AbortDataPipe() override { ++mAborts; }
  void ResetDataPipe() override { ++mResets; }
  void SetDeferDataReads(bool defer) override { mDefer = defer; }

  std::vector<Bytes> Writes() {
    cLockGuard guard(mLock);
    return mWrites;
  }
  void ClearWrites() {
    cLockGuard guard(mLock);
    mWrites.clear();
  }
  bool Wrote(const Bytes& packet) {
    for (const Bytes& w : Writes()) {
      if (w == packet) return true;
    }
    return false;
  }

  std::atomic<int> mStarts{0};
  std::atomic<int> mCloses{0};
  std::atomic<int> mAborts{0};
  std::atomic<int> mResets{0};
  std::atomic<bool> mDefer{false};
  std::atomic<bool> mNoReplies;
  std::function<void(const Bytes&)> mAnswer;  // set before the camera writes

 private:
  cLock mLock;
  std::vector<Bytes> mWrites;
};

class CountingListener : public cCameraListener {
 public:
  void FrameAvailable() override { ++mAvailable; }
  void FrameQueueOverflow() override { ++mOverflows; }
  void CameraEvent() override { ++mEvents; }
  std::atomic<int> mAvailable{0};
  std::atomic<int> mOverflows{0};
  std::atomic<int> mEvents{0};
};

// Records which hooks ran, in order, as short names.
class RecordingModule : public cCameraModule {
 public:
  explicit RecordingModule(std::string name = "m", bool keep = false, bool decode = false)
      : mName(std::move(name)), mKeep(keep), mDecode(decode) {}
  ~RecordingModule() override {
    for (Frame* frame : mKept) frame->Release();
  }

  bool PostFrame(Camera*, Frame* frame) override {
    Note("post");
    if (mKeep) {
      frame->AddRef();
      mKept.push_back(frame);
    }
    return mKeep;
  }
  void ProcessFrame(Camera*, Frame*) override { Note("process"); }
  bool ProcessPacket(Camera*, const uint8_t*, int, Frame*, int, int) override {
    Note("packet");
    return mDecode;
  }
  void Message(Camera*, const char* text) override { Note(std::string("message:") + text); }
  void Attached(Camera*) override { Note("attached"); }
  void Detached(Camera*) override { Note("detached"); }
  void IncomingData(Camera*, const uint8_t*, int) override { Note("in"); }
  void IncomingCommunication(Camera*, const uint8_t*, int) override { Note("reply"); }
  void OutgoingCommunication(Camera*, const uint8_t*, int) override { Note("out"); }

  std::vector<std::string> Calls() {
    cLockGuard guard(mLock);
    return mCalls;
  }
  int Count(const std::string& call) {
    int n = 0;
    for (const std::string& c : Calls()) n += c == call;
    return n;
  }
  void ReleaseKept() {
    for (Frame* frame : mKept) frame->Release();
    mKept.clear();
  }

  std::vector<Frame*> mKept;

 private:
  void Note(const std::string& call) {
    cLockGuard guard(mLock);
    mCalls.push_back(mName + ":" + call);
  }

  std::string mName;
  bool mKeep;
  bool mDecode;
  cLock mLock;
  std::vector<std::string> mCalls;
};

// A camera whose input can be bound without the bring-up commands.
class TestCamera : public Camera {
 public:
  ~TestCamera() override { StopCommandThread(); }
  void BindInputForTest(cInputBase* input) { BindInput(input); }
};

// A frame packet in the base layout: header (hardware id, type, check, frame id),
// payload, and an 8-byte footer whose check byte holds.
inline Bytes MakePacket(int type, int frameId, const Bytes& payload, uint8_t hardwareId = 0) {
  Bytes p = {hardwareId, static_cast<uint8_t>(type), 0, static_cast<uint8_t>(frameId)};
  p[2] = static_cast<uint8_t>(p[0] ^ p[1] ^ p[3] ^ 0xAA);
  p.insert(p.end(), payload.begin(), payload.end());
  const Bytes footer = {0x11, 0x22, 0x00, 0x44, 0x55, 0x66, 0x77, 0x88};
  p.insert(p.end(), footer.begin(), footer.end());
  size_t n = p.size();
  p[n - 6] = static_cast<uint8_t>(p[n - 5] ^ p[n - 7] ^ p[n - 8] ^ 0x0F);
  return p;
}

// One 4-byte segment record for the run of pixels left..right on a row.
inline void AddRun(Bytes& payload, int row, int left, int right) {
  int c = 2 * left;
  int d = 2 * right;
  uint8_t b3 = static_cast<uint8_t>(((row >> 8) & 1) << 2 | ((row >> 9) & 1) << 5 |
                                    ((c >> 8) & 1) << 1 | ((c >> 9) & 1) << 4 |
                                    ((c >> 10) & 1) << 7 | ((d >> 8) & 1) | ((d >> 9) & 1) << 3 |
                                    ((d >> 10) & 1) << 6);
  payload.insert(payload.end(), {static_cast<uint8_t>(row), static_cast<uint8_t>(c),
                                 static_cast<uint8_t>(d), b3});
}

struct ObjectSums {
  int x, y, count;
};

// Object payload: counts (16-bit little-endian), records, links (l2, l3 the numbers).
inline Bytes ObjectPayload(const std::vector<ObjectSums>& objects,
                           const std::vector<std::pair<int, int>>& links) {
  Bytes p;
  int n = static_cast<int>(objects.size());
  int m = static_cast<int>(links.size());
  p.insert(p.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(m),
                     static_cast<uint8_t>(m >> 8)});
  for (const ObjectSums& o : objects) {
    uint8_t r[8];
    r[1] = static_cast<uint8_t>(o.x >> 16);
    r[0] = static_cast<uint8_t>(o.x >> 8);
    r[3] = static_cast<uint8_t>(o.x);
    r[2] = static_cast<uint8_t>(o.y >> 16);
    r[5] = static_cast<uint8_t>(o.y >> 8);
    r[4] = static_cast<uint8_t>(o.y);
    r[7] = static_cast<uint8_t>(o.count >> 8);
    r[6] = static_cast<uint8_t>(o.count);
    p.insert(p.end(), r, r + 8);
  }
  for (auto [a, b] : links) {
    p.insert(p.end(), {0, 0, static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
  }
  return p;
}

// A reply of a packet class with the given body bytes after byte 1.
inline Bytes MakeReply(int packetClass, const Bytes& bodyAfterClass) {
  Bytes p = {0, static_cast<uint8_t>(packetClass)};
  p.insert(p.end(), bodyAfterClass.begin(), bodyAfterClass.end());
  return p;
}

// Polls a condition every millisecond for at most the given time.
template <class Condition>
bool WaitFor(Condition condition, int milliseconds = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

inline bool HasStatus(Camera& camera, const std::string& text) {
  cCameraStatus& status = camera.Status();
  for (int i = 0; i < status.MessageCount(); ++i) {
    if (text == status.MessageText(i)) return true;
  }
  return false;
}

// A camera with video started and a window of the given size, fed straight through its
// receive path. The command thread is never started by these calls.
inline void StartVideo(Camera& camera, FakeInput* input = nullptr) {
  (void)input;
  camera.ApplyStart();
}

}  // namespace Visorium::Testing
