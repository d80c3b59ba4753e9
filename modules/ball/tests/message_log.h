#pragma once

#include "modules/ball/ball_messages.h"

#include <string>
#include <vector>

// Captures the ball finder's messages ("caption: text") while it lives, answering Yes,
// instead of printing them.
class MessageLog {
 public:
  MessageLog() {
    mPrevious = SetBallMessageHandler(
        [this](const std::string& text, const std::string& caption, BallMessageButtons) {
          texts.push_back(caption + ": " + text);
          return true;
        });
  }
  ~MessageLog() { SetBallMessageHandler(mPrevious); }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  std::vector<std::string> texts;

 private:
  BallMessageHandler mPrevious;
};
