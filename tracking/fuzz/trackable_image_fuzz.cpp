// Fuzz target for the trackable and flex-link stream images: arbitrary bytes are read
// as an image over a solved trackable. A refused image must leave the trackable exactly
// as it was; an accepted one must solve a frame and write an image of the right size.
#include "tracking/trackables/flex.h"
#include "tracking/trackables/trackable_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

Marker At(float x, float y, float z) {
  Marker m{};
  m.x = x;
  m.y = y;
  m.z = z;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > cTrackable::kImageSize + 16) return 0;
  // Short inputs are spread over a full-size image so the fuzzer reaches the checks
  // behind the length test: byte 0 picks where they land.
  // Buffers live across runs: a fresh 4 MB per run would dominate the run time.
  static std::vector<uint8_t> image(cTrackable::kImageSize), before(cTrackable::kImageSize),
      after(cTrackable::kImageSize);
  std::fill(image.begin(), image.end(), 0);
  size_t length = size;
  if (size > 0 && size < 4096) {
    static const size_t kOffsets[] = {0, 376, 4194720, 4195192, 4195664, 4224192 - 64};
    const size_t at = kOffsets[data[0] % 6];
    std::memcpy(image.data() + at, data + 1, std::min(size - 1, image.size() - at));
    // A legal history length unless the input brings its own.
    if (at != 4194720) image[4194720 + 436] = 10;
    length = (data[0] & 0x80) ? cTrackable::kImageSize : size;
  } else if (size > 0) {
    std::memcpy(image.data(), data, std::min(size, image.size()));
  }

  const Marker model[4] = {At(0, 0, 0), At(0.07f, 0, 0), At(0, 0.05f, 0), At(0, 0, 0.04f)};
  cTrackableList list;
  auto* trackable = new cTrackable(4, model, true);
  list.AddTrackable(trackable);
  trackable->WriteImage(before.data());
  if (trackable->ReadImage(image.data(), length, true)) {
    trackable->WriteImage(after.data());
    if (std::memcmp(before.data(), after.data(), before.size()) != 0) std::abort();
  } else {
    list.BeginFrame();
    for (const Marker& m : model) list.AddMarker(m);
    list.AddMarker(At(0.01f, 0.02f, 0.03f));
    list.Solve();
    trackable->RecordHistory();
    trackable->WriteImage(after.data());
  }

  cFlex flex;
  if (!flex.ReadImage(data, size)) {
    std::vector<uint8_t> out(cFlex::kImageSize);
    flex.WriteImage(out.data());
  }
  return 0;
}
