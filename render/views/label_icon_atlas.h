#pragma once

#include <memory>

class Surface;

// The label band's number icon: a 192 x 32 four-byte surface with mipmaps, white with the
// alpha of a coverage picture, in 64 x 32 cells: the normal icon at x 0 and the
// highlighted one (mouse over) at x 128. Its texture is made in the context current at
// first use.
std::unique_ptr<Surface> MakeLabelIconAtlas();

// The coverage picture behind it, 192 x 32, first row first.
const unsigned char* LabelIconCoverage();
