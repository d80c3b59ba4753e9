/*
 * Checks that spheres land at the right place and size, and that the renderer keeps its own
 * display lists for each OpenGL context. The test installs a local renderer, which the free
 * functions DrawSphere and DrawSphereCoarse then use, and draws first in the fixture's context and
 * then in a second one.
 */
#include "render/scene/gl_sphere_renderer.h"
#include "render/tests/render_test_support.h"

#include <GL/glx.h>  // last: Xlib's macros clash with the test framework's names

namespace {

using SphereTest = RenderTest;

TEST_F(SphereTest, SpheresDrawAtTheirPlaceAndSizeFromListsCompiledOncePerContext) {
  cGLSphereRenderer renderer;
  SetSphereRenderer(&renderer);
  PixelView();
  Clear(0, 0, 0);
  glColor3f(0, 1, 0);
  DrawSphere(80, 120, 0, 40);
  glColor3f(1, 0, 1);
  DrawSphereCoarse(240, 120, 0, 40);
  ReadBack();
  Save("spheres");
  EXPECT_PIXEL(80, 120, 0, 255, 0);
  // Probes 3 pixels to each side of the edge: 37 lies inside radius 40, 43 outside.
  EXPECT_PIXEL(80 + 37, 120, 0, 255, 0) << "radius 40";
  EXPECT_PIXEL(80 + 43, 120, 0, 0, 0);
  EXPECT_PIXEL(80, 120 - 43, 0, 0, 0);
  EXPECT_PIXEL(240, 120, 255, 0, 255);
  EXPECT_PIXEL(240 + 45, 120, 0, 0, 0);

  const uint32_t lists = renderer.ListsOfCurrentContext();
  ASSERT_NE(lists, 0u);
  for (int i = 0; i < 50; ++i) DrawSphere(10, 10, 0, 1);
  EXPECT_EQ(renderer.ListsOfCurrentContext(), lists);
  EXPECT_EQ(renderer.CompiledContexts(), 1);
  EXPECT_TRUE(glIsList(lists) && glIsList(lists + 1));

  // A second context gets its own lists and draws as well.
  cOffscreenContext other(64, 64);
  // From here the GL calls go to the second context, which shares no matrices or viewport with the
  // first, so the pixel view is set up again.
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 64, 64, 0, 100, -100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);
  DrawSphere(32, 32, 0, 10);
  EXPECT_EQ(renderer.CompiledContexts(), 2);
  const std::vector<uint8_t> pixels = other.ReadPixels();
  EXPECT_EQ(other.Pixel(pixels, 32, 32).r, 255);
  EXPECT_EQ(other.Pixel(pixels, 50, 32).r, 0);
  renderer.ForgetContext(glXGetCurrentContext());
  EXPECT_EQ(renderer.CompiledContexts(), 1);

  mContext->MakeCurrent();
  EXPECT_EQ(renderer.ListsOfCurrentContext(), lists) << "the first context keeps its lists";
  // The renderer is a local variable, so the installed pointer must be cleared before it goes out
  // of scope.
  SetSphereRenderer(nullptr);
}

}  // namespace
