#pragma once

#include <QtGui/QIcon>
#include <QtGui/QImage>

// The program's own icon, drawn here so that the window, the Quick Start dialog and the
// desktop's launcher (through the files the build writes from it) show one picture: an
// infrared camera's ring of lights around a marker, on a dark rounded square.
namespace ProgramIcon {

// Sizes the icon is drawn at, the desktop's usual ones.
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The picture at size x size pixels (premultiplied ARGB, transparent outside the square);
// size is clamped to 8..1024.
QImage Draw(int size);

// Every size of kSizes in one icon.
QIcon Icon();

}  // namespace ProgramIcon
