#pragma once

#include <string>

namespace Core {
class cSerializer;
}
class cAppCore;

// Loading a recorded take from a timeline file. The timeline is read whole first, so a
// file that cannot be read ("Unable to open file", "File is too large") or is refused by
// the timeline's reader changes nothing. Then the take replaces the engine's, camera
// groups are added until there is one per track, and each track's cameras (those of
// its first recorded frame group) move into that track's group: a serial that is not
// connected becomes a virtual camera, a synchronisation device (revision 23) a virtual
// device. Last the modules hear that the take changed. A take loaded while recording or
// playing leaves the engine live.
void LoadTimeline(cAppCore& core, const std::string& path);
void LoadTimelineFromStream(cAppCore& core, Core::cSerializer& stream);
