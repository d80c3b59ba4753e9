#pragma once

#include <array>

// The tool panels' pictures as one Qt resource bundle under :/newPrefix/resources/: the
// panels' caption border, the range slider's handles, the logos and the chart and tool
// icons, drawn by the project's own code when the program is built. The bundle registers
// itself while the program starts (before any panel exists) and goes at exit; a panel
// that needs it registers it once more when it opens, which changes nothing.
namespace ToolImages {

inline constexpr const char* kFolder = ":/newPrefix/resources/";
inline constexpr int kCount = 17;

// Registers the bundle; harmless when it already is.
void Register();
// The bundle's file names, in its order.
const std::array<const char*, kCount>& Names();

}  // namespace ToolImages
