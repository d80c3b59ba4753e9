/*
 * Turns the engine's trackables into fixed-size byte images for a save, and on a load builds
 * streamable trackables from such images. A load adds to the list the engine already holds, so the
 * room left depends on what was there before. Images that cannot be added are counted by cause and
 * named in one message at the end, while the others still load.
 */
#include "files/project/project_trackables.h"

#include "core/app_core.h"
#include "core/engine_messages.h"
#include "core/devices/streamable_trackable.h"
#include "files/project/project_contents.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <memory>
#include <string>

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
  int invalid = 0, full = 0;
  for (const std::vector<uint8_t>& image : images) {
    // Checked before the image is read, so once the list is full a malformed image counts as
    // beyond the limit, not as invalid.
    if (core.TrackableCount() >= cTrackableList::kMaxTrackables) {
      ++full;
      continue;
    }
    std::unique_ptr<cStreamableTrackable> trackable;
    try {
      trackable = std::make_unique<cStreamableTrackable>(image.data(), image.size());
    } catch (const char*) {
      ++invalid;   // a malformed image is skipped like a record of the wrong size
      continue;
    }
    // A refusal by the engine itself is also reported as beyond the limit.
    if (!core.AddTrackable(std::move(trackable))) ++full;
  }
  // The load goes on without them, but the user must learn that they are missing.
  if (invalid > 0 || full > 0) {
    std::string text = std::to_string(invalid + full) + " of the project's " + std::to_string(images.size()) +
                       " trackables were not loaded:";
    if (invalid > 0) text += " " + std::to_string(invalid) + " with an invalid trackable image";
    if (invalid > 0 && full > 0) text += ",";
    if (full > 0) text += " " + std::to_string(full) + " beyond the " + std::to_string(cTrackableList::kMaxTrackables) +
                          " trackables the engine holds";
    ReportEngineMessage("Trackables Skipped", text + ".");
  }
}
