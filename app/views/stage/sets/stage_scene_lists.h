#pragma once

// What the marker, ray and trackable sets of the stage view draw, read from the engine core
// each frame into flat lists (line lists of coloured vertices, sphere instances), and the
// marker picks the selection tool asks for. Nothing here is kept between frames but the
// lists' storage, which is reused so a frame allocates nothing once warm. UI thread only.
#include "app/views/stage/sets/stage_set_geometry.h"
#include "render/views/label_boxes.h"

#include <string>
#include <vector>

class cAppCore;
class cTrackable;
class CRay;

namespace StageSets {

struct cSphere {
  float x = 0, y = 0, z = 0, radius = 0;
  cColour colour;
};

// A ray that made a marker carries its place in the camera in the key's low half; its
// length spans the ray. An unmatched ray is drawn to a fixed length.
bool RayIsTracked(const CRay& ray);

// Markers of the groups that show them: spheres of the marker's size in the group colour.
void CollectMarkerSpheres(cAppCore& core, std::vector<cSphere>& out);

// Tracked, untracked and missing rays of every group as one line list.
void CollectRayLines(cAppCore& core, std::vector<cColourVertex>& out);

// Distance text between two selected markers: "%0.1f mm" below a metre, else "%0.4f m".
std::string MarkerDistanceText(float metres);

// Marker picks over the engine core's frame markers (the selection's indices). PickRay:
// the marker whose sphere the ray's line passes through nearest the origin (later wins a
// tie), -1 when none. PickFrustum: the first marker at or after start inside all four
// planes (a, b, c, d with unit normals, inside when a x + b y + c z + d >= 0), -1 when none.
int PickMarkerRay(cAppCore& core, const Vec3& origin, const Vec3& direction);
int PickMarkerFrustum(cAppCore& core, const float planes[4][4], int start);
bool InsidePlanes(const float planes[4][4], const Vec3& p);

// One trackable's 3D content: lines (marker pairs, pivot spokes, trails, axes) and spheres.
struct cTrackableDrawing {
  std::vector<cColourVertex> lines;
  std::vector<cSphere> spheres;
};
// Whether the trackable is drawn at all (tracked with "Tracked" on, or untracked with
// "Untracked" on).
bool TrackableShown(const cTrackable& t);
// modelAvailable: the trackable's model replaces its markers, lines and pivot.
void CollectTrackable(const cTrackable& t, bool rightHanded, bool modelAvailable, cTrackableDrawing& out);
// Pixels a trackable's label is raised at distance d from the eye: 60 / d, at most 60.
float TrackableLabelRaise(float distance);

// Labels are separated as the engine's own scene separates them.
using ::cLabelBox;
using ::SeparateLabels;

}  // namespace StageSets
