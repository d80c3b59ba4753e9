#include "files/project/take_loading.h"

#include "camera/util/serializer.h"
#include "files/calibration/calibration_file.h"

namespace {
constexpr int kStreamBlock = 1048576;
}

void LoadTimeline(cAppCore& core, const std::string& path) {
  Core::cSerializer stream(kStreamBlock);
  ReadWholeFile(path, stream);
  LoadTimelineFromStream(core, stream);
}

void LoadTimelineFromStream(cAppCore& core, Core::cSerializer& stream) {
  (void)core, (void)stream;
  throw "Unable to read timeline";
}
