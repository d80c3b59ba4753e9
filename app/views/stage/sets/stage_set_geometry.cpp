/*
 * Computes vertices, texture coordinates and transforms as plain data and draws nothing. A
 * camera's body is built once by the constructor in the camera's own frame; SetCalibration then
 * supplies the world transform PickRay uses and the lens values FrustumLines uses, while the two
 * Size functions rebuild the label quads for a new text. The grid, ruler and orientation functions
 * keep no state between calls. GridOrientationFor yields a layout number that BuildRulerVertices
 * accepts, so labels and grid plane can be matched.
 */
#include "app/views/stage/sets/stage_set_geometry.h"

#include "app/views/stage/stage_math.h"
#include "core/groups/camera_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace StageSets {

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Resets the vertices completely, texture coordinates included, so SetUV has to be called after
// it.
void SetQuad(cMeshVertex q[4], const float corners[4][2], float z) {
  for (int i = 0; i < 4; ++i) q[i] = {};
  for (int i = 0; i < 4; ++i) {
    q[i].x = corners[i][0], q[i].y = corners[i][1], q[i].z = z;
    q[i].nx = 0, q[i].ny = 0, q[i].nz = 1;
  }
}

// Expects corners in the order (u0, v0), (u1, v0), (u1, v1), (u0, v1), going round the quad; the
// corner tables below are written to match.
void SetUV(cMeshVertex q[4], float u0, float v0, float u1, float v1) {
  q[0].u = u0, q[0].v = v0;
  q[1].u = u1, q[1].v = v0;
  q[2].u = u1, q[2].v = v1;
  q[3].u = u0, q[3].v = v1;
}

}  // namespace

Mat4 IdentityMatrix() {
  Mat4 m;
  m.Identity();
  return m;
}

Mat4 ScaleTranslate(float s, float x, float y, float z) {
  Mat4 m;
  m.Set(s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, x, y, z, 1);
  return m;
}

Vec3 TransformPoint(const Vec3& p, const Mat4& m) {
  Vec3 out;
  out.TransformPoint(p, m);
  return out;
}

cCameraGeometry::cCameraGeometry() {
  world.Identity();
  const float rim[5][3] = {{-kRimX, kRimY, kFaceZ}, {kRimX, kRimY, kFaceZ}, {kRimX, -kRimY, kFaceZ},
                           {-kRimX, -kRimY, kFaceZ}, {-kRimX, kRimY, kFaceZ}};
  // The apex comes first and the first rim corner is repeated last, which closes the fan: five rim
  // entries make four side faces.
  body[0] = {0, 0, kApexZ, 1, 1, 1, 1};
  for (int i = 0; i < 5; ++i) body[i + 1] = {rim[i][0], rim[i][1], rim[i][2], 1, 1, 1, 1};
  const float face[4][2] = {{kRimX, kRimY}, {-kRimX, kRimY}, {-kRimX, -kRimY}, {kRimX, -kRimY}};
  SetQuad(numberQuad, face, kFaceZ);
  // Shows the middle 60 percent of the texture's height over its full width. Corner 0 lies at +x,
  // so u grows towards -x.
  SetUV(numberQuad, 0, 0.2f, 1, 0.8f);
  const float none[4][2] = {};
  // All corners coincide, so the label quads cover no area until they are sized.
  SetQuad(nameQuad, none, kFaceZ);
  SetQuad(syncQuad, none, kFaceZ);
}

void cCameraGeometry::SetCalibration(const cCameraModel& model, float widthPx, float heightPx, float widthMM,
                                     float heightMM) {
  const float* R = model.orientation;
  const float* p = model.position;
  // The rows are the columns of R, the first and third negated. Reversing two axes keeps the
  // determinant's sign, so the body is turned and not mirrored.
  world.Set(-R[0], -R[3], -R[6], 0, R[1], R[4], R[7], 0, -R[2], -R[5], -R[8], 0, p[0], p[1], p[2], 1);
  imagerWidthPx = widthPx;
  imagerHeightPx = heightPx;
  imagerWidthMM = widthMM;
  imagerHeightMM = heightMM;
  // Focal length as a fraction of the image width, times the width in millimetres: 640 of 1280
  // pixels on a 4.8 mm imager gives 2.4 mm. The sign is dropped, and an image without width gives
  // 0, which FrustumLines treats as no spread.
  focalX = widthPx != 0 ? static_cast<float>(std::fabs(model.focalX / widthPx) * widthMM) : 0.0f;
  focalY = heightPx != 0 ? static_cast<float>(std::fabs(model.focalY / heightPx) * heightMM) : 0.0f;
}

void cCameraGeometry::SizeNameQuad(int w, int h, int side, int size) {
  nameW = w, nameH = h;
  // Metres per text pixel: a height of 50 at size 60 gives 0.0006, so the label is 0.03 m tall. An
  // empty text gives 0 and a quad without area.
  const float s = h > 0 ? 0.05f / static_cast<float>(h) * static_cast<float>(size) / 100.0f : 0.0f;
  const float b = static_cast<float>(w / 2) * s, top = static_cast<float>(h) * s + kLabelOffset;
  const float corners[4][2] = {{b, top}, {-b, top}, {-b, kLabelOffset}, {b, kLabelOffset}};
  SetQuad(nameQuad, corners, kFaceZ);
  const float fs = static_cast<float>(std::max(side, 1));
  // The text is taken as centred across the texture and starting at its top: 100 pixels in a side
  // of 128 span u from 0.109 to 0.891.
  const float c = (1.0f - static_cast<float>(w) / fs) * 0.5f, hv = static_cast<float>(h) / fs;
  SetUV(nameQuad, c, 0, 1 - c, hv);
  textSize = size;
}

void cCameraGeometry::SizeSyncQuad(int w, int h, int side, int size) {
  syncW = w, syncH = h;
  const float s = h > 0 ? 0.05f / static_cast<float>(h) * static_cast<float>(size) / 100.0f : 0.0f;
  // Mirrors the name label: this quad starts kLabelOffset below the axis and grows downwards.
  const float b = static_cast<float>(w / 2) * s, bottom = -static_cast<float>(h) * s - kLabelOffset;
  const float corners[4][2] = {{b, -kLabelOffset}, {-b, -kLabelOffset}, {-b, bottom}, {b, bottom}};
  SetQuad(syncQuad, corners, kFaceZ);
  const float fs = static_cast<float>(std::max(side, 1));
  // Unlike the name, this text is taken to start at the texture's left edge, so u begins at 0.
  SetUV(syncQuad, 0, 0, static_cast<float>(w) / fs, static_cast<float>(h) / fs);
  textSize = size;
}

bool cCameraGeometry::PickRay(const Vec3& origin, const Vec3& direction, float& d2) const {
  Vec3 p[6];
  // The body is stored in the camera's frame and the ray is in world space, so the vertices are
  // moved first. The sixth point repeats the first rim corner, which lets p[i + 1] serve the last
  // face too.
  for (int i = 0; i < 6; ++i) p[i] = TransformPoint(Vec3(body[i].x, body[i].y, body[i].z), world);
  for (int i = 1; i <= 4; ++i) {
    Vec3 hit;
    if (::IntersectRayTriangle(hit, p[0], p[i], p[i + 1], origin, direction)) {
      d2 = Sub(hit, origin).LengthSquared();
      return true;
    }
  }
  // A miss leaves d2 untouched, so it may be read only after a true result.
  return false;
}

void cCameraGeometry::FrustumLines(float n, float f, std::vector<Vec3>& lines) const {
  // Width of the view at depth 1; the millimetres cancel out. A focal length of 0 collapses the
  // frustum onto the z axis.
  const float sx = focalX != 0 ? imagerWidthMM / focalX : 0.0f;
  const float sy = focalY != 0 ? imagerHeightMM / focalY : 0.0f;
  auto at = [&](float u, float v, float t) {
    Vec3 d((u - 0.5f) * sx, (v - 0.5f) * sy, 1.0f);
    // Normalising makes t a distance from the camera and not a depth, so points of equal t lie on
    // a sphere. The edges are therefore curved and need the strips below.
    d.Normalize();
    return Vec3(d.x * t, d.y * t, d.z * t);
  };
  // Bit 0 of c picks the side in u and bit 1 the side in v, giving one near-to-far line per
  // corner. Points are appended, so the caller clears the list.
  for (int c = 0; c < 4; ++c) {
    const float u = static_cast<float>(c & 1), v = static_cast<float>(c >> 1);
    lines.push_back(at(u, v, n));
    lines.push_back(at(u, v, f));
  }
  // Edges as strips turned into segments: u = 0 and 1 over v in steps of 1/N, then v = 0
  // and 1 over u in tenths.
  const int steps = imagerHeightPx > 0 ? static_cast<int>(10.0f * imagerWidthPx / imagerHeightPx) : 0;
  auto strip = [&](bool alongV, float fixed, float t) {
    Vec3 previous;
    bool first = true;
    if (alongV) {
      // Without an image height there are no steps, and the division below would fail.
      if (steps <= 0) return;
      // The margin over 1 keeps rounding from dropping the last point. A 1280 x 1024 image has 12
      // steps: i = 12 gives 1.0 and is kept, 13 gives 1.083 and ends the loop.
      for (int i = 0; static_cast<float>(i) / static_cast<float>(steps) <= 1.02f; ++i) {
        const Vec3 p = at(fixed, static_cast<float>(i) / static_cast<float>(steps), t);
        if (!first) lines.push_back(previous), lines.push_back(p);
        previous = p, first = false;
      }
    } else {
      for (int i = 0; i <= 10; ++i) {
        const Vec3 p = at(static_cast<float>(i) * 0.1f, fixed, t);
        if (!first) lines.push_back(previous), lines.push_back(p);
        previous = p, first = false;
      }
    }
  };
  for (const float t : {f, n}) {
    strip(true, 0, t);
    strip(true, 1, t);
    strip(false, 0, t);
    strip(false, 1, t);
  }
}

std::string SyncLabelText(int number, bool ethernet) {
  // Tested before the Ethernet case, so a negative number reads "No Sync" on those cameras too.
  if (number < 0) return "No Sync";
  if (ethernet) return {};
  // Exactly fits the longest text, "Slave (#2147483647)", with its terminator.
  char text[20];
  std::snprintf(text, sizeof text, number == 1 ? "Master (#%d)" : "Slave (#%d)", number);
  return text;
}

int LabelTextureSide(int w, int h) {
  const int extent = std::max(w, h);
  // The sides ascend, so the first that fits is the smallest: an extent of 128 stays at 128 and
  // 129 takes 256.
  for (const int side : {128, 256, 512}) {
    if (side >= extent) return side;
  }
  return 1024;
}

void BuildGridLines(int size, float r, float g, float b, float alpha, cGridLines& out) {
  out.size = size;
  out.vertices.clear();
  if (size < 1) return;
  // There are 2N + 1 positions with two lines each, so N = 2 gives 20 vertices.
  out.vertices.reserve(static_cast<size_t>(8 * size + 4));
  const float edge = 0.2f * static_cast<float>(size);
  for (int l = -size; l <= size; ++l) {
    // Centre and border are tested first, so a border that is also a fifth line stays bright. The
    // factor scales alpha as well as colour.
    const float factor = (l == 0 || l == -size || l == size) ? 0.76f : (l % 5 == 0 ? 0.55f : 0.3f);
    cColourVertex v{};
    v.r = r * factor, v.g = g * factor, v.b = b * factor, v.a = alpha * factor;
    const float at = 0.2f * static_cast<float>(l);
    // One line parallel to z at x = at, and one parallel to x at z = at.
    const float ends[4][3] = {{at, 0, edge}, {at, 0, -edge}, {edge, 0, at}, {-edge, 0, at}};
    for (const auto& e : ends) {
      v.x = e[0], v.y = e[1], v.z = e[2];
      out.vertices.push_back(v);
    }
  }
}

cAtlasCell RulerLetterCell(int letter) {
  static const cAtlasCell kCells[3] = {{5, 2, 32, 38}, {43, 2, 71, 38}, {83, 2, 107, 38}};
  return kCells[std::clamp(letter, 0, 2)];
}

cAtlasCell RulerNumberCell(int column, int row) {
  static const float kX[5] = {4, 121, 238, 368, 499};
  const int c = std::clamp(column, 1, 4);
  const float k = static_cast<float>(std::clamp(row, 0, 9));
  // Neighbouring columns share an edge in kX. Column 2, row 3 spans 121 to 238 across and 182.6 to
  // 228.8 down.
  return {kX[c - 1], 44.0f + 46.2f * k, kX[c], 44.0f + 46.2f * (k + 1)};
}

int RulerLabelCount(int gridSize) {
  // Leaves the border metre without a label: size 50 reaches 10 m and gets labels 1 to 9. The
  // limit of 19 stays within the kRulerLabels entries built per block.
  const int c = gridSize / 5 < 21 ? gridSize / 5 - 1 : 19;
  return std::max(c, 0);
}

void BuildRulerVertices(int layout, bool rightHanded, cRulerVertices& out) {
  // Corners (along a, across c) of the letter and the number quad, shared by all layouts;
  // each layout and block pair maps (a, c, M) into the world.
  static const float kCorners[8][2] = {{0, 0.09f},    {0.06f, 0.09f}, {0.06f, 0.01f}, {0, 0.01f},
                                       {0.06f, 0.1f}, {0.3f, 0.1f},   {0.3f, 0},      {0.06f, 0}};
  // The first pair of blocks runs along one axis of the plane and the second along the other, with
  // m the signed metre mark. Back and left negate a, so their text runs the opposite way from
  // front and right.
  auto place = [layout](bool firstPair, float a, float c, float m) -> Vec3 {
    switch (layout) {
      case kRulerFront: return firstPair ? Vec3(m + a, c, 0) : Vec3(a, m + c, 0);
      case kRulerBack: return firstPair ? Vec3(m - a, c, 0) : Vec3(-a, m + c, 0);
      case kRulerLeft: return firstPair ? Vec3(0, m + c, -a) : Vec3(0, c, m - a);
      case kRulerRight: return firstPair ? Vec3(0, m + c, a) : Vec3(0, c, m + a);
      default: return firstPair ? Vec3(m + a, 0, c) : Vec3(a, 0, m + c);
    }
  };
  const bool secondPairFollowsHand = layout == kRulerFloor || layout == kRulerLeft || layout == kRulerRight;
  // Letters: X on the first pair unless the view is from the side (Y); the second pair
  // shows Z, or Y in the front and back views.
  const int firstLetter = (layout == kRulerLeft || layout == kRulerRight) ? 1 : 0;
  const int secondLetter = (layout == kRulerFront || layout == kRulerBack) ? 1 : 2;
  for (int block = 0; block < kRulerBlocks; ++block) {
    const bool firstPair = block < 2;
    const bool negativePosition = block == 1 || block == 3;
    bool negativeNumbers = negativePosition;
    // In a left-handed display the numbers along z change sign while the quads stay where they
    // are. Front and back show Y on the second pair and are left alone.
    if (!firstPair && secondPairFollowsHand && !rightHanded) negativeNumbers = !negativeNumbers;
    const cAtlasCell letter = RulerLetterCell(firstPair ? firstLetter : secondLetter);
    for (int k = 0; k < kRulerLabels; ++k) {
      const float m = negativePosition ? -static_cast<float>(k + 1) : static_cast<float>(k + 1);
      // Columns 1 and 2 hold the positive numbers, 3 and 4 the negative. In block 1, k = 12 lies
      // at -13 m and takes column 4, row 2.
      const int column = (negativeNumbers ? 3 : 1) + (k < 10 ? 0 : 1);
      const cAtlasCell number = RulerNumberCell(column, k % 10);
      cMeshVertex* v = out.v[block][k];
      for (int i = 0; i < 8; ++i) {
        const Vec3 p = place(firstPair, kCorners[i][0], kCorners[i][1], m);
        v[i].x = p.x, v[i].y = p.y, v[i].z = p.z;
        v[i].nx = 0, v[i].ny = 1, v[i].nz = 0;
      }
      const float s = 1.0f / kRulerAtlasSide;
      SetUV(v, letter.left * s, letter.top * s, letter.right * s, letter.bottom * s);
      // Gives the same rows as RulerNumberCell, as 0.0859375 is 44 / 512: row 3 starts at 182.6 /
      // 512 in both.
      const float top = (462.0f * static_cast<float>(k % 10) / 10.0f) * s + 0.0859375f;
      const float bottom = (462.0f * static_cast<float>(k % 10 + 1) / 10.0f) * s + 0.0859375f;
      SetUV(v + 4, number.left * s, top, number.right * s, bottom);
    }
  }
}

cGridOrientation GridOrientationFor(bool perspective, int viewKind, const Vec3& eye, const Vec3& target) {
  cGridOrientation o;
  o.world.Identity();
  if (perspective) return o;
  constexpr float kQuarter = -1.5707964f;
  // The comparison is exact, so a view turned even slightly off its axis goes back to the floor
  // grid. The view kinds 1 to 4 equal the ruler layouts, which is why they can be assigned
  // directly.
  if ((viewKind == 1 || viewKind == 2) && eye.x == target.x && eye.y == target.y) {
    MatrixRotationX(o.world, kQuarter);
    o.layout = viewKind;
  } else if ((viewKind == 3 || viewKind == 4) && eye.y == target.y && eye.z == target.z) {
    MatrixRotationZ(o.world, kQuarter);
    o.layout = viewKind;
  }
  return o;
}

}  // namespace StageSets
