#include "render/surfaces/gl_texture.h"

#include "render/context/gl.h"
#include "render/surfaces/tga_image.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace {

// Reads the header, then only the pixel bytes it announces: a material may name any file,
// and a large file that is no image is refused before it is read.
bool ReadTgaFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return false;
  bytes.resize(18);
  bool ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const size_t needed = ok ? TgaImageBytes(bytes.data(), bytes.size()) : 0;
  ok = needed != 0;
  if (ok) {
    bytes.resize(needed);
    ok = std::fread(bytes.data() + 18, 1, needed - 18, file) == needed - 18;
  }
  std::fclose(file);
  return ok;
}

GLuint MakeMipmappedTexture(int width, int height, int components, const uint8_t* pixels) {
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Rows are packed (3-byte pixels make rows of any length).
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  const GLenum format = components == 4 ? GL_RGBA : GL_RGB;
  // The mipmap levels are built by OpenGL from the image as it stands: GLU's rescaling
  // of sizes that are not powers of two loses rows of small images.
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  glPopClientAttrib();
  return name;
}

}  // namespace

GLTexture::~GLTexture() {
  if (mTexture != 0) {
    const GLuint name = mTexture;
    glDeleteTextures(1, &name);
  }
}

void GLTexture::Replace(uint32_t texture, int width, int height) {
  if (texture == 0) return;
  if (mTexture != 0) {
    const GLuint old = mTexture;
    glDeleteTextures(1, &old);
  }
  mTexture = texture;
  mWidth = width;
  mHeight = height;
}

void GLTexture::Load(const char* path) {
  if (!path) return;
  std::string given = path;
  const size_t quote = given.find('"');
  if (quote != std::string::npos) {
    const size_t start = given.find_first_not_of('"', quote);
    const size_t end = start == std::string::npos ? std::string::npos : given.find('"', start);
    given = start == std::string::npos ? std::string() : given.substr(start, end - start);
  }
  std::string name = given;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  mFileName = name;
  if (name.find(".bmp") != std::string::npos) return;  // BMP textures are not read
  if (name.find(".tga") != std::string::npos) LoadTga(given, name);
}

void GLTexture::LoadTga(const std::string& given, const std::string& lowered) {
  // Names were written for a case-insensitive file system: the name as given first,
  // then its lower-case form.
  std::vector<uint8_t> bytes;
  if (!ReadTgaFile(given, bytes) && !ReadTgaFile(lowered, bytes)) return;
  cTgaImage image;
  if (!ReadTgaImage(bytes.data(), bytes.size(), image)) return;
  Replace(MakeMipmappedTexture(image.width, image.height, image.bytesPerPixel, image.pixels.data()), image.width,
          image.height);
}

void GLTexture::MakeSolidColour(uint8_t red, uint8_t green, uint8_t blue) {
  const uint8_t pixels[12] = {red, green, blue, red, green, blue, red, green, blue, red, green, blue};
  Replace(MakeMipmappedTexture(2, 2, 3, pixels), 2, 2);
}

void GLTexture::Bind() const {
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, mTexture);
}
