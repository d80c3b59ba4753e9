#include "render/fonts/builtin_fonts.h"
#include "render/fonts/gl_font.h"
#include "render/surfaces/surface.h"
#include "render/tests/render_test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A probe font whose 'A' is a solid 8 x 8 block drawn one unit right of the pen at the
// top of the line, advancing the pen by 9; every other code is absent and advances by base (8).
const char kProbeDescriptor[] =
    "info face=\"Probe\" size=10\n"
    "common lineHeight=10 base=8 scaleW=16 scaleH=16 pages=1 packed=0 alphaChnl=0 redChnl=0 greenChnl=0 blueChnl=0\n"
    "page id=0 file=\"probe.png\"\n"
    "chars count=1\n"
    "char id=65 x=1 y=1 width=8 height=8 xoffset=1 yoffset=0 xadvance=10 page=0\n";

// The opaque area reaches one texel past the glyph on every side, so that filtering at
// the glyph's edges stays opaque and probes near them are exact.
std::vector<uint8_t> ProbeCoverage() {
  std::vector<uint8_t> coverage(16 * 16, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) coverage[y * 16 + x] = 255;
  return coverage;
}

GLFont LoadProbeFont() {
  const std::vector<uint8_t> coverage = ProbeCoverage();
  return GLFont::LoadFromMemory(kProbeDescriptor, std::strlen(kProbeDescriptor), 16, 16, coverage.data());
}

GLFont LoadBuiltIn(const cFontAsset& asset) {
  return GLFont::LoadFromMemory(asset.descriptor, asset.descriptorLength, asset.imageWidth, asset.imageHeight,
                                asset.coverage);
}

using GLFontTest = RenderTest;

TEST_F(GLFontTest, WidthCountsAdvancesAndBaseForAbsentGlyphs) {
  const GLFont font = LoadProbeFont();
  EXPECT_EQ(font.TextWidth(""), 0);
  EXPECT_EQ(font.TextWidth("A"), 9) << "xadvance - xoffset";
  EXPECT_EQ(font.TextWidth("AxA"), 9 + 8 + 9);
  EXPECT_EQ(font.TextWidth("\xE9"), 8) << "a high byte is an absent code, not a negative index";
  EXPECT_EQ(font.LineHeight(), 10.0f);

  const GLFont text = LoadBuiltIn(TextFontAsset());
  const GLFont fixed = LoadBuiltIn(FixedFontAsset());
  EXPECT_GT(text.TextWidth("Camera 12"), text.TextWidth("Camera 1"));
  EXPECT_EQ(fixed.TextWidth("iiii"), fixed.TextWidth("WWWW")) << "monospaced";
  EXPECT_NE(text.Data().texture->Texture(), fixed.Data().texture->Texture());
}

// Where the block of the first 'A' lands for each flag set, drawn at (100, 50) in a
// pixel view at size 10 (one glyph unit per pixel).
TEST_F(GLFontTest, AlignmentAndFlagsPlaceTheLine) {
  const GLFont font = LoadProbeFont();
  struct Case {
    const char* name;
    int flags;
    int blockLeft;  // of the first block, the text being "AA" (18 units wide)
    int blockTop;
  };
  const Case cases[] = {
      {"y down", TextYDown, 101, 50},
      {"value 1 means nothing", 1 | TextYDown, 101, 50},
      {"centred", TextAlignCenter | TextYDown, 101 - 9, 50},
      {"right", TextAlignRight | TextYDown, 101 - 18, 50},
      {"right wins over centre", TextAlignCenter | TextAlignRight | TextYDown, 101 - 18, 50},
      // Without TextYDown the line box is mirrored: rows 0..8 of the glyph land on
      // 60..52 of this y-down view.
      {"y up", 0, 101, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelView();
    Clear(0, 0, 0.5f);
    glColor3f(1, 1, 0);
    font.DrawText(100, 50, "AA", c.flags, 10);
    ReadBack();
    Save(std::string("font_probe_") + c.name);
    EXPECT_PIXEL(c.blockLeft + 4, c.blockTop + 4, 255, 255, 0);
    EXPECT_PIXEL(c.blockLeft + 9 + 4, c.blockTop + 4, 255, 255, 0);
    EXPECT_PIXEL(c.blockLeft - 2, c.blockTop + 4, 0, 0, 128) << "left of the line";
    EXPECT_PIXEL(c.blockLeft + 8 + 0, c.blockTop + 4, 0, 0, 128) << "the gap between the blocks";
    EXPECT_PIXEL(c.blockLeft + 4, c.blockTop + 9, 0, 0, 128) << "below the block";
    EXPECT_PIXEL(c.blockLeft + 4, c.blockTop - 1, 0, 0, 128) << "above the block";
  }
}

TEST_F(GLFontTest, ShadowIsBlackOneUnitRightAndDownAndKeepsTheColour) {
  const GLFont font = LoadProbeFont();
  PixelView();
  Clear(0, 0, 0.5f);
  glColor3f(1, 0, 0);
  font.DrawText(40, 40, "A", TextShadow | TextYDown, 20);  // two pixels per glyph unit
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(std::vector<float>(colour, colour + 3), std::vector<float>({1, 0, 0})) << "the caller's colour returns";
  ReadBack();
  Save("font_shadow");
  // Text block: columns 1..9 -> pixels 42..58, rows 0..8 -> 40..56; the shadow one unit
  // further: 44..60 and 42..58.
  EXPECT_PIXEL(50, 48, 255, 0, 0);
  EXPECT_PIXEL(59, 57, 0, 0, 0) << "the shadow shows right and below";
  EXPECT_PIXEL(43, 57, 0, 0, 128);
  EXPECT_PIXEL(59, 41, 0, 0, 128);
}

TEST_F(GLFontTest, AbsentGlyphsAdvanceByBaseAndPrintfFormats) {
  const GLFont font = LoadProbeFont();
  PixelView();
  Clear(0, 0, 0);
  glColor3f(1, 1, 1);
  font.Printf(10, 10, TextYDown, 10, "%s%c", "Ax", 'A');
  font.Printf(10, 100, TextYDown, 10, "%s", "");
  const char* empty = "";
  font.Printf(10, 100, TextYDown, 10, empty, 0);  // an empty format, as a caller's variable
  ReadBack();
  EXPECT_PIXEL(11 + 4, 14, 255, 255, 255);
  EXPECT_PIXEL(11 + 9 + 4, 14, 0, 0, 0) << "the absent 'x' draws nothing";
  EXPECT_PIXEL(11 + 17 + 4, 14, 255, 255, 255) << "and advances by base";
  for (int x = 0; x < 60; x += 3) EXPECT_PIXEL(x, 105, 0, 0, 0);

  // A text longer than the 1023-character buffer is cut, not overrun.
  const std::string longText(5000, 'A');
  font.Printf(0, 200, TextYDown, 1, "%s", longText.c_str());
}

TEST_F(GLFontTest, BuiltInFontsDrawEveryAlignmentUpright) {
  const GLFont text = LoadBuiltIn(TextFontAsset());
  const GLFont fixed = LoadBuiltIn(FixedFontAsset());
  PixelView();
  Clear(0.1f, 0.1f, 0.1f);
  glColor3f(1, 1, 1);
  text.DrawText(160, 10, "Camera 1 (C120) 100 FPS", TextAlignCenter | TextYDown, 20);
  glColor3f(0.2f, 1, 0.2f);
  text.DrawText(310, 40, "Tracking: 12 markers", TextAlignRight | TextShadow | TextYDown, 20);
  glColor3f(1, 0.6f, 0.2f);
  fixed.Printf(10, 70, 25, 16, "x=%7.3f y=%7.3f", 1.25, -0.5);
  // The same line in a y-up frame: the view is flipped, so the text must read the same.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glColor3f(1, 1, 1);
  text.DrawText(10, 240 - 130, "Upright ABC", 0, 20);
  text.DrawText(10, 240 - 160, "Upright ABC", TextYDown, 20);
  ReadBack();
  Save("font_builtin");

  // The centred caption straddles the centre; the right-aligned one ends near 310.
  int litLeft = 0, litRight = 0;
  for (int x = 0; x < kWidth; ++x)
    for (int y = 10; y < 30; ++y)
      if (Probe(x, y).r > 128) (x < 160 ? litLeft : litRight)++;
  EXPECT_GT(litLeft, 20);
  EXPECT_GT(litRight, 20);
  EXPECT_NEAR(litLeft, litRight, (litLeft + litRight) / 3);
  int rightmost = 0;
  for (int x = 0; x < kWidth; ++x)
    for (int y = 40; y < 60; ++y)
      if (Probe(x, y).g > 128) rightmost = std::max(rightmost, x);
  EXPECT_NEAR(rightmost, 310, 4);
  // The y-up line's box covers image rows 110..130 with the capitals at its top and only
  // the descender of 'p' at its bottom; the TextYDown line, drawn in the same y-up frame,
  // stands mirrored in rows 140..160.
  auto ink = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 10; x < 150; ++x) n += Probe(x, y).r > 128;
    return n;
  };
  EXPECT_GT(ink(110, 116), 2 * ink(126, 130)) << "upright";
  EXPECT_GT(ink(154, 160), 2 * ink(140, 144)) << "mirrored";
}

// A line is drawn at once; at one glyph unit per pixel every glyph must land where it
// lands drawn alone at the pen position the widths before it give. The two round the
// projection differently, which may move a filtered edge pixel by one level, no more.
TEST_F(GLFontTest, ALineDrawsAsItsGlyphsDrawnOneByOne) {
  const GLFont text = LoadBuiltIn(TextFontAsset());
  const GLFont fixed = LoadBuiltIn(FixedFontAsset());
  const std::string line = "Camera 12 (C120) Wg|j_ \xE9~";
  struct Case {
    const char* name;
    const GLFont* font;
    int flags;
  };
  const Case cases[] = {
      {"proportional y down", &text, TextYDown},
      {"proportional y up", &text, 0},
      {"fixed y down", &fixed, TextYDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float size = c.font->LineHeight();
    auto draw = [&](bool whole) {
      PixelView();
      Clear(0.1f, 0.2f, 0.3f);
      glColor3f(1, 0.9f, 0.2f);
      if (whole) {
        c.font->DrawText(7, 20, line.c_str(), c.flags, size);
        return;
      }
      std::string before;
      for (char ch : line) {
        const char one[2] = {ch, 0};
        c.font->DrawText(7.0f + static_cast<float>(c.font->TextWidth(before.c_str())), 20, one, c.flags, size);
        before += ch;
      }
    };
    draw(false);
    const std::vector<uint8_t> oneByOne = mContext->ReadPixels();
    draw(true);
    ReadBack();
    Save(std::string("font_line_") + c.name);
    int lit = 0, differing = 0;
    for (size_t i = 0; i < mPixels.size(); i += 4) {
      lit += mPixels[i] > 200;
      for (size_t k = i; k < i + 3; ++k) differing += std::abs(mPixels[k] - oneByOne[k]) > 1;
    }
    EXPECT_GT(lit, 100) << "the line shows";
    EXPECT_EQ(differing, 0);
  }
}

// Text drawing sets what it needs and gives the caller's state back.
TEST_F(GLFontTest, DrawingGivesTheCallersStateBack) {
  const GLFont font = LoadProbeFont();
  struct Case {
    const char* name;
    bool lighting, texture, depthTest, blend;
    GLenum matrixMode;
    int flags;
  };
  const Case cases[] = {
      {"all off, model-view", false, false, false, false, GL_MODELVIEW, TextYDown},
      {"all on, model-view", true, true, true, true, GL_MODELVIEW, TextYDown | TextShadow},
      {"mixed, projection selected", true, false, true, false, GL_PROJECTION, TextShadow | TextAlignCenter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelView();
    auto set = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    set(GL_LIGHTING, c.lighting);
    set(GL_TEXTURE_2D, c.texture);
    set(GL_DEPTH_TEST, c.depthTest);
    set(GL_BLEND, c.blend);
    glTexCoord4f(0.25f, 0.5f, 0.75f, 1);
    glColor4f(0.2f, 0.4f, 0.6f, 0.8f);
    GLfloat modelView[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glMatrixMode(c.matrixMode);
    if (c.matrixMode == GL_PROJECTION) {
      // The text's transform goes to the model-view matrix whatever the caller selected.
      glMatrixMode(GL_MODELVIEW);
      font.DrawText(10, 10, "AA", c.flags, 10);
      glMatrixMode(GL_PROJECTION);
    } else {
      font.DrawText(10, 10, "AA", c.flags, 10);
    }
    font.Printf(10, 40, c.flags, 10, "%s", "A");

    EXPECT_EQ(glIsEnabled(GL_LIGHTING), c.lighting);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), c.texture);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), c.depthTest);
    EXPECT_EQ(glIsEnabled(GL_BLEND), c.blend);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, static_cast<GLint>(c.matrixMode));
    GLfloat coord[4], colour[4], modelViewAfter[16], projectionAfter[16];
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coord);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelViewAfter);
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
    EXPECT_EQ(std::vector<float>(coord, coord + 4), std::vector<float>({0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(std::vector<float>(colour, colour + 4), std::vector<float>({0.2f, 0.4f, 0.6f, 0.8f}));
    EXPECT_EQ(std::vector<float>(modelViewAfter, modelViewAfter + 16), std::vector<float>(modelView, modelView + 16));
    EXPECT_EQ(std::vector<float>(projectionAfter, projectionAfter + 16),
              std::vector<float>(projection, projection + 16));
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_TRUE(depthMask);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glMatrixMode(GL_MODELVIEW);
  }
}

TEST_F(GLFontTest, LoadingRefusesBadImages) {
  const std::vector<uint8_t> coverage = ProbeCoverage();
  auto refusal = [&](int w, int h, const uint8_t* data) -> std::string {
    try {
      GLFont::LoadFromMemory(kProbeDescriptor, std::strlen(kProbeDescriptor), w, h, data);
    } catch (const char* reason) {
      return reason;
    }
    return "";
  };
  EXPECT_EQ(refusal(0, 16, coverage.data()), "unable to load font");
  EXPECT_EQ(refusal(16, -1, coverage.data()), "unable to load font");
  EXPECT_EQ(refusal(100000, 100000, coverage.data()), "unable to load font");
  EXPECT_EQ(refusal(16, 16, nullptr), "unable to load font");
  EXPECT_EQ(refusal(16, 16, coverage.data()), "");
}

}  // namespace
