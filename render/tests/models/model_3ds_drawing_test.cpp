#include "render/models/model_3ds_drawing.h"
#include "render/tests/render_test_support.h"

#include <cstring>

#include <GL/glx.h>  // last: Xlib's macros clash with the test framework's names

namespace {

// A 3DS file of two squares in the file's x-z plane (the view's x-y plane once turned
// y-up): the left one in material "Paint" (diffuse 0.2, 0.4, 0.6), the right one in a
// material the file does not define.
std::vector<uint8_t> TwoSquares() {
  std::vector<uint8_t> b;
  auto u16 = [&](int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto f32 = [&](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  };
  auto name = [&](const char* s) { b.insert(b.end(), s, s + std::strlen(s) + 1); };
  std::vector<size_t> open;
  auto begin = [&](int id) {
    u16(id);
    open.push_back(b.size());
    b.insert(b.end(), 4, 0);
  };
  auto end = [&] {
    const size_t at = open.back();
    open.pop_back();
    const uint32_t length = static_cast<uint32_t>(b.size() - at + 2);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(length >> (8 * i));
  };
  begin(0x4D4D);
  begin(0x3D3D);
  begin(0xAFFF);
  begin(0xA000);
  name("Paint");
  end();
  begin(0xA020);
  begin(0x0010);
  f32(0.2f), f32(0.4f), f32(0.6f);
  end();
  end();
  end();
  begin(0x4000);
  name("Squares");
  begin(0x4100);
  begin(0x4110);
  const float corners[8][2] = {{40, 60}, {140, 60}, {140, 160}, {40, 160},
                               {180, 60}, {280, 60}, {280, 160}, {180, 160}};
  u16(8);
  for (const auto& c : corners) f32(c[0]), f32(0), f32(c[1]);
  end();
  begin(0x4120);
  u16(4);
  for (int s = 0; s < 2; ++s) {
    const int k = s * 4;
    u16(k), u16(k + 1), u16(k + 2), u16(0);
    u16(k), u16(k + 2), u16(k + 3), u16(0);
  }
  begin(0x4130);
  name("Paint");
  u16(2), u16(0), u16(1);
  end();
  begin(0x4130);
  name("Missing");
  u16(2), u16(2), u16(3);
  end();
  end();
  end();
  end();
  end();
  end();
  return b;
}

using Model3DSDrawingTest = RenderTest;

TEST_F(Model3DSDrawingTest, DrawsGroupsInTheirMaterialsAtTheModelsPlace) {
  Model_3DS model;
  model.Parse(TwoSquares(), "squares.3ds");
  model.lit = false;
  cModel3DSDrawing drawing(model);
  EXPECT_FALSE(drawing.MapLoaded(0));
  PixelView();
  Clear(0, 0, 0);
  glColor3f(1, 1, 1);
  GLint depth = 0, after = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  glPushMatrix();
  drawing.Draw();
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
  EXPECT_EQ(after, depth);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ReadBack();
  Save("model_3ds_squares");
  EXPECT_PIXEL(90, 110, 51, 102, 153);    // the material's colour texture
  EXPECT_PIXEL(230, 110, 255, 255, 255);  // no such material: untextured
  EXPECT_PIXEL(160, 110, 0, 0, 0);
  EXPECT_PIXEL(90, 30, 0, 0, 0);

  // Moved by the model's position; a hidden model still pops the caller's matrix.
  model.posX = 20;
  Clear(0, 0, 0);
  glPushMatrix();
  drawing.Draw();
  ReadBack();
  EXPECT_PIXEL(150, 110, 51, 102, 153);
  model.visible = false;
  Clear(0, 0, 0);
  glPushMatrix();
  drawing.Draw();
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
  EXPECT_EQ(after, depth);
  ReadBack();
  EXPECT_PIXEL(150, 110, 0, 0, 0);
}

}  // namespace
