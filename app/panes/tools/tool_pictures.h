#pragma once

// The pictures the tool panes show through the kit's image manager, drawn once on first
// use and registered under the program's image ids.
namespace ToolPictures {

inline constexpr int kGroundPlane = 12;    // the three floor markers, 158 x 82
inline constexpr int kAccuracyWand = 13;   // the two-marker wand, 158 x 50
inline constexpr int kVector = 14;         // the three-marker arrangement, 98 x 70
inline constexpr int kLinearWand = 130;    // the wand with three markers in a line, 199 x 62

void Register(int id);   // draws and registers the picture unless it already is

// The markup that shows one registered picture centred on the control.
const char* PictureMarkup(int id);

}  // namespace ToolPictures
