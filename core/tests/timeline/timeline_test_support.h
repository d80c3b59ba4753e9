#pragma once

#include "camera/frames/compressed_frame.h"
#include "camera/util/serializer.h"
#include "core/timeline/timeline.h"

#include <cstdint>
#include <vector>

// Recorded frames made from bytes as the camera library serialises them, for tests and
// benchmarks of takes.
namespace TimelineTesting {

using Bytes = std::vector<uint8_t>;

// One compressed camera frame record (with its header unless asked), carrying a few data
// bytes so a round trip shows in the content.
inline Bytes CameraFrameRecord(int serial, int frameId, const Bytes& data, bool header = true, int revision = 7) {
  Core::cSerializer s(static_cast<int>(data.size()) + 128);
  if (header) {
    s.WriteByte(3);  // version
    s.WriteByte(0);  // no sync values
  }
  s.WriteUInt(static_cast<uint32_t>(frameId));
  s.WriteBool(false);
  s.WriteShort(1);
  s.WriteShort(static_cast<uint16_t>(revision));
  s.WriteDouble(0.5);
  s.WriteUInt(static_cast<uint32_t>(serial));
  s.WriteUInt(2);
  s.WriteUInt(static_cast<uint32_t>(data.size()));
  s.WriteData(data.data(), static_cast<int>(data.size()));
  s.WriteShort(0);
  s.WriteShort(0);
  s.WriteUInt(0);
  Bytes bytes(static_cast<size_t>(s.Size()));
  s.ReadData(bytes.data(), s.Size());
  return bytes;
}

inline Visorium::CompressedFrame* CameraFrame(int serial, int frameId, const Bytes& data = {1, 2, 3},
                                              int revision = 7) {
  const Bytes record = CameraFrameRecord(serial, frameId, data, true, revision);
  return new Visorium::CompressedFrame(record.data(), static_cast<int>(record.size()), 2);
}

// A recorded frame group of the given cameras (serial, revision) at a time.
struct CameraId {
  int serial;
  int revision;
};
inline cTimelineFrame* FrameOf(double time, const std::vector<CameraId>& cameras, int frameId = 0) {
  auto* frame = new cTimelineFrame(static_cast<int>(cameras.size()), time);
  for (const CameraId& c : cameras) frame->Add(CameraFrame(c.serial, frameId, {1, 2, 3}, c.revision));
  return frame;
}

inline cTimelineTrack* TrackOf(const std::vector<double>& times, const std::vector<CameraId>& cameras) {
  auto* track = new cTimelineTrack;
  int id = 0;
  for (double t : times) track->Append(FrameOf(t, cameras, id++));
  return track;
}

inline Bytes ToBytes(const cTimeline& timeline) {
  Core::cSerializer s(4096);
  timeline.Write(s);
  Bytes bytes(static_cast<size_t>(s.Size()));
  s.ReadData(bytes.data(), s.Size());
  return bytes;
}

}  // namespace TimelineTesting
