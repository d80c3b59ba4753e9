/*
 * Keeps one message sink behind a mutex and passes each report to it, or to standard error when
 * none is set.
 */
#include "core/engine_messages.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

EngineMessageSink& Sink() {
  static EngineMessageSink sink;
  return sink;
}

}  // namespace

void SetEngineMessageSink(EngineMessageSink sink) {
  std::lock_guard<std::mutex> guard(SinkMutex());
  Sink() = std::move(sink);
}

void ReportEngineMessage(const std::string& caption, const std::string& text) {
  EngineMessageSink sink;
  {
    std::lock_guard<std::mutex> guard(SinkMutex());
    // Copied so that the lock is not held while the sink runs, which may take long.
    sink = Sink();
  }
  if (sink) {
    sink(caption, text);
  } else {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
}
