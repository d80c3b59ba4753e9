/*
 * Tests that fonts are shared within an OpenGL context, kept apart between contexts and released
 * with their last holder. DrawsText backs the pointer comparisons with real output, since a font
 * whose texture belongs to another context could still look valid as an object. Each lookup
 * answers for the context current at that moment, so the order of context switches matters.
 */
#include "render/fonts/context_fonts.h"
#include "render/fonts/gl_font.h"
#include "render/surfaces/surface.h"
#include "render/tests/render_test_support.h"

#include <memory>

namespace {

using ContextFontsTest = RenderTest;

// White "W"s big enough to cover pixels, in the current context's pixel view.
bool DrawsText(cOffscreenContext& context, const GLFont& font) {
  glViewport(0, 0, context.Width(), context.Height());
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Puts the origin at the top left with y growing downwards, to match TextYDown and the start at
  // (4, 4).
  glOrtho(0, context.Width(), context.Height(), 0, 100, -100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // On a black background only the white text can bring red above 200, so one such pixel proves
  // that something was drawn.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor3f(1, 1, 1);
  font.DrawText(4, 4, "WWW", TextYDown, 40);
  glFinish();
  const std::vector<uint8_t> pixels = context.ReadPixels();
  for (int y = 0; y < context.Height(); ++y)
    for (int x = 0; x < context.Width(); ++x)
      if (context.Pixel(pixels, x, y).r > 200) return true;
  return false;
}

TEST_F(ContextFontsTest, EachContextLoadsItsFontsOnceAndDrawsWithItsOwn) {
  ASSERT_TRUE(mContext);
  const std::shared_ptr<cContextFonts> first = cContextFonts::OfCurrentContext();
  const std::shared_ptr<cContextFonts> again = cContextFonts::OfCurrentContext();
  ASSERT_EQ(first, again) << "every drawer of a context asks the same service";
  EXPECT_EQ(&first->Text(), &again->Text());
  EXPECT_EQ(&first->Fixed(), &again->Fixed());
  EXPECT_NE(&first->Text(), &first->Fixed());

  cOffscreenContext other(96, 64);  // current from here on
  const std::shared_ptr<cContextFonts> second = cContextFonts::OfCurrentContext();
  ASSERT_NE(second, first);
  EXPECT_NE(second->Context(), first->Context());
  EXPECT_NE(&second->Text(), &first->Text());
  // A font of the first context would name a texture this context does not have.
  EXPECT_TRUE(DrawsText(other, second->Text()));
  EXPECT_TRUE(DrawsText(other, second->Fixed()));

  // The lookup follows the current context, so the switch back must come before it.
  mContext->MakeCurrent();
  EXPECT_EQ(cContextFonts::OfCurrentContext(), first) << "the first context keeps its own";
  EXPECT_TRUE(DrawsText(*mContext, first->Text()));
}

TEST_F(ContextFontsTest, FontsGoWithTheirLastHolderAndTheContextLoadsAnewAfter) {
  ASSERT_TRUE(mContext);
  std::shared_ptr<cContextFonts> fonts = cContextFonts::OfCurrentContext();
  std::shared_ptr<cContextFonts> holder = fonts;
  // The name is copied out now because it is still needed after the fonts are gone. Texture also
  // binds it, and glIsTexture is true only for names that have been bound.
  const GLuint texture = fonts->Text().Data().texture->Texture();
  ASSERT_TRUE(glIsTexture(texture));
  // A weak pointer observes the fonts without counting as a holder.
  const std::weak_ptr<cContextFonts> watch = fonts;

  fonts.reset();
  EXPECT_TRUE(glIsTexture(texture)) << "still held by another drawer";
  holder.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(glIsTexture(texture)) << "the glyph texture goes with the fonts";

  // Only validity is checked, not a different name: OpenGL may hand out a deleted texture's name
  // again.
  const std::shared_ptr<cContextFonts> fresh = cContextFonts::OfCurrentContext();
  EXPECT_TRUE(glIsTexture(fresh->Text().Data().texture->Texture()));
  EXPECT_TRUE(DrawsText(*mContext, fresh->Text()));
}

}  // namespace
