// Fuzz target for the club definition file and the club tracker's project blob: the
// bytes are loaded as a club definition file from disk and read as a project blob. A
// refused record must leave no club; an accepted one is installed into a tracker and
// tracked over a few frames built from its own points, and the identification is reset
// with the blob's parameters, so that nothing read can make later arithmetic fail.
#include "camera/util/serializer.h"
#include "modules/club/club_identification.h"
#include "modules/club/club_records.h"
#include "modules/club/club_tracker.h"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The club's six markers moved along x: tracking a club that was just read.
void Track(cClubTracker& tracker, const ClubDefinition& d) {
  for (int frame = 0; frame < 6; ++frame) {
    std::vector<Marker> markers(d.points, d.points + 6);
    for (Marker& m : markers) m.x += 0.05f * frame;
    if (frame == 3) markers.pop_back();  // one shaft marker hidden
    tracker.Update(0.004 * frame, static_cast<int>(markers.size()), markers.data());
  }
  for (const SwingSample* s = tracker.History().First(); s; s = s->next) {
    if (!std::isfinite(s->headSpeed) || !std::isfinite(s->deflection) || !std::isfinite(s->headState.x)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const std::string path = "/tmp/club_definition_fuzz_" + std::to_string(getpid()) + ".club";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  std::string error;
  const ClubDefinition definition = LoadClubDefinitionFile(path, &error);
  if (!error.empty() && definition.defined) std::abort();
  if (error.empty() != (size >= static_cast<size_t>(ClubDefinition::kSize) &&
                        ClubDefinition::Validate(data) == nullptr)) {
    std::abort();
  }
  // Built once: a tracker and an identification build their trackables on every install.
  static cClubTracker tracker;
  static cClubIdentification identification;
  if (definition.Usable()) {
    ClubTrackerSettings settings;
    InstallClubDefinition(settings, definition);
    tracker.SetClubDefinition(settings);
    Track(tracker, definition);
  }

  Core::cSerializer stream(512);
  stream.WriteData(data, static_cast<int>(size));
  ClubTrackerSettings settings;
  ClubIdentificationParameters parameters;
  const char* refusal = ReadClubProjectBlob(stream, settings, parameters);
  if (!refusal && size < static_cast<size_t>(kClubProjectBlobSize)) std::abort();
  uint8_t image[ClubTrackerSettings::kSize];
  settings.Write(image);
  if (ClubTrackerSettings::Validate(image) != nullptr) std::abort();
  if (settings.definition.Usable()) {
    tracker.SetClubDefinition(settings);
    Track(tracker, settings.definition);
  }
  if (!refusal) {
    identification.Reset(parameters);
    std::vector<Marker> markers(settings.definition.points, settings.definition.points + 8);
    identification.Identify(static_cast<int>(markers.size()), markers.data());
  }
  return 0;
}
