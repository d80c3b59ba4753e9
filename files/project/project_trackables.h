#pragma once

#include <cstdint>
#include <vector>

class cAppCore;

// The engine core's trackables as the project stores them: one fixed-size trackable
// image each, in list order, the image the trackables file holds. The streaming handles
// are not stored: a loaded trackable gets its trackers when the outputs next stream.
std::vector<std::vector<uint8_t>> ProjectTrackableImages(cAppCore& core);

// Adds a streamable trackable built from each image to those already defined. Images
// the trackable refuses, and those past what the list holds (32), are dropped.
void AddProjectTrackables(cAppCore& core, const std::vector<std::vector<uint8_t>>& images);
