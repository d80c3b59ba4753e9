/*
 * Draws what the stage shows (grid, markers, rays, cameras, trackables, capture volume) and turns
 * mouse clicks and drags into marker selection. The sets read the application's state through
 * cAppCore when they are called and keep little beyond derived drawing data and textures. Cameras
 * and the volume prepare theirs in Update, so their Render shows what the last tick found, while
 * the others collect inside Render. Overlays run later in pixel coordinates with y down,
 * projecting scene points through the view's camera. InstallStageRenderSets hands the engine the
 * factory that makes the sets, and makes the selection tool the views' mouse tool.
 */
#include "app/views/stage/sets/render_sets.h"

#include "app/views/stage/dx_engine.h"
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/devices/model_manager.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "render/scene/capture_volume_grid.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/qopengl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using StageSets::cColour;

namespace {

// May be null while there is no application core, so callers test it before use.
cAppCore* EngineCore() { return cAppCore::Existing(); }

// Built at the first call and shared by markers and trackables, which differ just in position,
// radius and colour.
const cStageSphereMesh& SphereMesh() {
  static const cStageSphereMesh mesh;
  return mesh;
}

// Spheres of one colour are drawn together: their vertices moved into place here, as
// many per draw as 16-bit indices reach, so 500 markers cost a handful of draws.
void DrawSpheres(CDXEngine& engine, const std::vector<StageSets::cSphere>& spheres, uint32_t texture) {
  if (spheres.empty()) return;
  const cStageSphereMesh& mesh = SphereMesh();
  const size_t perSphere = mesh.vertices.size();
  // The mesh has 187 vertices, so 65535 / 187 = 350 spheres fit in a draw, 65450 vertices in all.
  // 500 markers of one colour take two draws.
  const size_t perDraw = 65535 / perSphere;
  // Static so that their memory is reused from frame to frame. flush empties them, so nothing
  // carries over to the next call; this relies on drawing from one thread.
  static std::vector<CDXMeshVertex> vertices;
  static std::vector<uint16_t> indices;
  engine.SetTechnique(kTechRenderMesh);
  engine.SetMeshTexture(texture);
  engine.BeginPass();
  engine.SetWorldMatrix(StageSets::IdentityMatrix(), false);
  auto flush = [&](const cColour& c) {
    if (vertices.empty()) return;
    engine.SetDiffuse(c.r, c.g, c.b, c.a, true);
    engine.DrawIndexedPrimitiveUP(GL_TRIANGLES, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                                  static_cast<int>(indices.size()));
    vertices.clear();
    indices.clear();
  };
  cColour colour = spheres.front().colour;
  size_t inDraw = 0;
  for (const StageSets::cSphere& s : spheres) {
    // Only neighbours in the list are merged: red, red, blue, red makes three draws. Lists grouped
    // by colour therefore draw fastest.
    const bool sameColour = s.colour.r == colour.r && s.colour.g == colour.g && s.colour.b == colour.b &&
                            s.colour.a == colour.a;
    if (!sameColour || inDraw == perDraw) {
      // The waiting spheres belong to the old colour, so they must go out before colour changes.
      flush(colour);
      colour = s.colour;
      inDraw = 0;
    }
    const auto base = static_cast<uint16_t>(vertices.size());
    // The mesh has radius 0.5, so the factor is twice the wanted radius: radius 7 scales by 14,
    // and 14 x 0.5 = 7. Normals are copied as they are, since even scaling does not turn them.
    const float d = 2.0f * s.radius;
    for (const CDXMeshVertex& v : mesh.vertices) {
      CDXMeshVertex out = v;
      out.x = v.x * d + s.x, out.y = v.y * d + s.y, out.z = v.z * d + s.z;
      vertices.push_back(out);
    }
    for (const uint16_t i : mesh.indices) indices.push_back(static_cast<uint16_t>(base + i));
    ++inDraw;
  }
  // Sends the last group, which no colour change or full batch has pushed out.
  flush(colour);
  engine.EndPass();
  engine.SetMeshTexture(0);
}

void DrawLineList(CDXEngine& engine, const CDXColorVertex* lines, size_t count, const Mat4& world) {
  if (count < 2) return;
  engine.SetTechnique(kTechRenderColorVertNoLight);
  engine.BeginPass();
  engine.SetWorldMatrix(world, true);
  // Clearing the lowest bit drops an unpaired last vertex: 5 becomes 4, two whole lines.
  engine.DrawPrimitiveUP(GL_LINES, lines, static_cast<int>(count & ~size_t{1}));
  engine.EndPass();
}

void DrawLineList(CDXEngine& engine, const std::vector<CDXColorVertex>& lines, const Mat4& world) {
  DrawLineList(engine, lines.data(), lines.size(), world);
}

uint32_t Argb(float r, float g, float b, float a) {
  const float c[4] = {r, g, b, a};
  return PackColor(c);
}

}  // namespace

// A sphere of diameter 1 with 11 rings of 17 vertices, 187 in all, and 10 x 16 x 6 = 960 indices.
// The last vertex of a ring repeats the place of the first, so the texture coordinate can end at 1
// instead of wrapping back to 0. DrawSpheres depends on the radius of 0.5 and on the count staying
// within 16-bit indices.
cStageSphereMesh::cStageSphereMesh() {
  constexpr int kSlices = 16, kStacks = 10;
  constexpr float kPi = 3.14159265f;
  for (int i = 0; i <= kStacks; ++i) {
    const float phi = kPi * static_cast<float>(i) / kStacks;
    for (int j = 0; j <= kSlices; ++j) {
      const float theta = 2 * kPi * static_cast<float>(j) / kSlices;
      const float nx = std::sin(phi) * std::cos(theta), ny = std::cos(phi), nz = std::sin(phi) * std::sin(theta);
      vertices.push_back({0.5f * nx, 0.5f * ny, 0.5f * nz, nx, ny, nz, static_cast<float>(j) / kSlices,
                          static_cast<float>(i) / kStacks});
    }
  }
  for (int i = 0; i < kStacks; ++i) {
    for (int j = 0; j < kSlices; ++j) {
      // a is a vertex and b the one below it on the next ring. For i = 1, j = 2 that is 19 and 36,
      // giving triangles 19, 20, 36 and 36, 20, 37.
      const auto a = static_cast<uint16_t>(i * (kSlices + 1) + j), b = static_cast<uint16_t>(a + kSlices + 1);
      indices.insert(indices.end(), {a, static_cast<uint16_t>(a + 1), b, b, static_cast<uint16_t>(a + 1),
                                     static_cast<uint16_t>(b + 1)});
    }
  }
}

// --- grid ---

CRGrid::~CRGrid() { StageSets::ReleaseTexture(CDXEngine::Instance(), rulerTexture); }

// Builds the ruler vertices for the stored layout and handedness, so they agree with the values
// Render compares against. False when the number texture could not be made, which makes the whole
// factory fail.
bool CRGrid::Create(CDXEngine& engine) {
  StageSets::BuildRulerVertices(rulerLayout, rulerRightHanded != 0, rulers);
  StageSets::ReleaseTexture(&engine, rulerTexture);
  rulerTexture = StageSets::UploadTexture(engine, StageSets::MakeRulerAtlas());
  return rulerTexture != 0;
}

void CRGrid::OnDestroyDevice() {
  CRenderable::OnDestroyDevice();
  StageSets::ReleaseTexture(CDXEngine::Instance(), rulerTexture);
}

void CRGrid::Render(CDXView& view) {
  cAppCore* core = EngineCore();
  CDXEngine* engine = view.Engine();
  if (!core || !engine) return;
  const cDisplaySettings& d = core->DisplaySettings();
  // The setting acts as opacity in percent: 0 hides grid and rulers, 25 gives alpha 0.25.
  if (d.gridTransparency == 0) return;
  const float alpha = static_cast<float>(d.gridTransparency / 100.0);
  float rgb[4];
  UnpackColor(d.gridColor, rgb);
  // Clamped before the cast, because converting a double outside the range of int is undefined.
  const int size = static_cast<int>(std::clamp(d.gridSize, 0.0, 1000.0));
  const int transparency = static_cast<int>(std::clamp(d.gridTransparency, -1e6, 1e6));
  // The lines depend on these settings alone, so they are rebuilt when one changes and not every
  // frame. The three built values must be updated together with the lines.
  if (size != builtSize || transparency != builtTransparency || d.gridColor != builtColour) {
    StageSets::BuildGridLines(size, rgb[0], rgb[1], rgb[2], alpha, lines);
    builtSize = size, builtTransparency = transparency, builtColour = d.gridColor;
  }
  const C3DView& camera = view.Camera();
  // The plane the grid lies in depends on the view, so it is worked out per call and never kept
  // with the lines.
  const StageSets::cGridOrientation o =
      StageSets::GridOrientationFor(camera.perspective, camera.viewKind, camera.eye, camera.target);
  DrawLineList(*engine, lines.vertices, o.world);

  const bool rightHanded = core->ApplicationSettings().rightHandedSystem == 1;
  // Layout is part of the ruler vertices themselves, which is why they are drawn with the set's
  // own world and not with o.world. A change of handedness also forces a rebuild.
  if (o.layout != rulerLayout || rightHanded != (rulerRightHanded != 0)) {
    StageSets::BuildRulerVertices(o.layout, rightHanded, rulers);
    rulerLayout = o.layout, rulerRightHanded = rightHanded ? 1 : 0;
  }
  const int count = StageSets::RulerLabelCount(size);
  if (count <= 0 || !rulerTexture) return;
  engine->SetTechnique(kTechRenderMeshNoLight);
  engine->BeginPass();
  engine->SetWorldMatrix(world, false);
  engine->SetMeshTexture(rulerTexture);
  engine->SetDiffuse(rgb[0] * 0.76f, rgb[1] * 0.76f, rgb[2] * 0.76f, alpha * 0.76f, true);
  // The numbers are flat quads that can be seen from behind, so culling is off while they are
  // drawn.
  engine->SetCullNone(true);
  for (int block = 0; block < StageSets::kRulerBlocks; ++block) {
    for (int k = 0; k < count; ++k) {
      // A label slot holds 8 vertices, two quads of 4, drawn as separate fans.
      engine->DrawPrimitiveUP(GL_TRIANGLE_FAN, rulers.v[block][k], 4);
      engine->DrawPrimitiveUP(GL_TRIANGLE_FAN, rulers.v[block][k] + 4, 4);
    }
  }
  engine->SetCullNone(false);
  engine->SetMeshTexture(0);
  engine->EndPass();
}

// --- markers ---

void CRMarkerSet::OnDestroyDevice() {
  CRenderable::OnDestroyDevice();
  mText.Release();
  mDistanceText.Release();
}

void CRMarkerSet::Render(CDXView& view) {
  cAppCore* core = EngineCore();
  CDXEngine* engine = view.Engine();
  if (!core || !engine) return;
  StageSets::CollectMarkerSpheres(*core, mSpheres);
  DrawSpheres(*engine, mSpheres, solidTexture);
  // The connecting line needs exactly two selected markers; with one or three there is no single
  // distance to show.
  if (core->SelectedMarkerCount() != 2) return;
  const ::Marker* a = core->SelectedMarker(0);
  const ::Marker* b = core->SelectedMarker(1);
  if (!a || !b) return;
  const CDXColorVertex line[2] = {{a->x, a->y, a->z, 1, 1, 1, 1}, {b->x, b->y, b->z, 1, 1, 1, 1}};
  DrawLineList(*engine, line, 2, world);
}

void CRMarkerSet::RenderOverlay(CDXView& view) {
  cAppCore* core = EngineCore();
  CDXEngine* engine = view.Engine();
  if (!core || !engine) return;
  const C3DView& camera = view.Camera();
  const int selected = core->SelectedMarkerCount();
  const float white[4] = {1, 1, 1, 1};
  if (selected == 2 && core->SelectedMarker(0) && core->SelectedMarker(1)) {
    const ::Marker& a = *core->SelectedMarker(0);
    const ::Marker& b = *core->SelectedMarker(1);
    float ax, ay, bx, by;
    // If either end cannot be projected, line and text are both left out, as there is no midpoint
    // to hang them on.
    if (camera.Project(ax, ay, Vec3(a.x, a.y, a.z)) && camera.Project(bx, by, Vec3(b.x, b.y, b.z))) {
      const float mx = (ax + bx) / 2, my = (ay + by) / 2;
      // The leader goes 65 pixels right and up from the midpoint, then 45 to the right. From (100,
      // 200) it runs to (165, 135) and (210, 135), and the text box starts at x 215, centred on y
      // 135.
      const Vec3 points[4] = {{mx, my, 0}, {mx + 65, my - 65, 0}, {mx + 65, my - 65, 0}, {mx + 110, my - 65, 0}};
      engine->SetTechnique(kTechRenderColorQuad);
      engine->BeginPass();
      DrawLines(points, 4, nullptr, white, true);
      engine->EndPass();
      // Measured between the scene positions, not the projected points, so it does not change with
      // the camera.
      const float d = Vec3(a.x, a.y, a.z).Distance(Vec3(b.x, b.y, b.z));
      const int ex = static_cast<int>(mx + 110), ey = static_cast<int>(my - 65);
      mDistanceText.Draw(*engine, StageSets::MarkerDistanceText(d), engine->SmallFont(), 0xFFFFFFFFu,
                 static_cast<float>(ex + 5), static_cast<float>(ey - 20), static_cast<float>(ex + 200),
                 static_cast<float>(ey + 20), Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  // The setting governs the number tags below; the distance above is shown regardless.
  if (!core->DisplaySettings().showMarkerLabels || selected == 0) return;
  const float charWidth = static_cast<float>(engine->SmallMetrics().averageCharWidth());
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  for (int i = 0; i < selected; ++i) {
    const ::Marker* m = core->SelectedMarker(i);
    float cx, cy, ex, ey;
    if (!m || m->label <= 0 || !camera.Project(cx, cy, Vec3(m->x, m->y, m->z))) continue;
    // Projects a second point, the marker's size away along x. Its screen distance r from the
    // centre pushes the tag clear of the sphere.
    camera.Project(ex, ey, Vec3(m->x + m->size, m->y, m->z));
    const float r = std::hypot(ex - cx, ey - cy);
    const std::string text = std::to_string(m->label);
    const float left = cx + r + 2, top = cy - 8;
    // With cx 100, r 10, characters 6 wide and label 123, the tag runs from 112 to 100 + 10 + 7 x
    // 6 = 152. The four extra characters are padding.
    const float right = cx + r + static_cast<float>(text.size() + 4) * charWidth, bottom = cy + 8;
    engine->SetTechnique(kTechRenderColorQuad);
    engine->BeginPass();
    // The white rectangle is 2 pixels larger on each side and drawn first, so it remains as a
    // border around the grey one.
    DrawRect(left - 2, top - 2, right + 2, bottom + 2, false, white, true, white);
    DrawRect(left, top, right, bottom, false, grey, true, grey);
    engine->EndPass();
    mText.Draw(*engine, text, engine->SmallFont(), 0xFF000000u, left, top, right, bottom,
               Qt::AlignCenter | Qt::TextSingleLine);
  }
}

bool CRMarkerSet::PickRay(const Vec3& origin, const Vec3& direction, int& index) {
  cAppCore* core = EngineCore();
  index = core ? StageSets::PickMarkerRay(*core, origin, direction) : -1;
  return index >= 0;
}

// Searches from startIndex, so a caller can collect every marker in a box by asking again from
// index + 1, as ApplySelection does.
bool CRMarkerSet::PickFrustum(const float planes[4][4], int startIndex, int& index) {
  cAppCore* core = EngineCore();
  index = core ? StageSets::PickMarkerFrustum(*core, planes, startIndex) : -1;
  return index >= 0;
}

// --- rays ---

void CRRay::Render(CDXView& view) {
  cAppCore* core = EngineCore();
  CDXEngine* engine = view.Engine();
  if (!core || !engine) return;
  StageSets::CollectRayLines(*core, mLines);
  DrawLineList(*engine, mLines, world);
}

// --- cameras ---

CRCamera::~CRCamera() { ReleaseTextures(); }

// Frees the textures but keeps the painted images, so UploadLabels can make them again without
// painting the text anew.
void CRCamera::ReleaseTextures() {
  StageSets::ReleaseTexture(engine, numberTexture);
  StageSets::ReleaseTexture(engine, nameTexture);
  StageSets::ReleaseTexture(engine, syncTexture);
}

void CRCameraSet::OnLostDevice() {
  CRenderable::OnLostDevice();
  for (auto& entry : mEntries) entry->ReleaseTextures();
}

void CRCameraSet::OnDestroyDevice() {
  CRenderable::OnDestroyDevice();
  for (auto& entry : mEntries) entry->ReleaseTextures();
}

// New label textures are not made here; UploadLabels does that when Render next reaches the
// camera.
void CRCameraSet::OnResetDevice(CDXEngine& engine, int width, int height) {
  CRenderable::OnResetDevice(engine, width, height);
  for (auto& entry : mEntries) entry->ReleaseTextures();
}

namespace {

// Text drawn into a square image of the label side.
QImage LabelImage(CDXEngine& engine, const QString& text, int side, int w, int h, int flags, QColor background) {
  QImage image(side, side, QImage::Format_RGBA8888);
  image.fill(background);
  if (!text.isEmpty()) {
    QPainter painter(&image);
    painter.setFont(engine.LargeFont());
    painter.setPen(Qt::white);
    // Left-aligned text gets its measured box; centred text gets the full width of the image, so
    // it sits in the middle of the square. TextDontClip keeps glyphs that reach past the
    // rectangle.
    const QRect rect = (flags & Qt::AlignLeft) ? QRect(0, 0, w, h) : QRect(0, 0, side, h);
    painter.drawText(rect, flags | Qt::TextSingleLine | Qt::TextDontClip, text);
  }
  return image;
}

}  // namespace

// Paints the three label images and sizes their quads to the measured text. This is image work
// with no GL calls, so Update can run it; the textures follow in UploadLabels. A change of number,
// name or connection kind brings Update back here.
void CRCameraSet::MakeLabelImages(CRCamera& entry, int number, const std::string& name, bool ethernet) {
  CDXEngine* engine = CDXEngine::Instance();
  if (!engine) return;
  const QFontMetrics& metrics = engine->LargeMetrics();
  // Number face: 64 x 64, white on opaque black, empty for a negative number.
  entry.numberImage = LabelImage(*engine, number < 0 ? QString() : QString::number(number), 64, 64, 64,
                                 Qt::AlignCenter, Qt::black);
  const int textSize = entry.geometry.textSize;
  const QString qname = QString::fromStdString(name);
  const QRect nameRect = metrics.boundingRect(QRect(0, 0, 128, 20), Qt::AlignCenter | Qt::TextSingleLine, qname);
  const int nameSide = StageSets::LabelTextureSide(nameRect.width(), nameRect.height());
  entry.nameImage = LabelImage(*engine, qname, nameSide, nameRect.width(), nameRect.height(),
                               Qt::AlignHCenter | Qt::AlignTop, Qt::transparent);
  entry.geometry.SizeNameQuad(nameRect.width(), nameRect.height(), nameSide, textSize);
  const QString sync = QString::fromStdString(StageSets::SyncLabelText(number, ethernet));
  // Without sync text the rectangle is empty, so the quad is sized from 0 x 0.
  const QRect syncRect = sync.isEmpty() ? QRect() : metrics.boundingRect(QRect(0, 0, 128, 20), Qt::AlignLeft | Qt::TextSingleLine, sync);
  const int syncSide = StageSets::LabelTextureSide(syncRect.width(), syncRect.height());
  entry.syncImage = LabelImage(*engine, sync, syncSide, syncRect.width(), syncRect.height(),
                               Qt::AlignLeft | Qt::AlignTop, Qt::transparent);
  entry.geometry.SizeSyncQuad(syncRect.width(), syncRect.height(), syncSide, textSize);
  // These fields record what the images were painted from. Update compares against them, so a
  // stale value here would mean repainting every tick or missing a change.
  entry.geometry.number = number;
  entry.labelName = name;
  entry.labelEthernet = ethernet;
  entry.imagesMade = true;
  entry.imagesChanged = true;
}

// Does nothing before the first painting, or when the textures are current and belong to this
// engine. Otherwise all three are replaced.
void CRCameraSet::UploadLabels(CDXEngine& engine, CRCamera& entry) {
  if (!entry.imagesMade || !engine.HasDevice()) return;
  if (!entry.imagesChanged && entry.numberTexture && entry.engine == &engine) return;
  // The release must come before engine is overwritten, since the old textures are released
  // through the engine stored with them.
  entry.ReleaseTextures();
  entry.engine = &engine;
  entry.numberTexture = StageSets::UploadTexture(engine, entry.numberImage);
  entry.nameTexture = StageSets::UploadTexture(engine, entry.nameImage);
  entry.syncTexture = StageSets::UploadTexture(engine, entry.syncImage);
  entry.imagesChanged = false;
}

void CRCameraSet::Update(double /*time*/) {
  cAppCore* core = EngineCore();
  if (!core) return;
  const cDisplaySettings& d = core->DisplaySettings();
  size_t k = 0;
  for (int g = 0; g < core->SyncGroupCount(); ++g) {
    SyncGroup* group = core->SyncGroupByIndex(g);
    // k counts camera slots across all groups and moves on even when a slot is skipped below.
    // Render counts the same way: with groups of 3 and 2 cameras, the second camera of the second
    // group is entry 4 in both.
    for (int c = 0; group && c < group->CameraCount(); ++c, ++k) {
      TrackerCamera* camera = group->Camera(c);
      // k grows by one per step, so adding one entry is enough to make mEntries[k] valid.
      if (k == mEntries.size()) mEntries.push_back(std::make_unique<CRCamera>());
      CRCamera& entry = *mEntries[k];
      Visorium::Camera* device = camera ? camera->Camera() : nullptr;
      if (!camera || !device) continue;
      const int number = camera->DisplayNumber();
      const bool ethernet = device->IsGroupKind2();
      if (!entry.imagesMade || entry.geometry.number != number || entry.labelName != device->Name() ||
          entry.labelEthernet != ethernet) {
        MakeLabelImages(entry, number, device->Name(), ethernet);
      }
      // Refreshed every tick, unlike the label images, so the drawn camera follows its
      // calibration.
      entry.geometry.SetCalibration(camera->CameraModel(), static_cast<float>(device->PhysicalWidth()),
                                    static_cast<float>(device->PhysicalHeight()),
                                    static_cast<float>(device->ImagerWidthMM()),
                                    static_cast<float>(device->ImagerHeightMM()));
      const int textSize = static_cast<int>(std::clamp(d.textSize, 0.0, 10000.0));
      // Resizing waits until names are shown. The measured text sizes are kept in the geometry, so
      // the quads can be scaled without repainting.
      if (d.cameraNames && textSize != entry.geometry.textSize) {
        const int nameSide = StageSets::LabelTextureSide(entry.geometry.nameW, entry.geometry.nameH);
        const int syncSide = StageSets::LabelTextureSide(entry.geometry.syncW, entry.geometry.syncH);
        entry.geometry.SizeNameQuad(entry.geometry.nameW, entry.geometry.nameH, nameSide, textSize);
        entry.geometry.SizeSyncQuad(entry.geometry.syncW, entry.geometry.syncH, syncSide, textSize);
      }
    }
  }
}

void CRCameraSet::Render(CDXView& view) {
  cAppCore* core = EngineCore();
  CDXEngine* engine = view.Engine();
  if (!core || !engine) return;
  const cDisplaySettings& d = core->DisplaySettings();
  size_t k = 0;
  for (int g = 0; g < core->SyncGroupCount(); ++g) {
    SyncGroup* group = core->SyncGroupByIndex(g);
    if (!group) continue;
    const cCameraGroupSettings& s = group->GetSettings();
    const size_t first = k;
    // Moved past the group before the visibility test, so hiding one group does not shift the
    // entries of those after it.
    k += static_cast<size_t>(group->CameraCount());
    if (!s.camerasVisible) continue;
    float colour[4];
    UnpackColor(s.cameraColor, colour);
    for (int c = 0; c < group->CameraCount(); ++c) {
      const size_t index = first + static_cast<size_t>(c);
      TrackerCamera* camera = group->Camera(c);
      // A camera that appeared since the last Update has no entry yet and is skipped until the
      // next tick makes one.
      if (index >= mEntries.size() || !camera || !camera->Camera()) continue;
      CRCamera& entry = *mEntries[index];
      UploadLabels(*engine, entry);
      StageSets::cCameraGeometry& geo = entry.geometry;
      engine->SetTechnique(kTechRenderColorVertNoLight);
      engine->BeginPass();
      engine->SetWorldMatrix(geo.world, true);
      if (d.solidCamera) {
        // The body is black so that it hides what lies behind while the coloured wireframe stands
        // out. The colours are written into the stored vertices, and the highlight below writes
        // them again, so each draw must set its own.
        for (auto& v : geo.body) v.r = 0, v.g = 0, v.b = 0, v.a = 1;
        engine->DrawPrimitiveUP(GL_TRIANGLE_FAN, geo.body, 6);
      }
      // The wireframe of the fan: the four edges from the apex and the rim.
      CDXColorVertex edges[16];
      // Each step adds a line from the apex body[0] to body[i] and a rim line on to body[i + 1].
      // The last step reaches body[5], the end of the fan, for 4 x 4 = 16 vertices.
      for (int i = 1; i <= 4; ++i) {
        edges[4 * (i - 1) + 0] = geo.body[0];
        edges[4 * (i - 1) + 1] = geo.body[i];
        edges[4 * (i - 1) + 2] = geo.body[i];
        edges[4 * (i - 1) + 3] = geo.body[i + 1];
      }
      for (auto& v : edges) v.r = colour[0], v.g = colour[1], v.b = colour[2], v.a = 1;
      engine->DrawPrimitiveUP(GL_LINES, edges, 16);
      engine->EndPass();

      engine->SetTechnique(kTechRenderMeshNoLight);
      engine->BeginPass();
      // Unless the display mode is 1 and the texture exists, the face is drawn untextured with a
      // black diffuse colour.
      const bool numbers = d.sceneDisplayMode == 1 && entry.numberTexture;
      engine->SetMeshTexture(numbers ? entry.numberTexture : 0);
      engine->SetDiffuse(numbers ? 1.0f : 0.0f, numbers ? 1.0f : 0.0f, numbers ? 1.0f : 0.0f, 1, true);
      engine->SetCullNone(true);
      engine->DrawPrimitiveUP(GL_TRIANGLE_FAN, geo.numberQuad, 4);
      engine->SetCullNone(false);
      if (camera->IsSelected()) {
        // The highlight needs another technique, so the current pass is ended first. It draws the
        // body again in translucent yellow, enlarged by 1.1 to lie around the camera; the second
        // fan, from body + 1, closes the open end.
        engine->EndPass();
        engine->SetTechnique(kTechRenderColorVertNoLight);
        engine->BeginPass();
        engine->SetCullNone(true);
        for (auto& v : geo.body) v.r = 1, v.g = 1, v.b = 0, v.a = 0.8f;
        Mat4 scaled = StageSets::ScaleTranslate(1.1f, 0, 0, 0);
        Mat4::Multiply(scaled, scaled, geo.world);
        engine->SetWorldMatrix(scaled, true);
        engine->DrawPrimitiveUP(GL_TRIANGLE_FAN, geo.body, 6);
        engine->DrawPrimitiveUP(GL_TRIANGLE_FAN, geo.body + 1, 4);
        engine->SetCullNone(false);
        engine->EndPass();
      }
      // Reopens the label pass if the highlight closed it. Both paths then reach the EndPass below
      // with one pass open.
      if (!engine->IsTechnique(kTechRenderMeshNoLight)) {
        engine->SetTechnique(kTechRenderMeshNoLight);
        engine->BeginPass();
      }
      if (d.cameraNames) {
        // Set again because the highlight leaves its enlarged matrix behind, which would make the
        // labels of a selected camera too big.
        engine->SetWorldMatrix(geo.world, false);
        engine->SetDiffuse(1, 1, 1, 1, true);
        engine->SetCullNone(true);
        if (entry.nameTexture) {
          engine->SetMeshTexture(entry.nameTexture);
          engine->DrawPrimitiveUP(GL_TRIANGLE_FAN, geo.nameQuad, 4);
        }
        if (entry.syncTexture) {
          engine->SetMeshTexture(entry.syncTexture);
          engine->DrawPrimitiveUP(GL_TRIANGLE_FAN, geo.syncQuad, 4);
        }
        engine->SetCullNone(false);
      }
      engine->SetMeshTexture(0);
      engine->EndPass();

      // The group shows fields of view when both its switches are on; a camera's own switch is
      // enough by itself. The group's intensity is a percentage used as alpha, 40 giving 0.4.
      if ((s.volumeVisible && s.cameraFovVisible) || camera->ShowFrustum()) {
        const float fov[4] = {colour[0], colour[1], colour[2], static_cast<float>(s.volumeFovIntensity / 100.0)};
        mFrustum.clear();
        geo.FrustumLines(static_cast<float>(s.minimumRayLength), static_cast<float>(s.maximumRayLength), mFrustum);
        engine->SetTechnique(kTechRenderColorVertNoLight);
        engine->BeginPass();
        DrawLines(mFrustum.data(), static_cast<int>(mFrustum.size()), &geo.world, fov, false);
        engine->EndPass();
      }
    }
  }
}

// Keeps the hit with the smallest d2 no greater than 1000000. Because of <=, the later of two
// equal hits wins.
bool CRCameraSet::PickRay(const Vec3& origin, const Vec3& direction, int& index) {
  index = -1;
  float best = 1000000.0f;
  for (size_t k = 0; k < mEntries.size(); ++k) {
    float d2 = 0;
    if (mEntries[k]->geometry.PickRay(origin, direction, d2) && d2 <= best) {
      index = static_cast<int>(k);
      best = d2;
    }
  }
  return index >= 0;
}

bool CRCameraSet::PickFrustum(const float planes[4][4], int startIndex, int& index) {
  index = -1;
  for (size_t k = static_cast<size_t>(std::max(startIndex, 0)); k < mEntries.size(); ++k) {
    // Tests the camera's position alone, so a body that merely reaches into the box does not
    // count.
    if (StageSets::InsidePlanes(planes, mEntries[k]->geometry.Position())) {
      index = static_cast<int>(k);
      return true;
    }
  }
  return false;
}

// --- trackables ---

void CRTrackableSet::OnDestroyDevice() {
  CRenderable::OnDestroyDevice();
  mText.Release();
}

namespace {

// True when the trackable asks for a model in place of its drawing, names a file, and the manager
// can supply it. The cheap tests come first, because FindOrLoad may have to load the file during a
// draw.
bool ModelAvailable(const cTrackable& t) {
  const cTrackableSettings& s = t.Settings();
  if (!s.displayModelReplaces || s.modelFile[0] == 0) return false;
  ModelManager* models = ModelManager::Existing();
  return models && models->HasLoader() && models->FindOrLoad(s.modelFile) != nullptr;
}

}  // namespace

void CRTrackableSet::Render(CDXView& view) {
  cAppCore* core = EngineCore();
  CDXEngine* engine = view.Engine();
  cTrackableList* list = core ? core->Trackables() : nullptr;
  if (!list || !engine) return;
  const bool rightHanded = core->ApplicationSettings().rightHandedSystem == 1;
  for (int i = 0; i < list->Count(); ++i) {
    const cTrackable* t = list->GetTrackable(i);
    if (!t || !StageSets::TrackableShown(*t)) continue;
    // mDrawing is one buffer for all trackables, so its lines and spheres are drawn before the
    // next body fills it.
    StageSets::CollectTrackable(*t, rightHanded, ModelAvailable(*t), mDrawing);
    DrawLineList(*engine, mDrawing.lines, world);
    DrawSpheres(*engine, mDrawing.spheres, solidTexture);
  }
}

// Works in two rounds: the first projects and measures the labels, the second draws them where
// SeparateLabels left their boxes. Entries of labels and boxes are added together, so the same
// index means the same body in both.
void CRTrackableSet::RenderOverlay(CDXView& view) {
  cAppCore* core = EngineCore();
  CDXEngine* engine = view.Engine();
  cTrackableList* list = core ? core->Trackables() : nullptr;
  if (!list || !engine) return;
  const C3DView& camera = view.Camera();
  const QFontMetrics& metrics = engine->SmallMetrics();
  // Every label's place first, so that close bodies' labels can be moved off each other.
  struct Label {
    QString name;
    float x, y;   // the centre of the name
    int W, H;
    bool tracked;
    float color[3];
  };
  std::vector<Label> labels;
  std::vector<StageSets::cLabelBox> boxes;
  for (int i = 0; i < list->Count(); ++i) {
    const cTrackable* t = list->GetTrackable(i);
    if (!t || !StageSets::TrackableShown(*t) || !t->Settings().displayLabel) continue;
    const Vec3 p(t->X(), t->Y(), t->Z());
    float px, py;
    if (!camera.Project(px, py, p)) continue;
    // The raise depends on the eye's distance to the body and is subtracted below, which moves the
    // label up the screen.
    const float e = StageSets::TrackableLabelRaise(camera.eye.Distance(p));
    const cTrackableSettings& s = t->Settings();
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // still read within it.
    const QString name = QString::fromUtf8(s.name, static_cast<int>(strnlen(s.name, sizeof s.name)));
    const QRect start(0, 0, static_cast<int>(name.size()) * metrics.averageCharWidth() + 5, metrics.height() + 5);
    const QRect measured = metrics.boundingRect(start, Qt::AlignCenter | Qt::TextSingleLine, name);
    // With W 60 and H 16 centred at (200, 100), the box below spans 162 to 238 across and 92 to
    // 108 down, the half discs adding 8 at each end.
    const int W = measured.width() + 4, H = measured.height();
    labels.push_back({name, px, py - e, W, H, t->State().tracked, {s.color[0], s.color[1], s.color[2]}});
    // The tag is a pill: half discs of radius H / 2 at both ends.
    boxes.push_back({px - W / 2.0f - H / 2.0f, py - e - H / 2.0f, px + W / 2.0f + H / 2.0f, py - e + H / 2.0f});
  }
  StageSets::SeparateLabels(boxes);
  for (size_t i = 0; i < labels.size(); ++i) {
    const Label& l = labels[i];
    const float px = l.x, W = static_cast<float>(l.W), H = static_cast<float>(l.H);
    // Only the height is taken from the separated box; x stays above the body, so labels shift up
    // or down.
    const float py = (boxes[i].top + boxes[i].bottom) / 2;
    // The divisor darkens the body's colour so the text stands out, more so when it is not
    // tracked: a full channel becomes 0.4 or about 0.29.
    const float f = l.tracked ? 2.5f : 3.5f;
    const float tag[4] = {l.color[0] / f, l.color[1] / f, l.color[2] / f, 1};
    engine->SetTechnique(kTechRenderColorQuad);
    engine->BeginPass();
    DrawRect(px - W / 2.0f, py - H / 2.0f, px + W / 2.0f, py + H / 2.0f, false, tag, true, tag);
    DrawHalfDisc(true, px - W / 2.0f, py, H / 2.0f, false, tag, true, tag);
    DrawHalfDisc(false, px + W / 2.0f, py, H / 2.0f, false, tag, true, tag);
    engine->EndPass();
    const uint32_t text = l.tracked ? 0xFFFFFFFFu : Argb(0.45f, 0.45f, 0.45f, 1);
    mText.Draw(*engine, l.name.toStdString(), engine->SmallFont(), text, px - l.W / 2 + 1, py - l.H / 2,
               px + l.W / 2, py + l.H / 2, Qt::AlignCenter | Qt::TextSingleLine);
  }
}

// --- capture volume ---

void CRVolume::Update(double /*time*/) {
  // Colour, opacity and volume come from the first sync group, whose grid stands for the whole
  // stage.
  cAppCore* core = EngineCore();
  if (!core || core->SyncGroupCount() == 0) return;
  SyncGroup* group = core->SyncGroupByIndex(0);
  if (!group) return;
  const cCameraGroupSettings& s = group->GetSettings();
  UnpackColor(s.cameraColor, colour);
  colour[3] = static_cast<float>(s.volumeOpacity / 100.0);
  if (!s.volumeVisible) {
    // Clearing the pointer is what hides the volume, as Render returns at once without it.
    volume = nullptr;
    return;
  }
  volume = group->CaptureVolume();
  const int resolution = static_cast<int>(std::clamp(s.volumeResolution, 1.0, 256.0));
  // A change of resolution takes several ticks: this one drops the old grid, the next finds none
  // and asks for a build, and a later one picks up the result. The pointer is cleared at once so
  // that Render cannot use the dropped grid.
  if (volume && volume->CellsPerAxis() != resolution) {
    group->DropCaptureVolume();
    volume = nullptr;
  } else if (!volume) {
    group->BuildCaptureVolume();
  }
}

void CRVolume::Render(CDXView& view) {
  CDXEngine* engine = view.Engine();
  if (!volume || !engine) return;
  // The surface walk keeps its own cursor; the grid itself is not changed.
  auto* grid = const_cast<CaptureVolumeGrid*>(volume);
  const float dx = grid->CellSizeX(), dy = grid->CellSizeY(), dz = grid->CellSizeZ();
  struct Face {
    int bit;
    float n[3];
    float c[4][3];
  };
  // Faces of a unit cube centred on 0, with the mask bit, outward normal and corners in edge
  // order. Bits 1 and 2 are -x and +x, 4 and 8 are -y and +y, 16 and 32 are -z and +z.
  static const Face kFaces[6] = {
      {32, {0, 0, 1}, {{-.5f, -.5f, .5f}, {.5f, -.5f, .5f}, {.5f, .5f, .5f}, {-.5f, .5f, .5f}}},
      {16, {0, 0, -1}, {{-.5f, .5f, -.5f}, {.5f, .5f, -.5f}, {.5f, -.5f, -.5f}, {-.5f, -.5f, -.5f}}},
      {4, {0, -1, 0}, {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, -.5f, .5f}, {-.5f, -.5f, .5f}}},
      {8, {0, 1, 0}, {{-.5f, .5f, .5f}, {.5f, .5f, .5f}, {.5f, .5f, -.5f}, {-.5f, .5f, -.5f}}},
      {1, {-1, 0, 0}, {{-.5f, .5f, .5f}, {-.5f, .5f, -.5f}, {-.5f, -.5f, -.5f}, {-.5f, -.5f, .5f}}},
      {2, {1, 0, 0}, {{.5f, .5f, -.5f}, {.5f, .5f, .5f}, {.5f, -.5f, .5f}, {.5f, -.5f, -.5f}}}};
  for (int pass = 0; pass < 2; ++pass) {
    const bool faces = pass == 0;
    // Filled faces are shrunk to 0.99 so that the edge lines of the second pass, at full size, lie
    // just outside them and do not flicker against them.
    const float scale = faces ? 0.99f : 1.0f;
    engine->SetTechnique(faces ? kTechRenderColorVert : kTechRenderColorVertNoLight);
    engine->BeginPass();
    engine->SetWorldMatrix(world, false);
    // The first pass leaves the cursor at the end, so without this the second would find no cells.
    grid->RewindSurfaceCells();
    float x, y, z;
    uint8_t mask;
    while (grid->NextSurfaceCell(x, y, z, mask)) {
      if (!mask) continue;
      Mat4 cell;
      // Cell size on the diagonal, centre in the last row. A cell 100 wide puts its filled faces
      // at 0.99 x 100 x 0.5 = 49.5 from the centre.
      cell.Set(scale * dx, 0, 0, 0, 0, scale * dy, 0, 0, 0, 0, scale * dz, 0, x, y, z, 1);
      engine->SetWorldMatrix(cell, true);
      for (const Face& f : kFaces) {
        if (!(mask & f.bit)) continue;
        if (faces) {
          CDXLitColorVertex v[4];
          for (int i = 0; i < 4; ++i) {
            v[i] = {f.c[i][0], f.c[i][1], f.c[i][2], f.n[0], f.n[1], f.n[2], colour[0], colour[1], colour[2], colour[3]};
          }
          engine->DrawPrimitiveUP(GL_TRIANGLE_FAN, v, 4);
        } else {
          CDXColorVertex v[8];
          for (int i = 0; i < 4; ++i) {
            // Wraps from corner 3 back to 0, so four lines close the face.
            const int j = (i + 1) % 4;
            v[2 * i] = {f.c[i][0], f.c[i][1], f.c[i][2], colour[0], colour[1], colour[2], colour[3]};
            v[2 * i + 1] = {f.c[j][0], f.c[j][1], f.c[j][2], colour[0], colour[1], colour[2], colour[3]};
          }
          engine->DrawPrimitiveUP(GL_LINES, v, 8);
        }
      }
    }
    engine->EndPass();
  }
}

// --- selection tool ---

CRSelectTool& CRSelectTool::Instance() {
  // One object serves both as the views' mouse tool and as a render set, so the drag it records is
  // the one it draws.
  static CRSelectTool tool;
  return tool;
}

void CRSelectTool::MouseMove(CDXView& view, uint32_t /*keyFlags*/, int x, int y) {
  // Moves over a view other than the one where the button went down do not affect the drag.
  if (&view != captureView) return;
  currentX = x, currentY = y;
  view.RequestRender();
}

void CRSelectTool::MouseDown(CDXView& view, uint32_t /*keyFlags*/, int x, int y) {
  startX = currentX = x;
  startY = currentY = y;
  captureView = &view;
}

int CRSelectTool::MouseUp(CDXView& view, uint32_t keyFlags, int x, int y) {
  // The selection is applied before the reset because it reads the start point. captureView is
  // cleared before the redraw is requested, so the rubber band is gone from the next frame.
  // Releasing over another view cancels the drag without selecting.
  if (&view == captureView) ApplySelection(view, keyFlags, x, y);
  startX = startY = currentX = currentY = 0;
  CDXView* previous = captureView;
  captureView = nullptr;
  if (previous) previous->RequestRender();
  return 0;
}

// Drops the pointer to a view that is going away, since the tool outlives the views. No redraw is
// asked for.
void CRSelectTool::ViewDestroyed(CDXView& view) {
  if (&view != captureView) return;
  captureView = nullptr;
  startX = startY = currentX = currentY = 0;
}

void CRSelectTool::ApplySelection(CDXView& view, uint32_t keyFlags, int x, int y) {
  cAppCore* core = EngineCore();
  CDXEngine* engine = view.Engine();
  if (!core || !engine) return;
  const bool ctrl = (keyFlags & kKeyControl) != 0, shift = (keyFlags & kKeyShift) != 0;
  // A box needs movement beyond the slop in both directions; a long but level drag still counts as
  // a click at the release point.
  const bool box = std::abs(startX - x) > kClickSlop && std::abs(startY - y) > kClickSlop;
  // Without Ctrl or Shift the old selection goes first, so a plain click on empty space deselects
  // everything.
  if (!ctrl && !shift) core->ClearSelection();
  Vec3 origin, direction;
  view.Camera().ScreenRay(static_cast<float>(x), static_cast<float>(y), origin, direction);
  float planes[4][4];
  view.Camera().FrustumPlanes(static_cast<float>(startX), static_cast<float>(startY), static_cast<float>(x),
                              static_cast<float>(y), planes);
  // Ctrl toggles a marker, while Shift or no key adds it.
  auto apply = [&](int index) {
    if (ctrl && core->FindSelectedMarker(index)) {
      core->DeselectMarker(index);
    } else {
      core->SelectMarker(index);
    }
  };
  bool hit = false;
  if (selectMarkers) {
    for (int n = 0; CRenderable* set = engine->FindRenderable(kRenderMarkerSet, n); ++n) {
      int index = -1;
      if (!box) {
        if (set->PickRay(origin, direction, index)) {
          apply(index);
          hit = true;
          break;
        }
      } else {
        // Each search resumes just past the last hit, and PickFrustum returns false when no marker
        // is left, which ends the loop.
        for (int start = 0; set->PickFrustum(planes, start, index); start = index + 1) {
          apply(index);
          hit = true;
        }
      }
    }
  }
  // Cameras answer too, but change no selection.
  if (pickCameras && !(hit && !box)) {
    for (int n = 0; CRenderable* set = engine->FindRenderable(kRenderCameraSet, n); ++n) {
      int index = -1;
      if (!box) {
        set->PickRay(origin, direction, index);
      } else {
        set->PickFrustum(planes, 0, index);
      }
    }
  }
}

void CRSelectTool::RenderOverlay(CDXView& view) {
  CDXEngine* engine = view.Engine();
  if (&view != captureView || !HasRubberBand() || !engine) return;
  const float sx = static_cast<float>(startX), sy = static_cast<float>(startY);
  const float cx = static_cast<float>(currentX), cy = static_cast<float>(currentY);
  // The corners follow the drag, so their winding flips when it goes left or up; DrawQuad draws
  // without culling, so the band shows either way.
  const Vec3 corners[4] = {{sx, sy, 0}, {cx, sy, 0}, {cx, cy, 0}, {sx, cy, 0}};
  const float outline[4] = {0.4f, 0.8f, 1.0f, 0.7f}, fill[4] = {0.2f, 0.4f, 0.5f, 0.3f};
  engine->SetTechnique(kTechRenderColorQuad);
  engine->BeginPass();
  DrawQuad(corners, true, outline, true, fill, true);
  engine->EndPass();
}

// --- the engine's factory ---

namespace StageSets {

bool CreateStageRenderSets(CDXEngine& engine) {
  auto grid = std::make_unique<CRGrid>();
  // The grid is the one set that can fail here and it comes first, so on failure nothing has been
  // added and the unique_ptr frees it.
  if (!grid->Create(engine)) return false;
  engine.AddRenderable(grid.release(), true);
  engine.AddRenderable(new CRMarkerSet, true);
  engine.AddRenderable(new CRRay, true);
  engine.AddRenderable(new CRCameraSet, true);
  engine.AddRenderable(new CRTrackableSet, true);
  engine.AddRenderable(new CRVolume, true);
  // The shared tool is added by address and not made with new; it must outlast a re-created
  // context, unlike the sets made above.
  engine.AddRenderable(&CRSelectTool::Instance(), true);
  return true;
}

// The engine calls the factory whenever it makes its context, so this has to run before the first
// one for the sets to appear in it.
void InstallStageRenderSets(CDXEngine& engine) {
  engine.SetRenderSetFactory(CreateStageRenderSets);
  CDXView::SetMouseTool(&CRSelectTool::Instance());
}

}  // namespace StageSets
