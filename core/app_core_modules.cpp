// The engine core's application modules: creation, broadcasts and project blobs.
#include "camera/util/serializer.h"
#include "core/app_core.h"
#include "core/modules/application_module.h"
#include "core/modules/module_factory.h"

#include <map>

// Fills the module list from the factory or by hand, passes engine events to each module, and
// turns the modules' settings into blobs and back. List order is the order of the broadcasts, and
// it also tells apart modules that share an ID when settings are loaded. The list owns its modules
// until DeleteModules frees them. CreateModules appends without clearing, so a second call without
// DeleteModules in between adds a second set. A factory entry that yields null is left out, so a
// list position can differ from the factory index.
void cAppCore::CreateModules() {
  cModuleFactory* factory = cModuleFactory::Instance();
  for (int i = 0; i < factory->Count(); ++i) {
    if (cApplicationModule* module = factory->CreateModule(i)) mModules.push_back(module);
  }
}

// Takes ownership: DeleteModules later deletes the pointer, so it must come from new and be added
// only once. Null is ignored.
void cAppCore::AddModule(cApplicationModule* module) {
  if (module) mModules.push_back(module);
}

// While the loop runs the list still holds pointers already deleted, so a module's destructor must
// not walk it or call ModuleByID.
void cAppCore::DeleteModules() {
  for (cApplicationModule* module : mModules) delete module;
  mModules.clear();
}

cApplicationModule* cAppCore::ModuleAt(int position) const {
  return position >= 0 && position < ModuleCount() ? mModules[static_cast<size_t>(position)] : nullptr;
}

// When several modules share an ID the first in list order wins, which is why LoadModuleSettings
// does its own matching.
cApplicationModule* cAppCore::ModuleByID(int id) const {
  for (cApplicationModule* module : mModules) {
    if (module->ModuleID() == id) return module;
  }
  return nullptr;
}

void cAppCore::NotifyModulesFrameGroup(SyncGroup* group, double time, int frameCount, Visorium::Frame** frames) {
  // A group outside the engine's list reaches the modules as index -1.
  const int index = SyncGroupIndex(group);
  for (cApplicationModule* m : mModules) m->ProcessFrameGroup(time, index, frameCount, frames);
}
void cAppCore::NotifyModulesPreTracking(int count, ::Marker* markers) {
  for (cApplicationModule* m : mModules) m->PreTrackingUpdate(count, markers);
}
void cAppCore::NotifyModulesPostTracking(int count, ::Marker* markers) {
  for (cApplicationModule* m : mModules) m->PostTrackingUpdate(count, markers);
}
void cAppCore::NotifyModulesFrameUpdate(double time, int count, ::Marker* markers) {
  for (cApplicationModule* m : mModules) m->FrameUpdate(time, count, markers);
}
void cAppCore::NotifyModulesSelectionUpdate(int count, ::Marker* markers) {
  for (cApplicationModule* m : mModules) m->SelectionUpdate(count, markers);
}
void cAppCore::NotifyModulesDrawCameraView(Visorium::Camera* camera, Visorium::Frame* frame) {
  for (cApplicationModule* m : mModules) m->DrawCameraView(camera, frame);
}
void cAppCore::NotifyModulesDrawOverlay(int width, int height) {
  for (cApplicationModule* m : mModules) m->DrawOverlay(width, height);
}
void cAppCore::NotifyModulesRefreshSettings() {
  for (cApplicationModule* m : mModules) m->RefreshSettings();
}
void cAppCore::NotifyModulesUpdatePane() {
  for (cApplicationModule* m : mModules) m->UpdatePane();
}
void cAppCore::NotifyModulesProjectChanged() {
  for (cApplicationModule* m : mModules) m->ProjectChanged();
}
void cAppCore::NotifyModulesCameraListChanged() {
  for (cApplicationModule* m : mModules) m->CameraListChanged();
}
void cAppCore::NotifyModulesGroupsChanged() {
  for (cApplicationModule* m : mModules) m->CameraGroupsChanged();
}
void cAppCore::NotifyModulesTakeChanged() {
  for (cApplicationModule* m : mModules) m->TakeChanged();
}

namespace {
constexpr int kSettingsBlock = 1048576;
}

// Gives one blob per module in list order, even for a module that writes nothing: its size is 0
// and LoadModuleSettings passes over it.
std::vector<cModuleSettingsBlob> cAppCore::SaveModuleSettings() {
  std::vector<cModuleSettingsBlob> blobs;
  for (int i = 0; i < ModuleCount(); ++i) {
    Core::cSerializer stream(kSettingsBlock);
    mModules[static_cast<size_t>(i)]->SaveSettings(stream);
    cModuleSettingsBlob blob;
    blob.position = i;
    blob.moduleUID = mModules[static_cast<size_t>(i)]->ModuleID();
    blob.settingsSize = stream.Size();
    blob.bytes.resize(static_cast<size_t>(blob.settingsSize));
    // Saving has moved the stream on, so it goes back to the start before its bytes are copied
    // out.
    stream.Rewind();
    if (blob.settingsSize > 0) stream.ReadData(blob.bytes.data(), blob.settingsSize);
    blobs.push_back(std::move(blob));
  }
  return blobs;
}

// Matches by ID and by order among equal IDs; the stored position is not used, so modules with
// different IDs may change places between saving and loading. With modules of IDs 7, 9, 7, the
// second blob for 7 has occurrence 1 and goes to the third module.
void cAppCore::LoadModuleSettings(const std::vector<cModuleSettingsBlob>& blobs) {
  std::map<int, int> seen;  // blobs of each ID handed out so far
  for (const cModuleSettingsBlob& blob : blobs) {
    // Counted before any blob is skipped: an empty one still uses up its turn, so the next blob of
    // that ID reaches the next module.
    const int occurrence = seen[blob.moduleUID]++;
    cApplicationModule* target = nullptr;
    int match = 0;
    for (cApplicationModule* module : mModules) {
      if (module->ModuleID() != blob.moduleUID) continue;
      if (match++ == occurrence) {
        target = module;
        break;
      }
    }
    // A stored size that disagrees with the bytes present never reads past them.
    if (!target || blob.settingsSize <= 0 || blob.bytes.empty()) continue;
    Core::cSerializer stream(kSettingsBlock);
    stream.WriteData(blob.bytes.data(), static_cast<int>(blob.bytes.size()));
    stream.Rewind();
    target->LoadSettings(stream);
  }
}
