#pragma once

#include "camera/util/singleton.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A loaded 3D model that rigid bodies and trackables are drawn with. The model reader
// derives from it.
class cLoadedModel {
 public:
  virtual ~cLoadedModel() = default;
};

// One loaded model and the path it was asked for. The whole path is kept: a path cut
// short would never match its own request again, and the file would load on every frame.
class ModelEntry {
 public:
  ModelEntry(std::unique_ptr<cLoadedModel> model, const char* path);
  cLoadedModel* Model() const { return mModel.get(); }
  const char* Path() const { return mPath.c_str(); }

 private:
  std::unique_ptr<cLoadedModel> mModel;
  std::string mPath;
};

// The process-wide registry of loaded models: each file is loaded once and kept for the
// life of the process. A file that fails to load is not tried again until it changes
// (size, time or identity) or appears, since drawing asks for it on every frame.
// Frame-step and drawing thread; not locked beyond creation.
class ModelManager : public Visorium::Singleton<ModelManager> {
 public:
  // Reads a model file; throws (anything) when the file does not load.
  using Loader = std::function<std::unique_ptr<cLoadedModel>(const char* path)>;

  // The model reader installs itself; without one nothing loads.
  void SetLoader(Loader loader) { mLoader = std::move(loader); }
  bool HasLoader() const { return static_cast<bool>(mLoader); }
  // The entry of a path already loaded (letter case ignored), else a newly loaded one;
  // null for an empty path or a file that does not load (the failure is remembered with
  // the file's state, and the next request loads again only once the file has changed).
  ModelEntry* FindOrLoad(const char* path);
  int Count() const { return static_cast<int>(mEntries.size()); }

 private:
  // What a failed path looked like on disk when it failed.
  struct FileState {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FileState&) const = default;
  };
  struct Failure {
    std::string path;
    FileState state;
  };
  static FileState StateOf(const char* path);

  std::vector<std::unique_ptr<ModelEntry>> mEntries;
  std::vector<Failure> mFailures;
  Loader mLoader;
};
