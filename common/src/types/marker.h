#pragma once

#include <cstdint>
#include <type_traits>

// One 3D marker of the point cloud, passed in arrays of up to 512 across the engine API;
// the engine library's header defines it for its callers and the engine alike.
#include "engine/include/QVLumetrax64Types.h"

static_assert(sizeof(Marker) == 24, "Marker is six 32-bit words");
static_assert(std::is_trivially_copyable_v<Marker> && std::is_standard_layout_v<Marker>);
