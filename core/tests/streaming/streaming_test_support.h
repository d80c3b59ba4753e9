#pragma once

// Trackables with a solve state of the test's choosing, for the streaming outputs' tests.
#include "core/devices/streamable_trackable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace StreamingTesting {

inline constexpr size_t kCurrentStateOffset = 4195192;   // the current solve state in a trackable image

struct Pose {
  bool tracked = true;
  float x = 0, y = 0, z = 0;
  float yaw = 0, pitch = 0, roll = 0;
};

// A trackable of count markers whose current solve state holds pose; its frame
// markers sit at (x + 0.1 i, y, z + 0.01 i) with label 100 + i and size 0.01 + 0.001 i.
inline cStreamableTrackable* MakeTrackable(const char* name, int id, int count, const Pose& pose) {
  Marker model[cTrackable::kMaxMarkers] = {};
  for (int i = 0; i < count; ++i) model[i] = {0.05f * static_cast<float>(i), 0.03f * static_cast<float>(i % 2),
                                              0.02f * static_cast<float>(i * i), 0, 0, 0};
  auto* trackable = new cStreamableTrackable(count, model, false);
  cTrackableSettings settings = trackable->Settings();
  std::snprintf(settings.name, sizeof(settings.name), "%s", name);
  settings.id = id;
  trackable->SetSettings(settings);

  std::vector<uint8_t> image(cTrackable::kImageSize);
  trackable->WriteImage(image.data());
  CSolveState state = trackable->State();
  state.tracked = pose.tracked;
  state.x = pose.x, state.y = pose.y, state.z = pose.z;
  state.yaw = pose.yaw, state.pitch = pose.pitch, state.roll = pose.roll;
  for (int i = 0; i < count; ++i) {
    const float f = static_cast<float>(i);
    state.positions[i] = {pose.x + 0.1f * f, pose.y, pose.z + 0.01f * f, 0.01f + 0.001f * f, 100 + i, 0};
  }
  state.Write(image.data() + kCurrentStateOffset);
  EXPECT_EQ(trackable->ReadImage(image.data(), image.size(), false), nullptr);
  return trackable;
}

}  // namespace StreamingTesting
