#pragma once

#include <cstdint>
#include <vector>

class cAppCore;

// The engine core's trackables as the project stores them: one fixed-size stored image
// each, in list order. This is where the trackables file's own trackable (with its
// streaming fields) takes over when it arrives; until then the images are those of the
// engine's cTrackable.
std::vector<std::vector<uint8_t>> ProjectTrackableImages(cAppCore& core);

// Adds a trackable built from each image to those already defined. Images the trackable
// refuses, and those past what the list holds (32), are dropped.
void AddProjectTrackables(cAppCore& core, const std::vector<std::vector<uint8_t>>& images);
