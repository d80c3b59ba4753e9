/*
 * Creates camera objects from replaceable creators, looked up by device kind or by revision
 * number, with one separate creator for further imagers. The constructor fills both tables and the
 * imager default; the Register methods can change them later. Each Create method copies its
 * creator under the lock, releases the lock, and then builds the object and starts its command
 * thread. The factory keeps no pointer to what it returns.
 */
#include "camera/manager/camera_factory.h"

#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/devices/camera_rev4.h"
#include "camera/devices/camera_rev9.h"
#include "camera/devices/camera_rev12.h"
#include "camera/devices/camera_rev13.h"
#include "camera/devices/camera_rev16.h"
#include "camera/devices/camera_rev21.h"
#include "camera/devices/camera_rev23.h"

namespace Visorium {

namespace {

// A camera's command thread starts once the whole revision object exists, so every
// camera beats "Alive" from its creation, commands queued or not.
Camera* Started(Camera* camera) {
  // A creator may return null; that is passed on to the caller without starting a thread.
  if (camera) camera->StartCommandThread();
  return camera;
}

}  // namespace

// The revision families built so far; the others join as they arrive.
cCameraFactory::cCameraFactory() {
  // Keys here are device kinds, not revision numbers, and the two are easily confused: key 12
  // gives CameraRev15 in this table but CameraRev12 in mRevisions. A new class needs an entry in
  // each table through which it should be reachable. Kind 17 is left out because
  // CreateForDeviceKind refuses it before any lookup.
  mDeviceKinds[kBaseDeviceKind] = [] { return new Camera(); };
  mDeviceKinds[1] = [] { return new CameraRev4(); };
  mDeviceKinds[2] = [] { return new CameraRev5(); };
  mDeviceKinds[3] = [] { return new CameraRev6(); };
  mDeviceKinds[4] = [] { return new CameraRev7(); };
  mDeviceKinds[6] = [] { return new CameraRev9(); };
  mDeviceKinds[15] = [] { return new CameraRev18(); };
  mDeviceKinds[5] = [] { return new CameraRev8(); };
  mDeviceKinds[8] = [] { return new CameraRev11(); };
  mDeviceKinds[9] = [] { return new CameraRev12(); };
  mDeviceKinds[10] = [] { return new CameraRev13(); };
  mDeviceKinds[11] = [] { return new CameraRev14(); };
  mDeviceKinds[12] = [] { return new CameraRev15(); };
  mDeviceKinds[13] = [] { return new CameraRev16(); };
  mDeviceKinds[14] = [] { return new CameraRev17(); };
  mDeviceKinds[16] = [] { return new CameraRev21(); };
  mDeviceKinds[19] = [] { return new CameraRev24(); };
  mDeviceKinds[20] = [] { return new CameraRev25(); };
  mDeviceKinds[22] = [] { return new CameraRev27(); };
  mDeviceKinds[18] = [] { return new CameraRev23(); };
  mDeviceKinds[21] = [] { return new CameraRev26(); };
  // Keys here are the revision numbers themselves. A number without an entry makes
  // CreateForRevision return null, even if its class is reachable by device kind.
  mRevisions[4] = [] { return new CameraRev4(); };
  mRevisions[5] = [] { return new CameraRev5(); };
  mRevisions[6] = [] { return new CameraRev6(); };
  mRevisions[7] = [] { return new CameraRev7(); };
  mRevisions[9] = [] { return new CameraRev9(); };
  mRevisions[8] = [] { return new CameraRev8(); };
  mRevisions[11] = [] { return new CameraRev11(); };
  mRevisions[12] = [] { return new CameraRev12(); };
  mRevisions[13] = [] { return new CameraRev13(); };
  mRevisions[14] = [] { return new CameraRev14(); };
  mRevisions[15] = [] { return new CameraRev15(); };
  mRevisions[16] = [] { return new CameraRev16(); };
  mRevisions[17] = [] { return new CameraRev17(); };
  mRevisions[18] = [] { return new CameraRev18(); };
  mRevisions[21] = [] { return new CameraRev21(); };
  mRevisions[23] = [] { return new CameraRev23(); };
  mRevisions[24] = [] { return new CameraRev24(); };
  mRevisions[26] = [] { return new CameraRev26(); };
  // Installs the default imager creator. CreateImager calls mImager without testing it, and
  // calling an empty std::function throws.
  RegisterImager(nullptr);
}

void cCameraFactory::RegisterDeviceKind(int kind, Creator creator) {
  cLockGuard guard(mLock);
  if (creator) {
    // Replaces an existing entry or adds a new one. Cameras already created are unaffected.
    mDeviceKinds[kind] = std::move(creator);
  } else {
    mDeviceKinds.erase(kind);
  }
}

void cCameraFactory::RegisterRevision(int revision, Creator creator) {
  cLockGuard guard(mLock);
  if (creator) {
    mRevisions[revision] = std::move(creator);
  } else {
    mRevisions.erase(revision);
  }
}

void cCameraFactory::RegisterImager(Creator creator) {
  cLockGuard guard(mLock);
  // An empty creator is swapped for the default, so mImager is never left empty.
  mImager = creator ? std::move(creator) : Creator([] { return new CameraRev16Child(); });
}

Camera* cCameraFactory::CreateImager() {
  Creator creator;
  {
    cLockGuard guard(mLock);
    // Copying lets another thread register a new creator while this one is still running.
    creator = mImager;
  }
  return Started(creator());
}

Camera* cCameraFactory::CreateForDeviceKind(int kind, bool alternateFirmware) {
  // Tested before the lookup, so even a creator registered for this kind is not used here.
  if (kind == kExternalDeviceKind) return nullptr;
  // Kind 9 normally gives CameraRev12; with the flag set it is looked up as kind 12 and gives
  // CameraRev15. If the entry for kind 12 has been removed the result is null, with no return to
  // kind 9.
  if (kind == kAlternateFirmwareKind && alternateFirmware) kind = kAlternateFirmwareTarget;
  Creator creator;
  {
    cLockGuard guard(mLock);
    auto it = mDeviceKinds.find(kind);
    if (it == mDeviceKinds.end()) return nullptr;
    creator = it->second;
  }
  // Constructed outside the lock: a camera constructor may take other singletons' locks.
  return Started(creator());
}

// The alternate firmware switch plays no part here: the revision number alone selects the entry.
Camera* cCameraFactory::CreateForRevision(int revision) {
  Creator creator;
  {
    cLockGuard guard(mLock);
    auto it = mRevisions.find(revision);
    if (it == mRevisions.end()) return nullptr;
    creator = it->second;
  }
  return Started(creator());
}

}  // namespace Visorium
