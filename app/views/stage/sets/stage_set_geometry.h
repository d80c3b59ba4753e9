#pragma once

// The geometry the stage view's render sets draw, kept apart from the drawing so it can be
// checked without a device: camera bodies, label quads and frusta, the floor grid and its
// ruler labels. World units are metres; matrices are row-major with row vectors ([p, 1] x M),
// so a camera's world transform carries its position in row 3.
#include "app/views/stage/dx_engine.h"
#include "common/src/types/mat4.h"
#include "common/src/types/vec3.h"

#include <string>
#include <vector>

struct cCameraModel;

namespace StageSets {

// The engine's vertex records: coloured (28 bytes) and textured (32 bytes).
using cColourVertex = CDXColorVertex;
using cMeshVertex = CDXMeshVertex;

struct cColour {
  float r = 1, g = 1, b = 1, a = 1;
};

// Row-major identity.
Mat4 IdentityMatrix();
// Uniform scale s, then translation to p.
Mat4 ScaleTranslate(float s, float x, float y, float z);
Vec3 TransformPoint(const Vec3& p, const Mat4& m);

// --- cameras ---

// One drawn camera: its world transform, lens values and the vertices of its body, its
// number face and its two label quads, all in the camera's own frame (it looks along +z).
struct cCameraGeometry {
  static constexpr float kRimX = 0.07f, kRimY = 0.0525f, kFaceZ = 0.028f, kApexZ = -0.112f;
  static constexpr float kLabelOffset = 0.05775f;
  static constexpr int kInitialTextSize = 60;

  cCameraGeometry();

  // Transposed orientation with x and z reversed, translated to the position; lens values
  // in millimetres from the focal lengths in pixels and the imager's size.
  void SetCalibration(const cCameraModel& model, float widthPx, float heightPx, float widthMM, float heightMM);
  Vec3 Position() const { return {world.m[12], world.m[13], world.m[14]}; }

  // Quads for a label text of w x h pixels drawn in a texture of the given side, at text
  // size s (percent): the label is 0.05 x s / 100 m tall.
  void SizeNameQuad(int w, int h, int side, int textSize);
  void SizeSyncQuad(int w, int h, int side, int textSize);

  // Nearest hit of the ray with the four side faces of the body; d2 = squared distance
  // from the origin to the hit.
  bool PickRay(const Vec3& origin, const Vec3& direction, float& d2) const;

  // The field of view between distances n and f as a line list in the camera's frame.
  void FrustumLines(float n, float f, std::vector<Vec3>& lines) const;

  int number = -1;
  Mat4 world;
  float focalX = 1, focalY = 1;
  float imagerWidthMM = 1, imagerHeightMM = 1;
  float imagerWidthPx = 1, imagerHeightPx = 1;
  int textSize = kInitialTextSize;
  cColourVertex body[6];   // apex, then rim 1..4 and rim 1 again (a triangle fan)
  cMeshVertex numberQuad[4];
  cMeshVertex nameQuad[4];
  cMeshVertex syncQuad[4];
  int nameW = 0, nameH = 0, syncW = 0, syncH = 0;  // text extents the quads were sized for
};

// "No Sync" for a negative number, empty for an Ethernet camera, else "Master (#1)" or
// "Slave (#n)".
std::string SyncLabelText(int number, bool ethernet);
// Smallest of 128, 256, 512, 1024 holding the larger extent; 1024 beyond.
int LabelTextureSide(int w, int h);

// --- floor grid ---

struct cGridLines {
  int size = 0;            // N: lines every 0.2 m out to 0.2 N
  std::vector<cColourVertex> vertices;  // line list, 8N + 4 vertices
};
// Lines for grid size N, colour (r, g, b) and alpha; centre and border lines bright, every
// metre (each fifth line) medium, the rest faint. N below 1 gives no lines.
void BuildGridLines(int size, float r, float g, float b, float alpha, cGridLines& out);

// Ruler layouts: 0 floor, 1 front, 2 back, 3 left, 4 right.
enum { kRulerFloor = 0, kRulerFront = 1, kRulerBack = 2, kRulerLeft = 3, kRulerRight = 4 };
constexpr int kRulerBlocks = 4, kRulerLabels = 20;

// Per label a letter quad (vertices 0-3) and a number quad (4-7); 4 blocks of 20 labels.
struct cRulerVertices {
  cMeshVertex v[kRulerBlocks][kRulerLabels][8];
};
void BuildRulerVertices(int layout, bool rightHanded, cRulerVertices& out);
// Labels drawn per block for grid size N: N / 5 - 1 up to 19; never negative.
int RulerLabelCount(int gridSize);

// Glyph cells of the ruler atlas (pixels of a 512 x 512 image, y from the top).
struct cAtlasCell {
  float left, top, right, bottom;
};
cAtlasCell RulerLetterCell(int letter);            // 0 X, 1 Y, 2 Z
cAtlasCell RulerNumberCell(int column, int row);   // column 1..4, row 0..9
constexpr int kRulerAtlasSide = 512;

// Which way the grid faces a view: perspective or top/bottom keep the floor; an
// orthographic front/back view looking straight along z turns it into x-y, a left/right
// view looking straight along x into y-z.
struct cGridOrientation {
  int layout = kRulerFloor;
  Mat4 world;
};
cGridOrientation GridOrientationFor(bool perspective, int viewKind, const Vec3& eye, const Vec3& target);

}  // namespace StageSets
