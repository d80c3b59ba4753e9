#pragma once

#include <cstddef>
#include <cstdint>

// The fonts that ship with the engine, rasterised at build time from the DejaVu fonts
// (font_maker): a bitmap-font descriptor and its glyph image of 8-bit coverage values,
// ready for GLFont::LoadFromMemory.
struct cFontAsset {
  const char* descriptor;
  size_t descriptorLength;
  int imageWidth;
  int imageHeight;
  const uint8_t* coverage;  // imageWidth x imageHeight, first row first
};

const cFontAsset& TextFontAsset();   // proportional, for labels and overlays
const cFontAsset& FixedFontAsset();  // monospaced, for numbers in columns
