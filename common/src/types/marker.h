#pragma once

#include <cstdint>
#include <type_traits>

// One 3D marker of the point cloud, passed in arrays of up to 512 across the engine API.
// Positions in metres; residual in metres per ray (shown x1000 as "mm/ray").
// The default constructor leaves the fields unset: marker arrays are built without
// initialisation.
// The engine library's public header declares the same record for its callers.
#ifndef LUMETRA_MARKER_DEFINED
#define LUMETRA_MARKER_DEFINED
struct Marker {
  float x;
  float y;
  float z;
  float size;      // streamed as the labelled marker's size
  int32_t label;   // 0 when unlabelled
  float residual;  // reconstruction residual
};
#endif

static_assert(sizeof(Marker) == 24, "Marker is six 32-bit words");
static_assert(std::is_trivially_copyable_v<Marker> && std::is_standard_layout_v<Marker>);
