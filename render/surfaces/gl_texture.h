#pragma once

#include <cstdint>
#include <string>

// A texture of the 3D models' materials: loaded from a TGA file or made of one colour,
// with mipmaps. Made and bound in the OpenGL context current at the call.
class GLTexture {
 public:
  GLTexture() = default;
  virtual ~GLTexture();
  GLTexture(const GLTexture&) = delete;
  GLTexture& operator=(const GLTexture&) = delete;

  // By the name's extension: ".tga" loads an uncompressed 24- or 32-bit image; ".bmp"
  // and other names load nothing. The name is taken lower-cased and, when it holds a
  // double quote, only the text between the first quotes. Failures load nothing.
  void Load(const char* path);
  void MakeSolidColour(uint8_t red, uint8_t green, uint8_t blue);
  void Bind() const;  // enables 2D texturing

  uint32_t Name() const { return mTexture; }
  const std::string& FileName() const { return mFileName; }
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }

 private:
  void LoadTga(const std::string& given, const std::string& lowered);
  void Replace(uint32_t texture, int width, int height);

  std::string mFileName;  // lower-cased
  uint32_t mTexture = 0;
  int mWidth = 0;
  int mHeight = 0;
};
