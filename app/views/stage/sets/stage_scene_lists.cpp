/*
 * Flattens the core's state into line vertices and spheres, and finds markers along a ray or
 * inside four planes. The Collect functions clear their output before filling it, so a list has to
 * be used before it is passed in again. CollectRayLines sorts finite rays with RayIsTracked and,
 * after a group's own rays, lets MissingRays add lines for cameras that should see a marker but do
 * not. Colours travel inside the vertices, so dimming and fading are settled here.
 * CollectTrackable works from one trackable's solve state and history instead of the sync groups.
 */
#include "app/views/stage/sets/stage_scene_lists.h"

#include "app/views/stage/stage_math.h"
#include "camera/core/camera.h"
#include "common/src/types/quat.h"
#include "camera/frames/frame.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "tracking/core/ray.h"
#include "tracking/trackables/trackable.h"

#include <cmath>
#include <cstdio>

namespace StageSets {

namespace {

cColour Unpacked(uint32_t packed, float alpha) {
  cColour c;
  cAppCore::UnpackColorFloat(static_cast<int>(packed), &c.r, &c.g, &c.b);
  c.a = alpha;
  return c;
}

// A segment brings its own two vertices, as a line list shares no points; different end colours
// let the line fade along its length.
void AddLine(std::vector<cColourVertex>& out, const Vec3& a, const cColour& ca, const Vec3& b, const cColour& cb) {
  out.push_back({a.x, a.y, a.z, ca.r, ca.g, ca.b, ca.a});
  out.push_back({b.x, b.y, b.z, cb.r, cb.g, cb.b, cb.a});
}

// With nothing selected the answer is false, so a caller that filters by selection then draws no
// tracked rays. The limit is compared with a real distance, hence the root, and must be in the
// markers' unit.
bool SelectedNearLine(cAppCore& core, const Vec3& o, const Vec3& unit, float limit) {
  for (int s = 0; s < core.SelectedMarkerCount(); ++s) {
    const ::Marker* m = core.SelectedMarker(s);
    if (m && std::sqrt(DistanceToLineSquared(Vec3(m->x, m->y, m->z), o, unit)) < limit) return true;
  }
  return false;
}

// Matches by position, as p comes from a group's list and the selection from the core's. Each axis
// is tested alone, so an offset of 0.009 on all three still matches.
bool SelectedNearPoint(cAppCore& core, const ::Marker& p) {
  for (int s = 0; s < core.SelectedMarkerCount(); ++s) {
    const ::Marker* q = core.SelectedMarker(s);
    if (q && std::fabs(q->x - p.x) < 0.01f && std::fabs(q->y - p.y) < 0.01f && std::fabs(q->z - p.z) < 0.01f)
      return true;
  }
  return false;
}

// Projects each marker into each camera's image and looks for a detected object there; when none
// is close enough, a line from the camera to the marker is added. A camera without a current frame
// or device is skipped, since nothing can be said about what it sees.
void MissingRays(cAppCore& core, SyncGroup& group, bool trackSelected, std::vector<cColourVertex>& out) {
  const cDisplaySettings& d = core.DisplaySettings();
  const cColour full = Unpacked(d.missingRayColor, 0.0f);
  // The camera end has half the colour and the percentage as its alpha, so 40 becomes 0.4; alpha 0
  // at the marker end fades the line out towards the marker.
  const cColour start{full.r * 0.5f, full.g * 0.5f, full.b * 0.5f, static_cast<float>(d.missingRayTransparency / 100.0)};
  const float threshold = static_cast<float>(d.missingRayThreshold);
  const float gutter = static_cast<float>(group.GetSettings().pixelGutter);
  for (int i = 0; i < group.MarkerCount(); ++i) {
    const ::Marker* p = group.Marker(i);
    if (!p || (trackSelected && !SelectedNearPoint(core, *p))) continue;
    for (int c = 0; c < group.CameraCount(); ++c) {
      TrackerCamera* camera = group.Camera(c);
      Visorium::Frame* frame = camera ? camera->CurrentFrame() : nullptr;
      Visorium::Camera* device = camera ? camera->Camera() : nullptr;
      if (!frame || !device) continue;
      const cCameraModel& model = camera->CameraModel();
      float x = p->x, y = p->y, z = p->z;
      // Only the local copies are transformed; p keeps the world position needed for the line
      // below.
      camera->WorldToCamera(x, y, z);
      // A depth of zero would divide by zero in the projection.
      if (z == 0) continue;
      float u = static_cast<float>(x / z * std::fabs(model.focalX) + model.principalX);
      float v = static_cast<float>(y / z * std::fabs(model.focalY) + model.principalY);
      // Both the bounds test and the comparison with detected objects use the distorted position,
      // so this has to come before them.
      camera->DistortPoint(u, v);
      const float w = static_cast<float>(device->PhysicalWidth()), h = static_cast<float>(device->PhysicalHeight());
      // The negated chain also skips a NaN coordinate, for which each comparison is false. With a
      // gutter of 4 and a width of 640, u must lie strictly between 4 and 636.
      if (!(gutter < u && u < w - gutter && gutter < v && v < h - gutter)) continue;
      bool seen = false;
      for (int o = 0; o < frame->ObjectCount() && !seen; ++o) {
        Visorium::Object* object = frame->Object(o);
        // AcceptObject is asked only about objects within the threshold on both axes; one that the
        // group rejects leaves the ray missing.
        seen = object && std::fabs(object->X() - u) < threshold && std::fabs(object->Y() - v) < threshold &&
               group.AcceptObject(*object);
      }
      if (seen) continue;
      const Vec3 from(model.position[0], model.position[1], model.position[2]);
      AddLine(out, from, start, Vec3(p->x, p->y, p->z), full);
    }
  }
}

}  // namespace

// A point exactly on a plane counts as inside, and a single negative side rejects.
bool InsidePlanes(const float planes[4][4], const Vec3& p) {
  for (int i = 0; i < 4; ++i) {
    if (planes[i][0] * p.x + planes[i][1] * p.y + planes[i][2] * p.z + planes[i][3] < 0) return false;
  }
  return true;
}

// Only the low 16 bits count: key 0x00050000 is untracked, 0x00050001 is tracked.
bool RayIsTracked(const CRay& ray) { return (static_cast<uint32_t>(ray.GetKey()) & 0xFFFFu) != 0; }

void CollectMarkerSpheres(cAppCore& core, std::vector<cSphere>& out) {
  out.clear();
  for (int g = 0; g < core.SyncGroupCount(); ++g) {
    SyncGroup* group = core.SyncGroupByIndex(g);
    // Hidden groups and null markers add nothing, so a position in the output list is not a marker
    // index.
    if (!group || !group->GetSettings().markersVisible) continue;
    const cColour colour = Unpacked(group->GetSettings().markerColor, 1.0f);
    for (int i = 0; i < group->MarkerCount(); ++i) {
      if (const ::Marker* m = group->Marker(i)) out.push_back({m->x, m->y, m->z, m->size, colour});
    }
  }
}

void CollectRayLines(cAppCore& core, std::vector<cColourVertex>& out) {
  out.clear();
  const cDisplaySettings& d = core.DisplaySettings();
  // Narrows the tracked and missing rays to the selected markers; untracked rays are drawn
  // regardless of it.
  const bool trackSelected = core.ApplicationSettings().trackSelectedMarkers != 0;
  const float t = static_cast<float>(d.trackedRayTransparency / 100.0);
  const cColour trackedFar = Unpacked(d.trackedRayColor, t);
  // A tracked ray rises from a quarter of its alpha at the origin to the whole at its end: a
  // setting of 80 gives 0.2 and 0.8. An untracked ray falls from 1 to 0 instead.
  const cColour trackedNear{trackedFar.r, trackedFar.g, trackedFar.b, 0.25f * t};
  const cColour untrackedNear = Unpacked(d.untrackedRayColor, 1.0f);
  const cColour untrackedFar{untrackedNear.r, untrackedNear.g, untrackedNear.b, 0.0f};
  for (int g = 0; g < core.SyncGroupCount(); ++g) {
    SyncGroup* group = core.SyncGroupByIndex(g);
    if (!group) continue;
    const cCameraGroupSettings& s = group->GetSettings();
    for (int i = 0; i < group->RayCount(); ++i) {
      const CRay& ray = group->Ray(i);
      const Vec3& o = ray.GetOrigin();
      const Vec3& u = ray.GetDirection();
      // A NaN or infinite component would otherwise end up in the vertices.
      if (!o.IsFinite() || !u.IsFinite()) continue;
      if (RayIsTracked(ray)) {
        if (!d.trackedRays) continue;
        const float length = ray.GetDistance();
        const Vec3 end(o.x + u.x * length, o.y + u.y * length, o.z + u.z * length);
        if (trackSelected) {
          // Taken from the segment and not from u, so the test does not rely on the length of u. A
          // ray of zero length keeps the zero vector rather than being normalised.
          Vec3 unit(end.x - o.x, end.y - o.y, end.z - o.z);
          if (unit.LengthSquared() > 0) unit.Normalize();
          // The residual is scaled down by 1000 to the markers' unit, so 5 allows 0.005.
          if (!SelectedNearLine(core, o, unit, static_cast<float>(s.residual / 1000.0))) continue;
        }
        AddLine(out, o, trackedNear, end, trackedFar);
      } else {
        if (!d.untrackedRays) continue;
        const float length = s.pointCloudEngine == 2 ? 1.0f : 8.0f;
        AddLine(out, o, untrackedNear, Vec3(o.x + u.x * length, o.y + u.y * length, o.z + u.z * length), untrackedFar);
      }
    }
    // Works from markers and cameras, so it runs even for a group that has no rays.
    if (d.missingRays) MissingRays(core, *group, trackSelected, out);
  }
}

std::string MarkerDistanceText(float metres) {
  // Large enough for any finite float: the longest text, the lowest float times 1000, takes 48
  // characters and a terminator.
  char text[50];
  // The unit is chosen before rounding: 0.25 gives "250.0 mm", 0.99999 gives "1000.0 mm" and 1.5
  // gives "1.5000 m".
  if (metres < 1.0f) {
    std::snprintf(text, sizeof text, "%0.1f mm", static_cast<double>(metres) * 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%0.4f m", static_cast<double>(metres));
  }
  return text;
}

int PickMarkerRay(cAppCore& core, const Vec3& origin, const Vec3& direction) {
  int index = -1;
  // This is a squared distance, so markers more than 1000 m from the origin are not picked.
  float best = 1000000.0f;
  for (int i = 0; i < core.MarkerCount(); ++i) {
    const ::Marker* m = core.Marker(i);
    if (!m) continue;
    const Vec3 c(m->x, m->y, m->z);
    if (DistanceToLineSquared(c, origin, direction) > m->size * m->size) continue;
    const float d2 = c.DistanceSquared(origin);
    if (d2 <= best) index = i, best = d2;
  }
  return index;
}

// Passing the returned index plus one as the next start steps through the enclosed markers one by
// one. A negative start counts as 0.
int PickMarkerFrustum(cAppCore& core, const float planes[4][4], int start) {
  for (int i = std::max(start, 0); i < core.MarkerCount(); ++i) {
    const ::Marker* m = core.Marker(i);
    if (m && InsidePlanes(planes, Vec3(m->x, m->y, m->z))) return i;
  }
  return -1;
}

bool TrackableShown(const cTrackable& t) {
  const cTrackableSettings& s = t.Settings();
  return t.State().tracked ? s.displayTracked : s.displayLastKnown;
}

// The cap also keeps a zero distance from dividing: 0.5 gives 60, 4 gives 15.
float TrackableLabelRaise(float distance) { return distance <= 1.0f ? 60.0f : 60.0f / distance; }

namespace {

// Red, green and blue (or -z blue for a left-handed display) axes of a pose, scaled by
// length: roll about x, then pitch about z, then yaw about y, then the position.
void AddAxes(std::vector<cColourVertex>& out, float x, float y, float z, float yawDeg, float pitchDeg, float rollDeg,
             float length, bool rightHanded) {
  constexpr float kPi = 3.1415927f;
  Quat roll, pitch, yaw, r;
  QuaternionRotationAxis(roll, Vec3(1, 0, 0), rollDeg * kPi / 180.0f);
  QuaternionRotationAxis(pitch, Vec3(0, 0, 1), pitchDeg * kPi / 180.0f);
  QuaternionRotationAxis(yaw, Vec3(0, 1, 0), yawDeg * kPi / 180.0f);
  QuaternionMultiply(r, roll, pitch);   // roll, then pitch
  QuaternionMultiplyInPlace(r, yaw);    // then yaw
  Mat4 rotation;
  rotation.FromQuat(r);
  // With row vectors the matrices apply from left to right: scale, turn about the origin, then
  // move. Translating before the rotation would swing the position as well.
  Mat4 world = ScaleTranslate(length, 0, 0, 0);
  MultiplyMatrixInPlace(world, rotation);
  MultiplyMatrixInPlace(world, ScaleTranslate(1, x, y, z));
  const Vec3 origin = TransformPoint(Vec3(0, 0, 0), world);
  const cColour red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  AddLine(out, origin, red, TransformPoint(Vec3(1, 0, 0), world), red);
  AddLine(out, origin, green, TransformPoint(Vec3(0, 1, 0), world), green);
  AddLine(out, origin, blue, TransformPoint(Vec3(0, 0, rightHanded ? 1.0f : -1.0f), world), blue);
}

}  // namespace

void CollectTrackable(const cTrackable& t, bool rightHanded, bool modelAvailable, cTrackableDrawing& out) {
  out.lines.clear();
  out.spheres.clear();
  // Tested after the clearing, so a hidden trackable leaves both lists empty and not holding the
  // previous content.
  if (!TrackableShown(t)) return;
  const cTrackableSettings& s = t.Settings();
  const CSolveState& state = t.State();
  const float r = s.color[0], g = s.color[1], b = s.color[2];
  // The per-marker arrays of the solve state are indexed below this count, so it must stay capped.
  const int count = std::min(t.MarkerCount(), cTrackable::kMaxMarkers);
  // A replacing model suppresses only the markers, pair lines and pivot; the history and local
  // axes further down are still drawn.
  const bool drawModel = !(s.displayModelReplaces && modelAvailable);
  if (drawModel) {
    for (int j = 0; j < count; ++j) {
      // Starting at j + 1 visits each pair once: 4 markers make 6 pairs.
      for (int k = j + 1; k < count; ++k) {
        float q = 0;
        if (s.displayQualityInterconnects && s.maxMarkerDeflection > 0) {
          const Marker* mj = t.GetMarker(j);
          const Marker* mk = t.GetMarker(k);
          if (mj && mk) {
            const float model = Vec3(mj->x, mj->y, mj->z).Distance(Vec3(mk->x, mk->y, mk->z));
            const Marker& pj = state.positions[j];
            const Marker& pk = state.positions[k];
            const float seen = Vec3(pj.x, pj.y, pj.z).Distance(Vec3(pk.x, pk.y, pk.z));
            // Share of the allowed deflection, which shifts the line towards red. Distances of
            // 0.100 and 0.102 with a limit of 0.004 give 0.5, turning blue (0, 0, 1) into (0.5, 0,
            // 0.5).
            q = std::fabs(model - seen) / s.maxMarkerDeflection;
          }
        }
        cColour line{(1 - q) * r + q, (1 - q) * g, (1 - q) * b, 1};
        const bool both = state.found[j] && state.found[k];
        if (!both && !s.displayUntrackedMarkers) continue;
        // Quarter brightness marks a pair with an unfound marker, and also a whole trackable that
        // is disabled.
        if (!both || !s.enabled) line.r *= 0.25f, line.g *= 0.25f, line.b *= 0.25f;
        const Marker& pj = state.positions[j];
        const Marker& pk = state.positions[k];
        AddLine(out.lines, Vec3(pj.x, pj.y, pj.z), line, Vec3(pk.x, pk.y, pk.z), line);
      }
    }
    for (int j = 0; j < count; ++j) {
      const float q = state.quality[j];
      // Runs opposite to the pair lines: quality 1 keeps the trackable's colour and 0 is pure red.
      cColour c = s.displayQualityTint ? cColour{1 - q + q * r, q * g, q * b, 1} : cColour{r, g, b, 1};
      if (!state.found[j]) {
        if (!s.displayUntrackedMarkers) continue;
        c.r *= 0.25f, c.g *= 0.25f, c.b *= 0.25f;
      }
      const Marker& m = state.positions[j];
      // The 2 percent extra lets this sphere enclose one of the marker's plain size at the same
      // place.
      out.spheres.push_back({m.x, m.y, m.z, 1.02f * m.size, c});
    }
    if (s.displayPivot) {
      const float f = state.tracked ? 1.0f : 0.25f;
      // The pivot is sized from the first marker; without markers its radius is 0.
      const float size = count > 0 ? state.positions[0].size : 0.0f;
      out.spheres.push_back({t.X(), t.Y(), t.Z(), 1.5f * size, {f * r, f * g, f * b, 1}});
      const cColour spoke = state.tracked ? cColour{0.4f, 0.4f, 0.4f, 1} : cColour{0.1f, 0.1f, 0.1f, 1};
      for (int j = 0; j < count; ++j) {
        if (!state.found[j]) continue;
        const Marker& m = state.positions[j];
        AddLine(out.lines, Vec3(m.x, m.y, m.z), spoke, Vec3(t.X(), t.Y(), t.Z()), spoke);
      }
    }
  }
  if (s.positionHistory) {
    const cColour c{r, g, b, 1};
    for (int j = 0; j + 1 < t.HistoryCount(); ++j) {
      const TrackableHistoryEntry* a = t.GetHistoryPose(j);
      const TrackableHistoryEntry* e = t.GetHistoryPose(j + 1);
      // Both ends must be tracked, so a loss of tracking leaves a gap in the trail instead of a
      // line across it.
      if (a && e && a->tracked && e->tracked) AddLine(out.lines, Vec3(a->x, a->y, a->z), c, Vec3(e->x, e->y, e->z), c);
    }
  }
  if (s.orientationHistory && s.orientationHistorySpread > 0) {
    const int spread = s.orientationHistorySpread;
    const float length = static_cast<float>(s.orientationHistorySize) / 250.0f;
    // The start moves with the total, so the chosen ages shift by one for each new entry: with a
    // spread of 10, a total of 23 picks ages 3, 13 and so on, and 24 picks 4, 14.
    for (int age = t.HistoryTotal() % spread; age < t.HistoryCount(); age += spread) {
      const TrackableHistoryEntry* p = t.GetHistoryPose(age);
      if (p && p->tracked) AddAxes(out.lines, p->x, p->y, p->z, p->yaw, p->pitch, p->roll, length, rightHanded);
    }
  }
  if (s.displayLocalAxes) AddAxes(out.lines, t.X(), t.Y(), t.Z(), t.Yaw(), -t.Pitch(), t.Roll(), 0.2f, rightHanded);
}

}  // namespace StageSets
