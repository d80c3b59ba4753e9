#include "core/devices/model_manager.h"

#include <cstdio>
#include <strings.h>

ModelEntry::ModelEntry(std::unique_ptr<cLoadedModel> model, const char* path) : mModel(std::move(model)) {
  std::snprintf(mPath, sizeof(mPath), "%s", path ? path : "");
}

ModelEntry* ModelManager::FindOrLoad(const char* path) {
  if (!path || !*path) return nullptr;
  for (auto& entry : mEntries) {
    if (strcasecmp(entry->Path(), path) == 0) return entry.get();
  }
  if (!mLoader) return nullptr;
  std::unique_ptr<cLoadedModel> model;
  try {
    model = mLoader(path);
  } catch (...) {
    return nullptr;
  }
  if (!model) return nullptr;
  mEntries.push_back(std::make_unique<ModelEntry>(std::move(model), path));
  return mEntries.back().get();
}
