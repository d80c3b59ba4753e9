/*
 * Tests image buffers shown as OpenGL textures, and textures loaded from TGA files or made in one
 * colour. A surface is written through Data, marked as changed and uploaded on its way to being
 * drawn; the drawing tests then read the buffer back and probe pixels. The TGA tests check the
 * decoder on bytes in memory and the loader on small files in a temporary folder. Tests of sizes,
 * allocation and decoding need no context and use plain TEST.
 */
#include "render/surfaces/gl_texture.h"
#include "render/surfaces/surface.h"
#include "render/surfaces/tga_image.h"
#include "render/tests/render_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

class SurfaceTest : public RenderTest {
 protected:
  // The whole texture onto (x0, y0)-(x1, y1) of a pixel view, texture row 0 at the top
  // edge, on black; then read back.
  void DrawTexture(const GLTexture& texture, float x0, float y0, float x1, float y1) {
    Clear(0, 0, 0);
    PixelView();
    // Nothing here enables GL_TEXTURE_2D, so Bind has to do it; the glDisable below keeps later
    // drawing untextured.
    texture.Bind();
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(x0, y0);
    glTexCoord2f(1, 0), glVertex2f(x1, y0);
    glTexCoord2f(1, 1), glVertex2f(x1, y1);
    glTexCoord2f(0, 1), glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    ReadBack();
  }
};

// Draws the surface's texture onto (x, y, w, h) of a y-up view one unit per pixel.
void DrawTextured(Surface& surface, float x, float y, float w, float h, float srcW = 0, float srcH = 0) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, RenderTest::kWidth, 0, RenderTest::kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, surface.Texture());
  // GL_MODULATE multiplies each texel by the current colour, so white shows the texels unchanged.
  glColor3f(1, 1, 1);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  surface.DrawQuad(x, y, w, h, 0, 0, srcW, srcH);
  glDisable(GL_TEXTURE_2D);
}

// The end coordinates are exclusive, so fills of 0 to 320 and 320 to 640 meet without overlapping.
void FillRgba(Surface& surface, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* pixels = surface.Data();
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Rows lie RowPixels apart, which need not be the image width. The cast makes the product
      // size_t, so large surfaces do not overflow int.
      uint8_t* p = pixels + (static_cast<size_t>(y) * surface.RowPixels() + x) * 4;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  surface.SetChanged();
}

TEST(Surface, TextureSizesArePowersOfTwoAndCoordinatesScaleWithin) {
  const Surface s(640, 480, false);
  EXPECT_EQ(s.TexWidth(), 1024);
  EXPECT_EQ(s.TexHeight(), 512);
  // Coordinates are a share of the texture, not of the image: 640 / 1024 = 0.625 and 480 / 512 =
  // 0.9375.
  EXPECT_FLOAT_EQ(s.TexCoordU(640), 0.625f);
  EXPECT_FLOAT_EQ(s.TexCoordV(480), 0.9375f);
  struct Case {
    int w, h, texW, texH;
  };
  // An exact power of two stays as it is, one more goes to the next (513 to 1024), and an empty
  // surface still gets a 1 x 1 texture.
  for (const Case& c : {Case{1, 1, 1, 1}, Case{0, 0, 1, 1}, Case{512, 64, 512, 64}, Case{513, 3, 1024, 4}}) {
    const cMonoSurface m(c.w, c.h, true);
    EXPECT_EQ(m.TexWidth(), c.texW);
    EXPECT_EQ(m.TexHeight(), c.texH);
    EXPECT_EQ(m.BytesPerPixel(), 1);
    EXPECT_FALSE(m.Mipmaps()) << "grey surfaces never have mipmaps";
  }
}

TEST(Surface, RefusesBuffersNoImageNeeds) {
  // The last pair is the subtle one: 20000 rounds up to 32768, and 32768 x 32768 x 4 bytes is
  // 2^32, which would wrap to 0 in 32 bits.
  for (const auto& [w, h] : {std::pair{100000, 100000}, std::pair{1 << 30, 2}, std::pair{20000, 20000}}) {
    Surface s(w, h, false);
    try {
      // The constructor must accept any size, as it stands outside the try; the refusal comes from
      // Data, as a thrown C string.
      s.Data();
      ADD_FAILURE() << w << " x " << h << " allocated";
    } catch (const char* reason) {
      EXPECT_STREQ(reason, "Unable to allocate surface buffer");
    }
  }
}

TEST_F(SurfaceTest, ImageStandsUprightAndUploadsOnlyWhenChanged) {
  Surface s(640, 480, false);
  FillRgba(s, 0, 0, 320, 480, 255, 0, 0);    // left half red
  FillRgba(s, 320, 0, 640, 480, 0, 255, 0);  // right half green
  // Drawn at half size, these 40 rows cover the top 20 pixels, so the probe at y = 5 falls in the
  // blue.
  FillRgba(s, 0, 0, 640, 40, 0, 0, 255);     // first rows blue
  Clear(0, 0, 0);
  DrawTextured(s, 0, 0, 320, 240);
  ReadBack();
  Save("surface_upright");
  EXPECT_FALSE(s.Changed());
  EXPECT_PIXEL(80, 120, 255, 0, 0);
  EXPECT_PIXEL(240, 120, 0, 255, 0);
  EXPECT_PIXEL(160, 5, 0, 0, 255) << "the first image row lands at the top (y + h)";
  // Pixel 160 has its centre at 160.5, which is image column 321 and so just inside the green
  // half.
  EXPECT_PIXEL(160, 235, 0, 255, 0);

  // Pixels changed without SetChanged are not uploaded; SetChanged uploads once more.
  const uint32_t name = s.Texture();
  // The buffer has the size of the texture, 1024 x 512 pixels here, not that of the 640 x 480
  // image.
  std::memset(s.Data(), 255, static_cast<size_t>(s.TexWidth()) * s.TexHeight() * 4);
  Clear(0, 0, 0);
  DrawTextured(s, 0, 0, 320, 240);
  ReadBack();
  EXPECT_PIXEL(80, 120, 255, 0, 0) << "not uploaded again";
  // ChangedBuffer asks for an upload as SetChanged does. The white written above appears only
  // after this call.
  s.ChangedBuffer();
  EXPECT_EQ(s.Texture(), name) << "the same texture, uploaded again";
  Clear(0, 0, 0);
  DrawTextured(s, 0, 0, 320, 240);
  ReadBack();
  EXPECT_PIXEL(80, 120, 255, 255, 255);
}

TEST_F(SurfaceTest, SourceRegionSelectsPartOfTheImage) {
  Surface s(640, 480, true);
  FillRgba(s, 0, 0, 320, 480, 255, 0, 0);
  FillRgba(s, 320, 0, 640, 480, 0, 255, 0);
  Clear(0, 0, 0);
  // DrawTextured passes 0, 0 as the source origin, so this test sets up the same view itself in
  // order to pass another one.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, s.Texture());
  glColor3f(1, 1, 1);
  s.DrawQuad(0, 0, 100, 100, 330.7f, 0, 300.9f, 480);  // truncated to 330 .. 630: all green
  glDisable(GL_TEXTURE_2D);
  ReadBack();
  // The view has y upward and probes count from the top, so the quad's 0 to 100 is rows 140 to 239
  // of the read-back.
  EXPECT_PIXEL(5, 200, 0, 255, 0);
  EXPECT_PIXEL(95, 200, 0, 255, 0);
}

TEST_F(SurfaceTest, GreySurfacesShowLevelsNotTransparency) {
  // 1 x 2 rows of one byte: a texture narrower than the default row alignment.
  cMonoSurface s(1, 2, false);
  // Rows are one byte apart. With GL's default unpack alignment of 4, the second row would be
  // looked for at byte 4, past the end of the image.
  uint8_t* grey = s.Data();
  grey[0] = 40;   // first row
  grey[1] = 200;  // second row
  s.SetChanged();
  Clear(1, 0, 0);
  // If the grey level were also used as alpha, level 40 would let most of the red ground through.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  DrawTextured(s, 0, 0, 320, 240);
  glDisable(GL_BLEND);
  ReadBack();
  Save("surface_grey");
  // Probes at the texel centres (a quarter and three quarters down), where linear
  // filtering gives the texel itself.
  EXPECT_PIXEL(160, 60, 40, 40, 40) << "the first row at the top, opaque over red";
  EXPECT_PIXEL(160, 180, 200, 200, 200) << "the second row read from the buffer, not past it";
}

// TGA files written by the test: header, then pixels in blue-green-red order.
std::string WriteTga(const std::string& name, int width, int height, int bits, const std::vector<uint8_t>& bgr,
                     int headerType = 2) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lumetra-render-tests";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / name).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  // The id length and colour map fields are 0, so the pixels follow directly after these 18 bytes.
  // Width and height are stored low byte first.
  const uint8_t header[18] = {0, 0, static_cast<uint8_t>(headerType), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                              static_cast<uint8_t>(bits), 0};
  std::fwrite(header, 1, sizeof header, f);
  // The byte count is not checked against the header, which lets a test write a file shorter than
  // it claims to be.
  std::fwrite(bgr.data(), 1, bgr.size(), f);
  std::fclose(f);
  return path;
}

// A 3 x 2 image, 24 bits: the first row red, the second blue (rows of 9 bytes).
std::vector<uint8_t> RedOverBlue() {
  // With rows aligned to 4 bytes, the second row would start at byte 12 instead of 9 and run 3
  // bytes past the end.
  return {0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0, 0};
}

TEST(TgaImage, ReadsUncompressedTrueColourOnly) {
  // An image of 2 x 1 pixels at 32 bits: 18 header bytes, then 8 bytes of pixels.
  std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  cTgaImage image;
  ASSERT_TRUE(ReadTgaImage(file.data(), file.size(), image));
  EXPECT_EQ(image.pixels, std::vector<uint8_t>({3, 2, 1, 4, 7, 6, 5, 8})) << "blue and red swapped";
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  for (const Case& c : {Case{"run-length type", 2, 10}, Case{"16 bits", 16, 16}, Case{"zero width", 12, 0},
                        Case{"image id", 0, 5}}) {
    // Each case changes a good file in one field, so the refusal can only come from that field.
    std::vector<uint8_t> bad = file;
    bad[c.at] = c.value;
    if (c.at == 12) bad[13] = 0;
    EXPECT_FALSE(ReadTgaImage(bad.data(), bad.size(), image)) << c.name;
  }
  EXPECT_FALSE(ReadTgaImage(file.data(), file.size() - 1, image)) << "short data";
  std::vector<uint8_t> huge = file;
  huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // 65535 x 65535 claimed, 8 bytes given
  EXPECT_FALSE(ReadTgaImage(huge.data(), huge.size(), image));
}

TEST_F(SurfaceTest, TgaTexturesLoadByNameAndOthersLoadNothing) {
  const std::string plain = WriteTga("redblue.tga", 3, 2, 24, RedOverBlue());
  std::string upper = plain;
  // Only the file name is capitalised, not the folder. The test writes no file of that name, so
  // where case matters the loader has to find the lower-case one.
  for (size_t i = upper.rfind('/') + 1; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));

  struct Case {
    const char* name;
    std::string path;
    bool loads;
  };
  // In the quoted case the leading quotes are skipped and the path ends at the next quote. The
  // short file announces 3 x 2 x 3 = 18 bytes and holds 10.
  const Case cases[] = {
      {"plain", plain, true},
      {"capitals", upper, true},
      {"quoted", "\"\"" + plain + "\" trailing words", true},
      {"bmp in the name", plain + ".bmp", false},
      {"other name", plain + ".png", false},
      {"16 bits", WriteTga("sixteen.tga", 2, 2, 16, std::vector<uint8_t>(8, 0)), false},
      {"short data", WriteTga("short.tga", 3, 2, 24, std::vector<uint8_t>(10, 0)), false},
      {"compressed", WriteTga("rle.tga", 3, 2, 24, RedOverBlue(), 10), false},
      {"missing", plain + "-missing.tga", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new texture for each case, so a name other than 0 can only come from this load.
    GLTexture texture;
    texture.Load(c.path.c_str());
    EXPECT_EQ(texture.Name() != 0, c.loads);
    if (!c.loads) continue;
    EXPECT_EQ(texture.Width(), 3);
    EXPECT_EQ(texture.Height(), 2);
    DrawTexture(texture, 0, 0, 300, 200);
    Save(std::string("texture_tga_") + c.name);
    // Each texel covers 100 x 100 pixels, so at these points linear filtering does not mix
    // neighbours.
    for (int x : {50, 150, 250}) {  // texel centres
      EXPECT_PIXEL(x, 50, 255, 0, 0);
      EXPECT_PIXEL(x, 150, 0, 0, 255) << "the second row read with packed rows";
    }
  }
}

// A material may name any file: the header is checked first and only the pixels it
// announces are read. A pipe whose writer stays open shows it: reading to the end would
// never return, and a pipe cannot be measured by seeking.
TEST_F(SurfaceTest, TgaTextureReadsOnlyWhatItsHeaderAnnounces) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lumetra-render-tests";
  std::filesystem::create_directories(folder);
  // The process id keeps test runs at the same time apart. A leftover pipe is removed first
  // because mkfifo fails on an existing name.
  const std::string pipe = (folder / ("pipe-" + std::to_string(::getpid()) + ".tga")).string();
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<bool> loaded{false};
  // Opening a pipe for writing blocks until a reader opens it, so the writer needs its own thread
  // while Load reads on this one.
  std::thread writer([&] {
    FILE* f = std::fopen(pipe.c_str(), "wb");
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0};
    const std::vector<uint8_t> pixels = RedOverBlue();
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    // Without the flush the bytes could stay in the stream's buffer while this thread waits, and
    // Load would wait for them in turn.
    std::fflush(f);
    // Returns at once if loaded is already true, so it does not matter which thread gets here
    // first.
    loaded.wait(false);  // the file goes on until the texture has loaded
    std::fclose(f);
  });
  GLTexture texture;
  texture.Load(pipe.c_str());
  // The store must come before the notify: a woken wait looks at the value again and sleeps on if
  // it is still false.
  loaded = true;
  loaded.notify_all();
  writer.join();
  ::unlink(pipe.c_str());
  EXPECT_NE(texture.Name(), 0u);
  EXPECT_EQ(texture.Width(), 3);
  EXPECT_EQ(texture.Height(), 2);
}

TEST_F(SurfaceTest, SolidColourTexture) {
  GLTexture texture;
  texture.MakeSolidColour(10, 200, 90);
  ASSERT_NE(texture.Name(), 0u);
  EXPECT_EQ(texture.Width(), 2);
  DrawTexture(texture, 10, 10, 60, 60);
  // The middle of the quad is where the two texels across meet; both have the same colour, so
  // filtering between them changes nothing.
  EXPECT_PIXEL(35, 35, 10, 200, 90);
  EXPECT_PIXEL(80, 80, 0, 0, 0);
}

}  // namespace
