#include "render/fonts/context_fonts.h"

#include "render/fonts/builtin_fonts.h"
#include "render/fonts/gl_font.h"

#include <map>
#include <mutex>

#include <GL/glx.h>  // last: Xlib's macros clash with other names

namespace {

// Weak: the holders decide when a context's fonts go. Contexts of other threads may ask
// at the same time.
std::mutex gMutex;
std::map<const void*, std::weak_ptr<cContextFonts>> gFonts;

std::unique_ptr<GLFont> Load(const cFontAsset& a) {
  return std::make_unique<GLFont>(GLFont::LoadFromMemory(a.descriptor, a.descriptorLength,
                                                         a.imageWidth, a.imageHeight, a.coverage));
}

}  // namespace

std::shared_ptr<cContextFonts> cContextFonts::OfCurrentContext() {
  const void* context = glXGetCurrentContext();
  std::lock_guard<std::mutex> lock(gMutex);
  std::weak_ptr<cContextFonts>& entry = gFonts[context];
  if (std::shared_ptr<cContextFonts> fonts = entry.lock()) return fonts;
  std::shared_ptr<cContextFonts> fonts(new cContextFonts(context));
  entry = fonts;
  return fonts;
}

cContextFonts::~cContextFonts() {
  std::lock_guard<std::mutex> lock(gMutex);
  // A later context at the same address may already have its own fonts there.
  const auto found = gFonts.find(mContext);
  if (found != gFonts.end() && found->second.expired()) gFonts.erase(found);
}

GLFont& cContextFonts::Text() {
  if (!mText) mText = Load(TextFontAsset());
  return *mText;
}

GLFont& cContextFonts::Fixed() {
  if (!mFixed) mFixed = Load(FixedFontAsset());
  return *mFixed;
}
