// A camera group's part of the 3D scene: result markers, rays, missed-marker lines,
// camera-side module lines, its cameras, the capture-volume shell and its bounds box.
// World points (x, y, z) are drawn at (x, y, -z).
#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "common/src/types/bounded_int.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "render/context/gl.h"
#include "render/scene/capture_volume_grid.h"
#include "tracking/core/geometry.h"
#include "tracking/core/sphere_drawing.h"

#include <algorithm>
#include <cmath>

namespace {

void Unpack(uint32_t color, float& r, float& g, float& b) {
  cAppCore::UnpackColorFloat(static_cast<int>(color), &r, &g, &b);
}

// A line from a in half the colour at alpha to b in the full colour, transparent.
void FadingStrip(const float a[3], const float b[3], float r, float g, float bl, float alpha) {
  glBegin(GL_LINE_STRIP);
  glColor4f(r / 2, g / 2, bl / 2, alpha);
  glVertex3f(a[0], a[1], -a[2]);
  glColor4f(r, g, bl, 0);
  glVertex3f(b[0], b[1], -b[2]);
  glEnd();
}

// Face bit, normal as given, four corners of the unit cube (h = 0.5).
struct Face {
  int bit;
  float normal[3];
  float v[4][3];
};
// Half an edge, so the cube has edges of 1 and a scale of sx makes it exactly sx wide around its
// centre.
constexpr float h = 0.5f;
// The corners run counter-clockwise seen from outside the cube. Back-face culling in both voxel
// passes relies on that order, so a reordered face would vanish from the side it should be seen
// from.
constexpr Face kFaces[] = {
    {0x20, {0, -0.5f, 0}, {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}}},
    {0x10, {0, 0.5f, 0}, {{-h, h, -h}, {h, h, -h}, {h, -h, -h}, {-h, -h, -h}}},
    {0x04, {0.5f, 0, 0}, {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}}},
    {0x08, {-0.5f, 0, 0}, {{-h, h, h}, {h, h, h}, {h, h, -h}, {-h, h, -h}}},
    {0x01, {0, 0, 0.5f}, {{-h, h, h}, {-h, h, -h}, {-h, -h, -h}, {-h, -h, h}}},
    {0x02, {0, 0, -0.5f}, {{h, h, -h}, {h, h, h}, {h, -h, h}, {h, -h, -h}}},
};

// Here (x, y, z) is the cell's centre in drawing coordinates; z is not negated. The mask picks the
// faces: 0x24 draws the 0x20 and 0x04 entries.
void VoxelQuads(float x, float y, float z, float sx, float sy, float sz, int faces) {
  glPushMatrix();
  glTranslatef(x, y, z);
  glScalef(sx, sy, sz);
  glBegin(GL_QUADS);
  for (const Face& f : kFaces) {
    if (!(faces & f.bit)) continue;
    glNormal3fv(f.normal);
    for (const auto& v : f.v) glVertex3fv(v);
  }
  glEnd();
  glPopMatrix();
}

// The corners face outwards only when x0 < x1, y0 < y1 and z0 > z1. With z in the other order,
// culling would keep the inner sides instead.
void BoxQuads(float x0, float y0, float z0, float x1, float y1, float z1) {
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, z0), glVertex3f(x1, y0, z0), glVertex3f(x1, y1, z0), glVertex3f(x0, y1, z0);
  glVertex3f(x0, y1, z1), glVertex3f(x1, y1, z1), glVertex3f(x1, y0, z1), glVertex3f(x0, y0, z1);
  glVertex3f(x0, y0, z1), glVertex3f(x1, y0, z1), glVertex3f(x1, y0, z0), glVertex3f(x0, y0, z0);
  glVertex3f(x0, y1, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y1, z1), glVertex3f(x0, y1, z1);
  glVertex3f(x0, y0, z1), glVertex3f(x0, y0, z0), glVertex3f(x0, y1, z0), glVertex3f(x0, y1, z1);
  glVertex3f(x1, y1, z1), glVertex3f(x1, y1, z0), glVertex3f(x1, y0, z0), glVertex3f(x1, y0, z1);
  glEnd();
}

}  // namespace

void SyncGroup::GroupColor(int& r, int& g, int& b) const {
  cAppCore::UnpackColor(static_cast<int>(mSettings.cameraColor), &r, &g, &b);
}

// Colour material lets the caller's glColor tint the lit faces. Culling and lighting are switched
// off again on return, while colour material and the light stay enabled.
void SyncGroup::DrawVoxelFaces(float x, float y, float z, float sx, float sy, float sz, int faces) {
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDepthFunc(GL_LESS);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  VoxelQuads(x, y, z, sx, sy, sz, faces);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
}

// Switches blending off on return, so it must switch it on for each cell. The blend function is
// the one already set.
void SyncGroup::DrawVoxelOutline(float x, float y, float z, float sx, float sy, float sz, int faces) {
  glEnable(GL_BLEND);
  glPolygonMode(GL_FRONT, GL_LINE);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  VoxelQuads(x, y, z, sx, sy, sz, faces);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDepthFunc(GL_LESS);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
}

void SyncGroup::Draw() {
  cAppCore* core = Core();
  if (!core) return;
  const cDisplaySettings& display = core->DisplaySettings();
  const bool trackSelected = core->ApplicationSettings().trackSelectedMarkers != 0;
  float mr, mg, mb;
  Unpack(mSettings.markerColor, mr, mg, mb);
  // An interleaved group shows its markers and rays only while its own timestamp is the last one
  // processed. Cameras and volume do not depend on this.
  const bool current = !IsInterleaved() || mTimestamp == core->LastProcessedTimestamp();

  if (mSettings.markersVisible && current) {
    glColor3f(mr, mg, mb);
    for (int i = 0; i < mMarkerCount; ++i) {
      const ::Marker& m = mMarkers[static_cast<size_t>(i)];
      DrawSphere(m.x, m.y, -m.z, m.size);
    }
  }

  if (current) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float a = static_cast<float>(display.trackedRayTransparency / 100.0);
    float tr, tg, tb, ur, ug, ub;
    Unpack(display.trackedRayColor, tr, tg, tb);
    Unpack(display.untrackedRayColor, ur, ug, ub);
    for (int i = 0; i < mRayCount; ++i) {
      const CRay& ray = mRays[static_cast<size_t>(i)];
      // Only the low 16 bits of the key count: 0x00030000 is still an unmatched ray.
      const bool matched = (static_cast<uint32_t>(ray.GetKey()) & 0xFFFF) != 0;
      // A matched ray ends at its stored distance; an unmatched one gets a fixed length, 1 or 8
      // world units.
      const float length = matched ? ray.GetDistance() : (mSettings.pointCloudEngine == 2 ? 1.0f : 8.0f);
      const Vec3& o = ray.GetOrigin();
      const Vec3& d = ray.GetDirection();
      const float end[3] = {o.x + d.x * length, o.y + d.y * length, o.z + d.z * length};
      const float origin[3] = {o.x, o.y, o.z};
      if (matched && display.trackedRays) {
        // Keeps only rays that pass a selected marker within the residual, divided by 1000 for
        // world units: 5 becomes 0.005. With nothing selected, no matched ray is drawn.
        if (trackSelected) {
          Vec3 dir(end[0] - o.x, end[1] - o.y, end[2] - o.z);
          const float l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
          if (l > 0) dir = Vec3(dir.x / l, dir.y / l, dir.z / l);
          bool near = false;
          for (int s = 0; s < core->SelectedMarkerCount() && !near; ++s) {
            const ::Marker* m = core->SelectedMarker(s);
            near = m && DistanceToLine(Vec3(m->x, m->y, m->z), o, dir) < mSettings.residual / 1000.0;
          }
          if (!near) continue;
        }
        glBegin(GL_LINES);
        glColor4f(tr, tg, tb, a / 4);
        glVertex3f(origin[0], origin[1], -origin[2]);
        glColor4f(tr, tg, tb, a);
        glVertex3f(end[0], end[1], -end[2]);
        glEnd();
      } else if (!matched && display.untrackedRays) {
        FadingStrip(origin, end, ur, ug, ub, static_cast<float>(display.untrackedRayTransparency / 100.0));
      }
    }
    // Each marker is projected into each camera's image. Where it falls inside the image but no
    // accepted object lies near, a line from the camera to the marker shows the miss.
    if (display.missingRays) {
      float sr, sg, sb;
      Unpack(display.missingRayColor, sr, sg, sb);
      const float alpha = static_cast<float>(display.missingRayTransparency / 100.0);
      const float threshold = static_cast<float>(display.missingRayThreshold);
      for (int i = 0; i < mMarkerCount; ++i) {
        const ::Marker& m = mMarkers[static_cast<size_t>(i)];
        if (trackSelected) {
          bool selected = false;
          for (int s = 0; s < core->SelectedMarkerCount() && !selected; ++s) {
            const ::Marker* q = core->SelectedMarker(s);
            // Selection is recognised by position, within 0.01 on each axis, not by identity.
            selected = q && std::fabs(q->x - m.x) < 0.01f && std::fabs(q->y - m.y) < 0.01f &&
                       std::fabs(q->z - m.z) < 0.01f;
          }
          if (!selected) continue;
        }
        for (TrackerCamera* member : mCameras) {
          Visorium::Frame* frame = member->CurrentFrame();
          Visorium::Camera* device = member->Camera();
          if (!frame || !device) continue;
          const cCameraModel& model = member->CameraModel();
          // Copies, because WorldToCamera and UndistortPoint change their arguments in place while
          // the marker's world position is still needed for the line.
          float x = m.x, y = m.y, z = m.z;
          member->WorldToCamera(x, y, z);
          // The projection below divides by z.
          if (z == 0) continue;
          // The focal length's sign is dropped. x = 0.5, z = 2, focal length 800 and principal
          // point 320 give 0.25 * 800 + 320 = 520.
          x = static_cast<float>(x / z * std::fabs(model.focalX) + model.principalX);
          y = static_cast<float>(y / z * std::fabs(model.focalY) + model.principalY);
          member->UndistortPoint(x, y);
          const float g = static_cast<float>(mSettings.pixelGutter);
          // The point must lie strictly inside the image less the gutter: gutter 4 and width 640
          // allow x between 4 and 636. Written as a negation, the test also skips a point that is
          // not a number.
          if (!(x > g && y > g && x < device->PhysicalWidth() - g && y < device->PhysicalHeight() - g)) continue;
          bool seen = false;
          for (int o = 0; o < frame->ObjectCount() && !seen; ++o) {
            Visorium::Object* object = frame->Object(o);
            // The threshold spans a square around the point, not a circle. An object the group
            // does not accept never counts as a sighting.
            seen = object && std::fabs(object->X() - x) < threshold && std::fabs(object->Y() - y) < threshold &&
                   AcceptObject(*object);
          }
          if (seen) continue;
          const float from[3] = {model.position[0], model.position[1], model.position[2]};
          const float to[3] = {m.x, m.y, m.z};
          FadingStrip(from, to, sr, sg, sb, alpha);
        }
      }
    }
    if (display.trackedRays) {
      // Line ends are stored in pairs, the dim end first. The i + 1 bound leaves out an unpaired
      // last entry.
      for (int i = 0; i + 1 < mLineEndCount; i += 2) {
        const ::Marker& c = mLineEnds[static_cast<size_t>(i)];
        const ::Marker& m = mLineEnds[static_cast<size_t>(i + 1)];
        glBegin(GL_LINES);
        glColor4f(tr, tg, tb, a / 4);
        glVertex3f(c.x, c.y, -c.z);
        glColor4f(tr, tg, tb, a);
        glVertex3f(m.x, m.y, -m.z);
        glEnd();
      }
    }
    glDisable(GL_BLEND);
  }

  if (mSettings.camerasVisible) {
    float cr, cg, cb;
    Unpack(mSettings.cameraColor, cr, cg, cb);
    for (TrackerCamera* member : mCameras) member->Draw3D(cr, cg, cb);
    // Labels wait for a second loop, so they are drawn after all the group's camera bodies.
    for (TrackerCamera* member : mCameras) member->DrawLabels();
  }

  if (mSettings.volumeVisible) {
    // A changed resolution drops the shell so that it is rebuilt below. The setting is brought
    // into 1 to 256 first: a shell of 256 cells is kept at a setting of 300.
    if (mVolume && mVolume->CellsPerAxis() != TruncatedWithin(mSettings.volumeResolution, 1, 256)) {
      mVolume.reset();
    }
    // The volume is used without a further check, so the build must leave one in place.
    if (!mVolume) BuildCaptureVolume();
    const float ambient[4] = {0.3f, 0.3f, 0.3f, 1}, diffuse[4] = {0.3f, 0.3f, 0.3f, 1};
    const float position[4] = {-25.5f, 10, 10, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    // OpenGL transforms the position by the modelview matrix current at this call, so it has to be
    // set again under each frame's view.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    const float sx = mVolume->CellSizeX(), sy = mVolume->CellSizeY(), sz = mVolume->CellSizeZ();
    const bool translucent = mSettings.volumeOpacity < 100.0;
    if (translucent) {
      // Without depth writes, a translucent face does not hide the ones drawn after it.
      glDepthMask(GL_FALSE);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    float cr, cg, cb;
    Unpack(mSettings.cameraColor, cr, cg, cb);
    const float alpha = static_cast<float>(mSettings.volumeOpacity / 100.0);
    glColor4f(cr, cg, cb, alpha);
    float x, y, z;
    uint8_t faces;
    // The cells are read through a cursor, so each pass rewinds first. Faces are drawn at 99% size
    // to keep them off the outlines: a 0.1 cell gets a 0.099 cube, 0.0005 inside on each side.
    mVolume->RewindSurfaceCells();
    while (mVolume->NextSurfaceCell(x, y, z, faces)) DrawVoxelFaces(x, y, z, 0.99f * sx, 0.99f * sy, 0.99f * sz, faces);
    // Restored before the outlines so that they write depth; left off, it would also stop later
    // depth clears from working.
    if (translucent) glDepthMask(GL_TRUE);
    glColor4f(cr, cg, cb, alpha);
    mVolume->RewindSurfaceCells();
    while (mVolume->NextSurfaceCell(x, y, z, faces)) DrawVoxelOutline(x, y, z, sx, sy, sz, faces);
  }
}

void SyncGroup::DrawCaptureVolumeBox() const {
  if (!mSettings.boundsVisible) return;
  float r, g, b;
  Unpack(mSettings.cameraColor, r, g, b);
  const float x0 = static_cast<float>(mSettings.boundsMinX), x1 = static_cast<float>(mSettings.boundsMaxX);
  const float y0 = static_cast<float>(mSettings.boundsMinY), y1 = static_cast<float>(mSettings.boundsMaxY);
  // Negating z turns the minimum into the larger value: bounds 0 to 3 give z0 = 0 and z1 = -3, the
  // order BoxQuads needs for its outward faces.
  const float z0 = static_cast<float>(-mSettings.boundsMinZ), z1 = static_cast<float>(-mSettings.boundsMaxZ);
  glColor4f(r, g, b, 0.15f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  BoxQuads(x0, y0, z0, x1, y1, z1);
  glColor4f(r, g, b, 0.4f);
  // The second pass draws the edges of the faces turned to the viewer, and without a depth
  // comparison they show through whatever stands in front.
  glDepthFunc(GL_ALWAYS);
  glPolygonMode(GL_FRONT, GL_LINE);
  BoxQuads(x0, y0, z0, x1, y1, z1);
  // Fill mode and the GL_LESS test are put back, as later drawing would otherwise come out as
  // lines or ignore depth.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDepthFunc(GL_LESS);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
}
