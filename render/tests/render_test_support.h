/*
 * Gives drawing tests an offscreen OpenGL buffer and a way to check the result pixel by pixel. The
 * fixture makes a new context before each test; the test draws, calls ReadBack to copy the buffer
 * into mPixels, and probes that copy. Whatever is drawn after the last ReadBack is therefore not
 * seen by a probe.
 */
#pragma once

#include "render/context/gl.h"
#include "render/context/offscreen_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The tolerance is inclusive and holds per channel: with the default 8, a probed 247 passes for an
// expected 255 and 246 does not.
inline bool Near(const cOffscreenContext::Rgba& p, int r, int g, int b, int tolerance = 8) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

inline std::string Describe(const cOffscreenContext::Rgba& p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// A test that draws into an offscreen buffer, probes pixels of the read-back image and
// saves it as PNG under the build folder for a person to look at.
class RenderTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;

 protected:
  void SetUp() override { MakeContext(kWidth, kHeight); }

  void MakeContext(int width, int height) {
    try {
      mContext = std::make_unique<cOffscreenContext>(width, height);
    } catch (const std::string& reason) {
      // FAIL is fatal, and googletest skips the test body after a fatal failure in SetUp, so a
      // body may use mContext without a null check.
      FAIL() << "no OpenGL context: " << reason;
    }
  }

  // Pixel view: one unit per pixel, origin top-left, y downward.
  void PixelView() const {
    glViewport(0, 0, mContext->Width(), mContext->Height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is the height and top is 0, which turns y downward. Near 100 and far -100 keep z from
    // -100 to 100, with larger z deeper.
    glOrtho(0, mContext->Width(), mContext->Height(), 0, 100, -100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }

  void Clear(float r, float g, float b) const {
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }

  void FillRect(float x0, float y0, float x1, float y1) const {
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
  }

  // Reads the buffer back; Probe reads from the last read-back.
  void ReadBack() { mPixels = mContext->ReadPixels(); }
  cOffscreenContext::Rgba Probe(int x, int y) const { return mContext->Pixel(mPixels, x, y); }

  void Save(const std::string& name) const {
#ifdef LUMETRA_RENDER_SNAPSHOTS
    const std::filesystem::path folder = LUMETRA_RENDER_SNAPSHOTS;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    EXPECT_TRUE(mContext->SavePng((folder / (name + ".png")).string())) << name;
#else
    (void)name;
#endif
  }

  ::testing::AssertionResult PixelIs(int x, int y, int r, int g, int b) const {
    const auto p = Probe(x, y);
    if (Near(p, r, g, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") " << Describe(p) << " expected (" << r
                                         << ", " << g << ", " << b << ")";
  }

  std::unique_ptr<cOffscreenContext> mContext;
  std::vector<uint8_t> mPixels;
};

// Calls the fixture's PixelIs, so it works only inside a RenderTest. A miss is not fatal, and the
// later probes still run.
#define EXPECT_PIXEL(x, y, r, g, b) EXPECT_TRUE(PixelIs(x, y, r, g, b))
