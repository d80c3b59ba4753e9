#pragma once

namespace Visorium {

// Receiver of a frame synchroniser's groups. Called with the synchroniser's lock held:
// only note that a group is ready and take it later with NextFrameGroup.
class cModuleSyncListener {
 public:
  virtual ~cModuleSyncListener() = default;

  virtual void FrameGroupAvailable() {}
};

}  // namespace Visorium
