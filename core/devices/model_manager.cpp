/*
 * Answers a request from the loaded entries first, then from the remembered failures, and only
 * then calls the loader. The file's state is taken before the loader runs, so a file rewritten
 * during a failed load compares as different on the next request and is read again.
 */
#include "core/devices/model_manager.h"

#include <strings.h>
#include <sys/stat.h>

ModelEntry::ModelEntry(std::unique_ptr<cLoadedModel> model, const char* path)
    : mModel(std::move(model)), mPath(path ? path : "") {}

ModelEntry* ModelManager::FindOrLoad(const char* path) {
  if (!path || !*path) return nullptr;
  for (auto& entry : mEntries) {
    if (strcasecmp(entry->Path(), path) == 0) return entry.get();
  }
  if (!mLoader) return nullptr;
  // A file that failed is only looked at (stat), never reopened, until it changes.
  const FileState state = StateOf(path);
  auto failed = mFailures.begin();
  while (failed != mFailures.end() && strcasecmp(failed->path.c_str(), path) != 0) ++failed;
  if (failed != mFailures.end()) {
    if (failed->state == state) return nullptr;
    mFailures.erase(failed);
  }
  std::unique_ptr<cLoadedModel> model;
  try {
    model = mLoader(path);
  } catch (...) {
    model.reset();
  }
  if (!model) {
    mFailures.push_back({path, state});
    return nullptr;
  }
  mEntries.push_back(std::make_unique<ModelEntry>(std::move(model), path));
  return mEntries.back().get();
}

ModelManager::FileState ModelManager::StateOf(const char* path) {
  FileState state;
  struct stat info {};
  // A path that cannot be examined keeps the default state. Two such states compare equal, so a
  // missing file is not retried until stat succeeds for it.
  if (::stat(path, &info) != 0) return state;
  state.exists = true;
  state.device = static_cast<unsigned long long>(info.st_dev);
  state.inode = static_cast<unsigned long long>(info.st_ino);
  state.size = static_cast<long long>(info.st_size);
  state.modifiedSeconds = static_cast<long long>(info.st_mtim.tv_sec);
  state.modifiedNanoseconds = static_cast<long long>(info.st_mtim.tv_nsec);
  return state;
}
