#pragma once

namespace Visorium {

class Camera;
struct SyncSettings;

// What a camera tells the camera manager: a camera that became disconnected or unused,
// and a new exposure or frame rate to propagate to follower devices. The camera
// manager installs itself here (SetCameraManagerHooks) while it lives; until then the
// calls go to a default that does nothing, so cameras work without a manager (tests,
// tools). The installed object must outlive every camera that may call it.
class cCameraManagerHooks {
 public:
  virtual ~cCameraManagerHooks() = default;

  virtual void ReleaseIfUnused(Camera* camera) { (void)camera; }
  virtual void PropagateExposure(Camera* camera, int value) { (void)camera, (void)value; }
  virtual void PropagateFrameRate(Camera* camera, int rate, bool force) {
    (void)camera, (void)rate, (void)force;
  }
  // The system-wide synchronisation settings; without a manager out is left as it is.
  virtual void GetSyncSettings(SyncSettings& out) { (void)out; }
  // Applies new settings to every device; throws the text of a device that refuses.
  virtual void SetSyncSettings(const SyncSettings& next) { (void)next; }
  // A revision-21 camera is listed; the alternate firmware file was present at start-up.
  virtual bool HasRevision21Camera() { return false; }
  virtual bool AlternateFirmware() { return false; }
};

// The installed hooks, never null. Safe from any thread.
cCameraManagerHooks* CameraManagerHooks();
// Installs hooks; null restores the default that does nothing.
void SetCameraManagerHooks(cCameraManagerHooks* hooks);

}  // namespace Visorium
