#pragma once

#include <memory>

class GLFont;

// The two built-in fonts (TextFontAsset, FixedFontAsset) of one OpenGL context, shared by
// every drawer of that context: each font is loaded once, on first use, with the context
// current. The fonts go when the last drawer holding them lets go, which must happen with
// their context current (drawers are destroyed with their context current).
class cContextFonts {
 public:
  // The fonts of the context current on this thread, made on the first ask; the same
  // object for every ask while any holder keeps it.
  static std::shared_ptr<cContextFonts> OfCurrentContext();

  ~cContextFonts();
  cContextFonts(const cContextFonts&) = delete;
  cContextFonts& operator=(const cContextFonts&) = delete;

  // Throw GLFont::LoadFromMemory's texts when the font cannot be loaded; a later ask tries again.
  GLFont& Text();
  GLFont& Fixed();
  const void* Context() const { return mContext; }

 private:
  explicit cContextFonts(const void* context) : mContext(context) {}

  const void* mContext;
  std::unique_ptr<GLFont> mText;
  std::unique_ptr<GLFont> mFixed;
};
