/*
 * Tests extension lookup on fixed lists and then against a live GLX context, where swap interval
 * and multisample selection are exercised too. The live test takes its expected name from the
 * display, so it does not depend on a particular driver's list.
 */
#include "render/context/gl_extensions.h"
#include "render/tests/render_test_support.h"

#include <sstream>

#include <GL/glx.h>  // last: Xlib's macros clash with the test framework's names

namespace {

TEST(GlExtensions, NamesMatchOnlyAsWholeWords) {
  struct Case {
    const char* list;
    const char* name;
    bool has;
  };
  // The name appears first, last and inside longer words on either side. The sixth case puts a
  // longer word before the real match, which a search that gives up after its first partial hit
  // would miss.
  const Case cases[] = {
      {"GLX_ARB_multisample GLX_EXT_swap_control", "GLX_ARB_multisample", true},
      {"GLX_EXT_swap_control GLX_ARB_multisample", "GLX_ARB_multisample", true},
      {"GLX_ARB_multisample_extended", "GLX_ARB_multisample", false},
      {"GLX_ARB_multisample_extended GLX_X", "GLX_ARB_multisample", false},
      {"XGLX_ARB_multisample", "GLX_ARB_multisample", false},
      {"GLX_ARB_multisample_extended GLX_ARB_multisample", "GLX_ARB_multisample", true},
      {"", "GLX_ARB_multisample", false},
      {nullptr, "GLX_ARB_multisample", false},
      {"GLX_A", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtensionListHas(c.list, c.name), c.has) << c.list << " / " << c.name;
}

using GlExtensionsTest = RenderTest;

TEST_F(GlExtensionsTest, LiveContextAnswersFromItsExtensionString) {
  Display* display = glXGetCurrentDisplay();
  ASSERT_NE(display, nullptr);
  std::istringstream words(glXQueryExtensionsString(display, DefaultScreen(display)));
  std::string first;
  words >> first;
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(HasWglExtension(first.c_str()));
  EXPECT_FALSE(HasWglExtension((first + "_longer").c_str()));
  EXPECT_FALSE(HasWglExtension("GLX_no_such_extension"));

  SetSwapInterval(1);  // an offscreen buffer has no swaps; must not fail
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const bool chosen = ChooseMultisamplePixelFormat(display, DefaultScreen(display));
  // Multisampling depends on the display, so finding none is accepted; only a successful choice
  // must leave a format behind.
  if (chosen) {
    EXPECT_TRUE(MultisampleAvailable());
    EXPECT_NE(MultisamplePixelFormat(), nullptr);
  }
  // Kept last: the failed choice also has to clear whatever the successful one above recorded.
  EXPECT_FALSE(ChooseMultisamplePixelFormat(nullptr, 0));
  EXPECT_FALSE(MultisampleAvailable()) << "no extension string: unavailable";
}

}  // namespace
