#pragma once

#include <QtGui/QIcon>

// The pictures of the Standard toolbar's commands, drawn here at the toolbar's 16 x 15
// pixels (light strokes for the dark command bars). A command without a picture of its
// own gets an empty icon.
namespace CommandIcons {

constexpr int kWidth = 16;
constexpr int kHeight = 15;

QIcon ForCommand(int id);

}  // namespace CommandIcons
