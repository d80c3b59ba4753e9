// Build-time tool: rasterises a TrueType font into the bitmap-font assets the renderer
// loads (a descriptor text and an 8-bit coverage image) and writes them as a C++ source.
// Codes 32..126 and 160..255 are taken as Latin-1 code points.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include "stb_rect_pack.h"
#include "stb_truetype.h"

namespace {

struct FontSource {
  std::string symbol;  // C++ name of the asset getter
  std::string path;
  float pixelHeight = 0;
};

struct Glyph {
  int code, x, y, width, height, xoffset, yoffset, xadvance;
};

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return false;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return !out.empty();
}

// Packs the glyphs into the smallest image of the candidate sizes. The last row stays
// blank: the space glyph points at it so that it advances like a glyph, not by "base".
bool Rasterise(const FontSource& font, std::string& descriptor, std::vector<unsigned char>& image, int& width,
               int& height) {
  std::vector<unsigned char> ttf;
  if (!ReadFile(font.path, ttf)) {
    std::fprintf(stderr, "font_maker: cannot read %s\n", font.path.c_str());
    return false;
  }
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) return false;
  const float scale = stbtt_ScaleForPixelHeight(&info, font.pixelHeight);
  int ascent, descent, lineGap;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
  const int base = static_cast<int>(std::lround(ascent * scale));
  const int lineHeight = static_cast<int>(std::lround((ascent - descent + lineGap) * scale));

  const int sizes[][2] = {{256, 256}, {512, 256}, {512, 512}, {1024, 512}};
  for (const auto& size : sizes) {
    width = size[0];
    height = size[1];
    image.assign(static_cast<size_t>(width) * height, 0);
    stbtt_pack_context pack;
    if (!stbtt_PackBegin(&pack, image.data(), width, height - 2, width, 1, nullptr)) return false;
    stbtt_packedchar low[95], high[96];
    stbtt_pack_range ranges[2] = {};
    ranges[0].font_size = font.pixelHeight;
    ranges[0].first_unicode_codepoint_in_range = 32;
    ranges[0].num_chars = 95;
    ranges[0].chardata_for_range = low;
    ranges[1].font_size = font.pixelHeight;
    ranges[1].first_unicode_codepoint_in_range = 160;
    ranges[1].num_chars = 96;
    ranges[1].chardata_for_range = high;
    const int ok = stbtt_PackFontRanges(&pack, ttf.data(), 0, ranges, 2);
    stbtt_PackEnd(&pack);
    if (!ok) continue;

    std::vector<Glyph> glyphs;
    auto add = [&](int code, const stbtt_packedchar& c) {
      Glyph g{};
      g.code = code;
      g.x = c.x0;
      g.y = c.y0;
      g.width = c.x1 - c.x0;
      g.height = c.y1 - c.y0;
      g.xoffset = static_cast<int>(std::lround(c.xoff));
      g.yoffset = static_cast<int>(std::lround(c.yoff)) + base;
      if (g.width == 0 || g.height == 0) {  // blank glyph: one transparent pixel
        g.x = 0;
        g.y = height - 1;
        g.width = g.height = 1;
        g.xoffset = 0;
        g.yoffset = 0;
      }
      // The renderer advances the pen by xadvance - xoffset.
      g.xadvance = static_cast<int>(std::lround(c.xadvance)) + g.xoffset;
      glyphs.push_back(g);
    };
    for (int i = 0; i < 95; ++i) add(32 + i, low[i]);
    for (int i = 0; i < 96; ++i) add(160 + i, high[i]);

    char line[512];
    descriptor.clear();
    std::snprintf(line, sizeof line, "info face=\"%s\" size=%d bold=0 italic=0 charset=\"\" unicode=0\n",
                  font.symbol.c_str(), static_cast<int>(font.pixelHeight));
    descriptor += line;
    std::snprintf(line, sizeof line,
                  "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0 alphaChnl=0 redChnl=0 "
                  "greenChnl=0 blueChnl=0\n",
                  lineHeight, base, width, height);
    descriptor += line;
    descriptor += "page id=0 file=\"built-in\"\n";
    std::snprintf(line, sizeof line, "chars count=%zu\n", glyphs.size());
    descriptor += line;
    for (const Glyph& g : glyphs) {
      std::snprintf(line, sizeof line,
                    "char id=%-4d x=%-5d y=%-5d width=%-5d height=%-5d xoffset=%-5d yoffset=%-5d xadvance=%-5d "
                    "page=0  chnl=15\n",
                    g.code, g.x, g.y, g.width, g.height, g.xoffset, g.yoffset, g.xadvance);
      descriptor += line;
    }
    // Kerning pairs of the printable ASCII letters and digits the font adjusts.
    std::string kern;
    int pairs = 0;
    for (int a = 33; a < 127; ++a) {
      for (int b = 33; b < 127; ++b) {
        const int k = static_cast<int>(std::lround(stbtt_GetCodepointKernAdvance(&info, a, b) * scale));
        if (k == 0) continue;
        std::snprintf(line, sizeof line, "kerning first=%d  second=%d  amount=%d\n", a, b, k);
        kern += line;
        ++pairs;
      }
    }
    std::snprintf(line, sizeof line, "kernings count=%d\n", pairs);
    descriptor += line;
    descriptor += kern;
    return true;
  }
  std::fprintf(stderr, "font_maker: glyphs of %s do not fit\n", font.path.c_str());
  return false;
}

void WriteAsset(FILE* out, const FontSource& font, const std::string& descriptor, const std::vector<unsigned char>& image,
                int width, int height) {
  std::fprintf(out, "namespace {\nconst char k%sDescriptor[] =\n", font.symbol.c_str());
  std::string lineText;
  for (char c : descriptor) {
    if (c == '\n') {
      std::fprintf(out, "    \"%s\\n\"\n", lineText.c_str());
      lineText.clear();
    } else if (c == '"' || c == '\\') {
      lineText += '\\';
      lineText += c;
    } else {
      lineText += c;
    }
  }
  std::fprintf(out, "    ;\nconst unsigned char k%sCoverage[] = {", font.symbol.c_str());
  for (size_t i = 0; i < image.size(); ++i) std::fprintf(out, "%s%u,", i % 32 == 0 ? "\n" : "", image[i]);
  std::fprintf(out, "\n};\n}  // namespace\n\n");
  std::fprintf(out,
               "const cFontAsset& %s() {\n  static const cFontAsset asset{k%sDescriptor, sizeof k%sDescriptor - 1, "
               "%d, %d, k%sCoverage};\n  return asset;\n}\n\n",
               font.symbol.c_str(), font.symbol.c_str(), font.symbol.c_str(), width, height, font.symbol.c_str());
}

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: font_maker --out FILE.cpp --font NAME PATH PIXELS [--font ...]\n"
               "  Writes the bitmap-font assets of every TrueType font named as the getter NAME.\n"
               "  --out FILE.cpp   output source (required)\n"
               "  --font N P PX    getter name, font file, pixel height of a line\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string outPath;
  std::vector<FontSource> fonts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--out" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (arg == "--font" && i + 3 < argc) {
      FontSource font{argv[i + 1], argv[i + 2], static_cast<float>(std::atof(argv[i + 3]))};
      i += 3;
      if (font.pixelHeight < 4 || font.pixelHeight > 128) {
        std::fprintf(stderr, "font_maker: pixel height out of range: %s\n", argv[i]);
        return 2;
      }
      fonts.push_back(font);
    } else {
      std::fprintf(stderr, "font_maker: bad option: %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (outPath.empty() || fonts.empty()) {
    Usage(stderr);
    return 2;
  }
  const std::string tmp = outPath + ".tmp";
  FILE* out = std::fopen(tmp.c_str(), "we");
  if (!out) {
    std::fprintf(stderr, "font_maker: cannot write %s\n", tmp.c_str());
    return 1;
  }
  std::fprintf(out, "// Generated by font_maker; do not edit.\n#include \"render/fonts/builtin_fonts.h\"\n\n");
  for (const FontSource& font : fonts) {
    std::string descriptor;
    std::vector<unsigned char> image;
    int width = 0, height = 0;
    if (!Rasterise(font, descriptor, image, width, height)) {
      std::fclose(out);
      std::remove(tmp.c_str());
      return 1;
    }
    WriteAsset(out, font, descriptor, image, width, height);
  }
  if (std::fclose(out) != 0 || std::rename(tmp.c_str(), outPath.c_str()) != 0) {
    std::fprintf(stderr, "font_maker: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
