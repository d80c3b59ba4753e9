// Timeline files: any bytes either load or are refused with a text; what loads writes
// back as a version 2 stream that reads again to the same bytes.
#include "camera/util/serializer.h"
#include "core/timeline/timeline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

double cTimeline::CameraManagerTime() { return 0.0; }

namespace {

std::vector<uint8_t> Bytes(const cTimeline& timeline) {
  Core::cSerializer s(65536);
  timeline.Write(s);
  std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
  s.ReadData(bytes.data(), s.Size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Core::cSerializer in(4096);
  in.WriteData(data, static_cast<int>(size));
  std::unique_ptr<cTimeline> timeline;
  try {
    timeline = std::make_unique<cTimeline>(in);
  } catch (const char*) {
    return 0;
  }
  if (timeline->TrackCount() > cTimeline::kMaxTracks) std::abort();
  for (int i = 0; i < timeline->TrackCount(); ++i) {
    cTimelineTrack* track = timeline->Track(i);
    track->FindIndex(0.5);
    track->FrameAt(timeline->Position());
  }
  timeline->StepForward();
  timeline->StepBackward();
  timeline->NextFrameTime(0.0);
  timeline->PreviousFrameTime(1.0);

  const std::vector<uint8_t> written = Bytes(*timeline);
  Core::cSerializer again(4096);
  again.WriteData(written.data(), static_cast<int>(written.size()));
  cTimeline reread(again);
  if (Bytes(reread) != written) std::abort();
  return 0;
}
