#pragma once

#include "core/devices/streamable_trackable.h"

#include <memory>
#include <string>
#include <vector>

namespace Core {
class cSerializer;
}
class cTrackableList;

// The trackables file: int32 6688, int32 8866, the count n, then n trackable images of
// cTrackable::kImageSize bytes, little-endian, in list order. Refusals are thrown as
// character strings; nothing is handed back from a refused stream. A stream whose size
// is not 12 + n images, or with an image a trackable cannot be, is "Not a trackables
// file" as much as one with the wrong marker words.
namespace TrackablesFile {

inline constexpr int32_t kMarker1 = 6688;
inline constexpr int32_t kMarker2 = 8866;
inline constexpr const char* kNotTrackables = "Not a trackables file";
inline constexpr const char* kUnableToOpen = "Unable to open file";
inline constexpr const char* kUnableToWrite = "Unable to write file";

void Write(const cTrackableList& list, Core::cSerializer& stream);
// Every trackable of a stream that holds exactly its n images, each validated; the
// images are all read before anything is handed back.
std::vector<std::unique_ptr<cStreamableTrackable>> Read(Core::cSerializer& stream);
// Adds in order while the list takes them; the ones it refuses are destroyed. Returns
// the number added.
int AddTo(cTrackableList& list, std::vector<std::unique_ptr<cStreamableTrackable>> trackables);

// Written to a temporary file beside path and renamed over it; path is left as it was on
// a failure.
void Save(const cTrackableList& list, const std::string& path);
// The whole file, read as Read reads a stream; a file whose markers or size cannot be a
// trackables file's is refused before it is read.
std::vector<std::unique_ptr<cStreamableTrackable>> Load(const std::string& path);
// A file's stream, refused as Load refuses it ("Not a trackables file").
void ReadFile(const std::string& path, Core::cSerializer& stream);

}  // namespace TrackablesFile
