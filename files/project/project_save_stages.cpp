/*
 * Keeps one process-wide callback and calls it with the stage's name; while none is set, reaching
 * a stage does nothing.
 */
#include "files/project/project_save_stages.h"

#include <utility>

namespace {
std::function<void(const char*)>& Observer() {
  static std::function<void(const char*)> observer;
  return observer;
}
}  // namespace

void SetProjectSaveObserver(std::function<void(const char* stage)> observer) { Observer() = std::move(observer); }

void ProjectSaveStage(const char* stage) {
  if (Observer()) Observer()(stage);
}
