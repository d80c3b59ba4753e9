#pragma once

#include "render/fonts/builtin_fonts.h"

// The graph renderer's fonts, rasterised from DejaVu Sans at build time (font_maker):
// large (48 pixels) and small (16 pixels) proportional text drawn from a texture, and a
// 12-pixel font drawn as bitmaps at the raster position.
const cFontAsset& GraphLargeFontAsset();
const cFontAsset& GraphSmallFontAsset();
const cFontAsset& GraphBitmapFontAsset();
