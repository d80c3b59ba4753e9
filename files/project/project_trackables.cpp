#include "files/project/project_trackables.h"

#include "core/app_core.h"
#include "core/devices/streamable_trackable.h"
#include "files/project/project_contents.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <memory>

static_assert(cTrackable::kImageSize == cProjectContents::kTrackableSize);
static_assert(cTrackableList::kMaxTrackables == cProjectContents::kMaxTrackables);

std::vector<std::vector<uint8_t>> ProjectTrackableImages(cAppCore& core) {
  std::vector<std::vector<uint8_t>> images;
  for (int i = 0; i < core.TrackableCount(); ++i) {
    if (cTrackable* trackable = core.TrackableByIndex(i)) {
      images.emplace_back(cTrackable::kImageSize);
      trackable->WriteImage(images.back().data());
    }
  }
  return images;
}

void AddProjectTrackables(cAppCore& core, const std::vector<std::vector<uint8_t>>& images) {
  for (const std::vector<uint8_t>& image : images) {
    if (core.TrackableCount() >= cTrackableList::kMaxTrackables) return;
    std::unique_ptr<cStreamableTrackable> trackable;
    try {
      trackable = std::make_unique<cStreamableTrackable>(image.data(), image.size());
    } catch (const char*) {
      continue;   // a malformed image is skipped like a record of the wrong size
    }
    core.AddTrackable(std::move(trackable));
  }
}
