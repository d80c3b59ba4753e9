// A trackable in the 3D scene: its marker pairs and markers (or its 3D model in their
// place), pivot, position and orientation histories and local axes, as its display
// settings choose. Positions are drawn with z negated.
#include "core/app_core.h"
#include "core/drawing/engine_drawing.h"
#include "render/context/gl.h"
#include "tracking/core/sphere_drawing.h"
#include "tracking/trackables/trackable.h"

namespace {

// Red, green and blue axes from the origin; fading ones end transparent.
void AxisCross(bool fade, bool zUp) {
  // The z axis points along -z to match positions drawn with z negated; with zUp it points along
  // +z instead.
  const float tip[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, zUp ? 1.0f : -1.0f}};
  glBegin(GL_LINES);
  for (int a = 0; a < 3; ++a) {
    const float c[4] = {a == 0 ? 1.0f : 0, a == 1 ? 1.0f : 0, a == 2 ? 1.0f : 0, 1};
    glColor4fv(c);
    glVertex3f(0, 0, 0);
    // OpenGL blends the colour along the line between its two vertices, so zero alpha at the tip
    // fades the axis, but only while the caller has blending on.
    if (fade) glColor4f(0, 0, 0, 0);
    glVertex3fv(tip[a]);
  }
  glEnd();
}

// Each glRotatef multiplies on the right, so a vertex is turned by yaw about y first, then by
// -pitch about z and last by roll about x. Angles are in degrees; changing the order of the calls
// changes the pose.
void Rotate(float yaw, float pitch, float roll) {
  glRotatef(roll, 1, 0, 0);
  glRotatef(-pitch, 0, 0, 1);
  glRotatef(yaw, 0, 1, 0);
}

}  // namespace

void cAppCore::DrawTrackable(cTrackable* trackable) {
  if (!trackable) return;
  const cTrackableSettings& S = trackable->Settings();
  const CSolveState& state = trackable->State();
  const float r = S.color[0], g = S.color[1], b = S.color[2];
  const bool tracked = state.tracked;
  const bool zUp = mApplicationSettings.rightHandedSystem != 0;
  cLoadedModel* model = TrackableModel(*trackable);
  // The setting counts only once a model is loaded; until then the markers are still drawn.
  const bool replaced = model && S.displayModelReplaces;

  glEnable(GL_DEPTH_TEST);
  glPushMatrix();
  glColor3f(1.0f, 0.8f, 0.6f);
  // Mirrors z until the matching glPopMatrix, so marker, pivot and history positions go in
  // unchanged. The blocks after the pop negate z themselves in glTranslatef.
  glScalef(1, 1, -1);
  const int count = trackable->MarkerCount();
  if (!replaced) {
    glBegin(GL_LINES);
    for (int i = 0; i < count; ++i) {
      for (int j = i + 1; j < count; ++j) {
        const float e = S.displayQualityInterconnects ? trackable->MarkerDistanceError(i, j) : 0.0f;
        // The error e shifts the colour towards red: (0.2, 0.8, 0.4) with e = 0.5 becomes (0.6,
        // 0.4, 0.2), and e = 1 gives pure red.
        const float c[3] = {e + r * (1 - e), g * (1 - e), b * (1 - e)};
        const bool both = state.found[i] && state.found[j];
        float k;
        if (both) k = S.enabled ? 1.0f : 0.25f;
        else if (S.displayUntrackedMarkers) k = 0.25f;
        else continue;
        glColor3f(c[0] * k, c[1] * k, c[2] * k);
        glVertex3f(state.positions[i].x, state.positions[i].y, state.positions[i].z);
        glVertex3f(state.positions[j].x, state.positions[j].y, state.positions[j].z);
      }
    }
    glEnd();
    for (int j = 0; j < count; ++j) {
      const float q = state.quality[j];
      // Quality works the other way round from the distance error: 1 keeps the trackable's colour
      // and 0 gives pure red.
      const float tint[3] = {1 - q + r * q, g * q, b * q};
      const float plain[3] = {r, g, b};
      const float* c = S.displayQualityTint ? tint : plain;
      float k = 1.0f;
      if (!state.found[j]) {
        if (!S.displayUntrackedMarkers) continue;
        k = 0.25f;
      }
      glColor3f(c[0] * k, c[1] * k, c[2] * k);
      const ::Marker& m = state.positions[j];
      const ::Marker* local = trackable->GetMarker(j);
      DrawSphere(m.x, m.y, m.z, 1.02f * (local ? local->size : m.size));
    }
    if (S.displayPivot) {
      const float k = tracked ? 1.0f : 0.25f;
      glColor3f(r * k, g * k, b * k);
      const ::Marker* first = trackable->GetMarker(0);
      DrawSphere(state.x, state.y, state.z, 1.5f * (first ? first->size : 0.01f));
      const float grey = tracked ? 0.4f : 0.1f;
      glColor3f(grey, grey, grey);
      glBegin(GL_LINES);
      for (int j = 0; j < count; ++j) {
        // Spokes run only to markers that were found, even when untracked markers are displayed.
        if (!state.found[j]) continue;
        glVertex3f(state.positions[j].x, state.positions[j].y, state.positions[j].z);
        glVertex3f(state.x, state.y, state.z);
      }
      glEnd();
    }
  }
  if (S.positionHistory) {
    glColor3f(r, g, b);
    bool open = false;
    for (int age = 0; age < trackable->HistoryCount(); ++age) {
      const TrackableHistoryEntry* e = trackable->GetHistoryPose(age);
      // An untracked or absent entry ends the strip, so no line bridges the gap; the next tracked
      // entry starts a new one.
      if (!e || !e->tracked) {
        if (open) glEnd();
        open = false;
        continue;
      }
      if (!open) glBegin(GL_LINE_STRIP);
      open = true;
      glVertex3f(e->x, e->y, e->z);
    }
    if (open) glEnd();
  }
  glPopMatrix();

  if (S.orientationHistory && S.orientationHistorySpread > 0) {
    // Depth writes are off so that transparent axes do not hide one another; depth testing stays
    // on, so nearer solid objects still cover them.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const int spread = S.orientationHistorySpread;
    // Keeps the crosses on the same samples as these age. With a spread of 10, a total of 103
    // picks ages 3, 13, 23 and a total of 104 picks 4, 14, 24.
    const int start = trackable->HistoryTotal() % spread;
    for (int k = 0; k < trackable->HistoryCount(); k += spread) {
      // start + k can pass the last entry, hence the null test.
      const TrackableHistoryEntry* e = trackable->GetHistoryPose(start + k);
      if (!e || !e->tracked) continue;
      glPushMatrix();
      glTranslatef(e->x, e->y, -e->z);
      // A size setting of 250 gives axes one unit long; 50 gives 0.2, the length of the local axes
      // below.
      const float size = static_cast<float>(S.orientationHistorySize) / 250.0f;
      glScalef(size, size, size);
      Rotate(e->yaw, e->pitch, e->roll);
      AxisCross(true, zUp);
      glPopMatrix();
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  if (S.displayLocalAxes) {
    glPushMatrix();
    glTranslatef(state.x, state.y, -state.z);
    glScalef(0.2f, 0.2f, 0.2f);
    Rotate(state.yaw, state.pitch, state.roll);
    AxisCross(false, zUp);
    glPopMatrix();
  }
  if (model) {
    glPushMatrix();
    glTranslatef(state.x, state.y, -state.z);
    glScalef(0.002f, 0.002f, 0.002f);
    Rotate(state.yaw, state.pitch, state.roll);
    const float f = tracked ? 1.0f : 0.5f;
    glColor4f(f, f, f, 1);
    Drawing().DrawModel(model, S.modelScale, S.modelYaw, S.modelPitch, S.modelRoll, S.modelX, S.modelY, S.modelZ);
    glPopMatrix();
    // Resets the grey chosen for the model and turns texturing off, so that later drawing does not
    // inherit them.
    glColor3f(1, 1, 1);
    glDisable(GL_TEXTURE_2D);
  }
}
