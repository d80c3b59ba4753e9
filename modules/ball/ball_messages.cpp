/*
 * Routes the finder's notices to one process-wide handler guarded by a mutex, or to stderr with
 * the answer Yes when none is installed. The OpenCV callback goes the same way and turns the
 * answer into its return code.
 */
#include "modules/ball/ball_messages.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex gHandlerLock;
BallMessageHandler gHandler;

}  // namespace

BallMessageHandler SetBallMessageHandler(BallMessageHandler handler) {
  std::lock_guard<std::mutex> hold(gHandlerLock);
  return std::exchange(gHandler, std::move(handler));
}

bool ShowBallMessage(const std::string& text, const std::string& caption, BallMessageButtons buttons) {
  BallMessageHandler handler;
  {
    std::lock_guard<std::mutex> hold(gHandlerLock);
    // Copied under the lock but called after its release, so a handler may itself install another
    // or show a message without deadlocking, and a slow dialog does not block other threads.
    handler = gHandler;
  }
  if (handler) return handler(text, caption, buttons);
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  return true;
}

int BallFinderErrorCallback(int, const char*, const char*, const char*, int, void*) {
  return ShowBallMessage("BallFinder internal cv error occurred", "BallTracker",
                         BallMessageButtons::kYesNo)
             ? 0
             : 1;
}
