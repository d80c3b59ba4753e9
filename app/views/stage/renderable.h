#pragma once

#include "common/src/types/mat4.h"
#include "common/src/types/vec3.h"

#include <cstdint>
#include <string>

class CDXEngine;
class CDXView;
class QFont;

// The base of the stage view's render sets. Each set draws one kind of scene content
// through the stage engine (dx_engine.h), which calls these operations at fixed points of
// its frame: per tick Update; per view, in draw-list order, Render inside the 3D scene and
// RenderOverlay after the scene was composited (2D, pixel coordinates, y down).
//
// Sets live with the engine's OpenGL context: the engine's factory makes them when the
// context is made (again after it was re-created), OnResetDevice follows with the view
// size, and before the context goes the engine calls OnDestroyDevice and deletes every
// set whose IsStatic is false. GL objects a set owns are made and released only while
// the engine's context is current, which it is inside every call below.
// User-interface thread only.

// Kinds, fixed numbers other code finds sets by (CDXEngine::FindRenderable).
enum CRenderableKind : int {
  kRenderGrid = 1,
  kRenderMarkerSet = 2,
  kRenderRay = 3,
  kRenderCameraSet = 4,
  kRenderTrackableSet = 5,
  kRenderVolume = 6,
  kRenderSelectTool = 7,
};

class CRenderable {
 public:
  CRenderable();
  virtual ~CRenderable();   // releases solidTexture (the engine's context must be current)
  CRenderable(const CRenderable&) = delete;
  CRenderable& operator=(const CRenderable&) = delete;

  virtual bool IsStatic() const { return false; }
  virtual int GetKind() const { return 0; }
  virtual void OnDestroyDevice();   // releases solidTexture
  virtual void OnLostDevice();      // the same release
  // Releases solidTexture and, when solidColour is not 0, makes it again (16 x 16).
  virtual void OnResetDevice(CDXEngine& engine, int width, int height);
  virtual void Update(double time) { (void)time; }
  virtual void Render(CDXView& view) { (void)view; }
  virtual void RenderOverlay(CDXView& view) { (void)view; }
  virtual bool PickRay(const Vec3& origin, const Vec3& direction, int& index);
  virtual bool PickFrustum(const float planes[4][4], int startIndex, int& index);

  Mat4 world;                          // the set's own transform; identity at construction
  uint8_t registered = 0;              // set by CDXEngine::AddRenderable
  uint8_t drawnLast = 0;               // kept behind the sets without the flag
  uint32_t solidTexture = 0;           // GL texture name, 0 for none
  uint32_t solidColour = 0xFFFFFFFFu;  // 0x00BBGGRR; 0 means no solid texture
};

// Colour packing: each channel >= 1 -> 255, <= 0 -> 0, else int(value x 255 + 0.5);
// alpha << 24 | red << 16 | green << 8 | blue.
uint32_t PackColor(const float rgba[4]);
// 0x00BBGGRR settings colour to floats 0..1 (alpha 1).
void UnpackColor(uint32_t bgr, float rgba[4]);

// Shared drawing through the engine's current context and technique (CDXEngine::Instance).
// "No depth test" switches the depth test off for the draw and on again afterwards.
// Colours are r, g, b, a in 0..1. Every routine draws coloured vertices (CDXColorVertex)
// in the technique the caller selected: TechRenderColorVertNoLight for the 3D ones,
// TechRenderColorQuad (pixel coordinates of the view, z 0) for DrawRect, DrawHalfDisc
// and 2D quads. Only DrawLineStrip and DrawLines set a world matrix.
void DrawLineStrip(const Vec3* points, int count, const Mat4* world, const float colour[4], bool noDepthTest);
void DrawLines(const Vec3* points, int count, const Mat4* world, const float colour[4], bool noDepthTest);
void DrawQuad(const Vec3 corners[4], bool outline, const float outlineColour[4], bool fill,
              const float fillColour[4], bool noDepthTest);
void DrawRect(float left, float top, float right, float bottom, bool outline, const float outlineColour[4],
              bool fill, const float fillColour[4]);
void DrawHalfDisc(bool leftSide, float x, float y, float radius, bool outline, const float outlineColour[4],
                  bool fill, const float fillColour[4]);

// Draws text into level `level` of a GL texture (its size is the texture's), on the
// background colour; format is Qt alignment flags. False when the texture is null or its
// level has no size. Colours are packed ARGB. The framebuffer binding is left as it was.
bool RenderTextToTexture(const std::string& text, const QFont& font, int level, int format, uint32_t textColour,
                         uint32_t backgroundColour, uint32_t texture);
// A width x height RGBA8 texture (full mip chain) filled with the 0x00BBGGRR colour,
// alpha 255. False (out 0) on failure.
bool CreateSolidTexture(CDXEngine& engine, int width, int height, uint32_t colour, uint32_t& outTexture);
