#pragma once

#include <string>

namespace Core {
class cSerializer;
}
class cAppCore;

// Loading a recorded take from a timeline file: the file is read whole into a stream
// of 1 MiB blocks (an unopenable path throws "Unable to open file") and handed to
// LoadTimelineFromStream, which builds and installs the timeline, adds camera groups
// up to its track count, moves each track's cameras into their group (virtual cameras
// for serials that are not connected; a synchronisation device of revision 23 for its
// own) and tells the modules the take changed.
//
// The timeline file format joins with the timeline itself; until then a stream is
// refused with "Unable to read timeline" before anything changes.
void LoadTimeline(cAppCore& core, const std::string& path);
void LoadTimelineFromStream(cAppCore& core, Core::cSerializer& stream);
