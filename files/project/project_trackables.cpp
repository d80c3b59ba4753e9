#include "files/project/project_trackables.h"

#include "core/app_core.h"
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
  cTrackableList* list = core.Trackables();
  if (!list) return;
  for (const std::vector<uint8_t>& image : images) {
    if (list->Count() >= cTrackableList::kMaxTrackables) return;
    std::unique_ptr<cTrackable> trackable;
    try {
      trackable = std::make_unique<cTrackable>(image.data(), image.size());
    } catch (const char*) {
      continue;   // a malformed image is skipped like a record of the wrong size
    }
    if (list->AddTrackable(trackable.get())) trackable.release();
  }
}
