#pragma once

#include <cstdint>

namespace Core {
class cSerializer;
}

// The timeline file's constants and the checks its readers share. Little-endian int32
// markers, then the track count; each track its frame count, first and last timestamps
// (only with frames) and frame records.
namespace TimelineFile {

inline constexpr int32_t kMarker1Version2 = 7788;
inline constexpr int32_t kMarker2Version2 = 8877;
inline constexpr int32_t kMarker1Version1 = 6699;
inline constexpr int32_t kMarker2Version1 = 9966;
inline constexpr int kMaxTracks = 16;
// Frame id, flags, type, revision, timestamp, serial, kind, data size, object count,
// hardware id and segment count: the least a compressed frame without header holds.
inline constexpr int kMinCompressedFrameBytes = 37;
inline constexpr int kMinFrameRecordBytes = 12;  // camera-frame count and timestamp

inline constexpr const char* kNotSupported = "Timeline file not supported";
inline constexpr const char* kTooManyTracks = "Unable to add timeline track to timeline: max tracks reached";
inline constexpr const char* kCorrupt = "Timeline file is corrupt";
inline constexpr const char* kUnableToOpen = "Unable to open file";
inline constexpr const char* kUnableToWrite = "Unable to write file";

// Throws kCorrupt unless the stream still holds the bytes.
void Need(Core::cSerializer& serializer, int64_t bytes);

}  // namespace TimelineFile
