// The engine core's drawing: view set-up, the 3D scene, the picking passes, the 2D
// status overlay over the 3D view, the immediate-mode primitives and the byte helpers.
// All on the thread that owns the view's OpenGL context.
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "camera/util/timecode.h"
#include "common/src/types/bounded_int.h"
#include "core/app_core.h"
#include "core/devices/model_loader.h"
#include "core/drawing/engine_drawing.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/timeline/timeline.h"
#include "render/context/gl.h"
#include "render/fonts/gl_font.h"
#include "render/views/label_boxes.h"
#include "tracking/core/sphere_drawing.h"
#include "tracking/rigidbodies/engine_rigid_body.h"
#include "tracking/rigidbodies/rigid_body_list.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The floor grid's largest half extent: the size comes from project files, and each
// unit is two lines drawn every frame.
constexpr int kMaxGridHalfExtent = 10000;

// Lets the shared view set-up code ask a tracker camera for its pose and transform without knowing
// its type. It only borrows the camera and does not check it for null, so a null camera must not
// reach either method.
class cTrackerViewCamera : public cViewCamera {
 public:
  explicit cTrackerViewCamera(const TrackerCamera* camera) : mCamera(camera) {}
  void ApplyViewTransform() const override { mCamera->ApplyCameraView(); }
  bool VectorPose(float angles[3], float position[3]) const override { return mCamera->VectorPose(angles, position); }

 private:
  const TrackerCamera* mCamera;
};

// Whether the scene shows the trackable now: tracked with its tracked display on, or
// untracked with its last-known display on.
bool Shown(const cTrackable& t) {
  const cTrackableSettings& s = t.Settings();
  return t.State().tracked ? s.displayTracked : s.displayLastKnown;
}

// One unit per pixel over the whole view, origin top-left, y down; identity model-view.
void PixelProjection(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom is given as the height and top as 0, which turns y downwards. The depth range from 100
  // to -100 keeps everything drawn at z 0 inside the volume. The matrix mode is left on
  // model-view, where callers push and translate.
  glOrtho(0, width, height, 0, 100, -100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

}  // namespace

GLFont* cAppCore::TextFont() { return Drawing().TextFont(); }
GLFont* cAppCore::FixedFont() { return Drawing().FixedFont(); }

void cAppCore::SetupView(int viewType, int width, int height, float angleY, float angleX, float panX, float panY,
                         float panZ, float zoom, TrackerCamera* camera, cTrackable* trackable) {
  mSceneView.sceneBackgroundColor = mDisplaySettings.sceneBackgroundColor;
  cTrackerViewCamera view(camera);
  cTrackablePose pose{};
  if (trackable) {
    pose = {trackable->Yaw(), trackable->Pitch(), trackable->Roll(), trackable->X(), trackable->Y(), trackable->Z()};
  }
  ::SetupView(mSceneView, viewType, width, height, angleY, angleX, panX, panY, panZ, zoom, camera ? &view : nullptr,
              trackable ? &pose : nullptr);
  // The recorded camera outlives this call only as the tracker camera itself.
  mSceneView.viewCamera = nullptr;
  if (viewType == ViewCamera) mViewedCamera = camera;
}

// --- primitives ---

void cAppCore::FillRect(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, 0), glVertex3f(x1, y0, 0), glVertex3f(x1, y1, 0), glVertex3f(x0, y1, 0);
  glEnd();
}

void cAppCore::DrawRect(float x0, float y0, float x1, float y1) {
  glBegin(GL_LINE_LOOP);
  glVertex3f(x0, y0, 0), glVertex3f(x1, y0, 0), glVertex3f(x1, y1, 0), glVertex3f(x0, y1, 0);
  glEnd();
}

// The circle table: sines in the first 60 entries, cosines in the next.
void cAppCore::FillCircle(float x, float y, float r) {
  glBegin(GL_TRIANGLE_FAN);
  glVertex3f(x, y, 0);
  // The index runs to 60 and wraps, so the last rim point repeats the first and closes the fan: 61
  // rim points after the centre. Radius and centre are in the units of the current matrix.
  for (int i = 0; i <= 60; ++i) glVertex3f(x + mSinCos[i % 60] * r, y + mSinCos[60 + i % 60] * r, 0);
  glEnd();
}

void cAppCore::DrawCircle(float x, float y, float r) {
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < 60; ++i) glVertex3f(x + mSinCos[i] * r, y + mSinCos[60 + i] * r, 0);
  glEnd();
}

void cAppCore::DrawFrameBorder(float x0, float y0, float x1, float y1, float t) {
  // One strip forms a border of width t outside the rectangle. Each side is a band of two
  // triangles, each corner a single bevel triangle. The inner corners are repeated so that the
  // strip can turn, which costs three triangles of no area: 17 points give 15 triangles, 8 for the
  // sides, 4 for the corners and 3 empty.
  const float v[][2] = {{x0 - t, y0}, {x0, y0}, {x0, y0 - t}, {x1, y0}, {x1, y0 - t}, {x1, y0},
                        {x1 + t, y0}, {x1, y1}, {x1 + t, y1}, {x1, y1}, {x1, y1 + t}, {x0, y1},
                        {x0, y1 + t}, {x0, y1}, {x0 - t, y1}, {x0, y0}, {x0 - t, y0}};
  glBegin(GL_TRIANGLE_STRIP);
  for (const auto& p : v) glVertex3f(p[0], p[1], 0);
  glEnd();
}

void cAppCore::DrawCameraGlyph() {
  const float w = 0.1f, h = 0.075f, d = 0.2f;
  glBegin(GL_TRIANGLES);
  glVertex3f(-w, -h, 0), glVertex3f(-w, h, 0), glVertex3f(0, 0, -d);
  glVertex3f(-w, h, 0), glVertex3f(w, h, 0), glVertex3f(0, 0, -d);
  glVertex3f(w, h, 0), glVertex3f(w, -h, 0), glVertex3f(0, 0, -d);
  glVertex3f(w, -h, 0), glVertex3f(-w, -h, 0), glVertex3f(0, 0, -d);
  glVertex3f(-w, -h, 0), glVertex3f(-w, h, 0), glVertex3f(0, 0, -d);
  glEnd();
  glPushMatrix();
  // Slightly enlarged, the outline stands clear of the faces it follows instead of fighting them
  // for the same depth. The faces take the caller's colour, while the outline sets its own and
  // leaves it current.
  glScalef(1.03f, 1.03f, 1.03f);
  glColor3f(1, 0.9f, 0.4f);
  glBegin(GL_LINE_LOOP);
  glVertex3f(-w, -h, 0), glVertex3f(-w, h, 0), glVertex3f(w, h, 0), glVertex3f(w, -h, 0);
  glEnd();
  glBegin(GL_LINES);
  for (float x : {-w, w})
    for (float y : {-h, h}) glVertex3f(x, y, 0), glVertex3f(0, 0, -d);
  glEnd();
  glPopMatrix();
}

void cAppCore::DrawSelectionRectangle(int viewWidth, int viewHeight, int x0, int y0, int x1, int y1) {
  // This replaces the projection and model-view matrices without saving them, and the depth test
  // stays off afterwards. It belongs after the 3D drawing, and whatever follows has to set up both
  // again.
  PixelProjection(viewWidth, viewHeight);
  glDisable(GL_DEPTH_TEST);
  glLineWidth(0.1f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glColor4f(0.4f, 0.8f, 1, 0.5f);
  DrawRect(x0 + 0.5f, y0 + 0.5f, x1 + 0.5f, y1 + 0.5f);
  glColor4f(0.2f, 0.4f, 0.5f, 0.25f);
  FillRect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
  glDisable(GL_BLEND);
}

bool cAppCore::ProjectToWindow(const float point[3], float out[4]) { return Drawing().ProjectToWindow(point, out); }

// --- picking ---

void cAppCore::DrawCamerasForPicking() {
  glPushMatrix();
  glScalef(5, 5, 5);
  for (int i = 0; i < mCameraCount; ++i) {
    if (TrackerCamera* camera = CameraByIndex(i)) {
      glLoadName(static_cast<GLuint>(i));
      camera->Draw3D(1, 1, 1);
    }
  }
  glPopMatrix();
}

void cAppCore::DrawTrackablesForPicking() {
  glPushMatrix();
  glScalef(5, 5, 5);
  const int count = TrackableCount();
  for (int i = 0; i < count; ++i) {
    if (cTrackable* trackable = TrackableByIndex(i)) {
      // Trackable names continue after the camera names, so one selection can hold both: with 8
      // cameras, name 7 is the last camera and name 10 is the trackable of index 2. Skipped
      // entries keep their number, so a name maps straight back to a list index.
      glLoadName(static_cast<GLuint>(mCameraCount + i));
      DrawTrackable(trackable);
    }
  }
  glPopMatrix();
}

void cAppCore::DrawMarkersForPicking() {
  glPushMatrix();
  glScalef(5, 5, 5);
  // Marker names start at 0 as camera names do, so markers need a pass of their own. The name
  // limit caps how many are offered for picking. Spheres are drawn at 1.2 times the marker size,
  // which makes small markers easier to hit.
  for (int i = 0; i < kMaxPickNames && i < mFrameMarkerCount; ++i) {
    const ::Marker& m = mFrameMarkers[i];
    glLoadName(static_cast<GLuint>(i));
    DrawSphere(m.x, m.y, -m.z, 1.2f * m.size);
  }
  glPopMatrix();
}

// --- the 3D scene ---

void cAppCore::Draw3DScene(int viewType) {
  glPushMatrix();
  if (viewType != ViewCamera) {
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(0.25f);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    const int n = TruncatedWithin(mDisplaySettings.gridSize, 0, kMaxGridHalfExtent);
    // The setting is a percentage, 50 giving an alpha factor of 0.5. Below 1 neither the grid nor
    // its letters are drawn.
    if (mDisplaySettings.gridTransparency >= 1.0) {
      const float alpha = static_cast<float>(mDisplaySettings.gridTransparency / 100.0);
      float r, g, b;
      UnpackColorFloat(static_cast<int>(mDisplaySettings.gridColor), &r, &g, &b);
      glBegin(GL_LINES);
      for (int i = -n; i <= n; ++i) {
        const float k = (i == 0 || i == -n || i == n) ? 0.76f : (i % 5 == 0 ? 0.55f : 0.3f);
        glColor4f(k * r, k * g, k * b, k * alpha);
        const float fi = static_cast<float>(i), fn = static_cast<float>(n);
        glVertex3f(fi, 0, fn), glVertex3f(fi, 0, -fn);
        glVertex3f(fn, 0, fi), glVertex3f(-fn, 0, fi);
      }
      glEnd();
      if (n > 4) {
        if (GLFont* font = TextFont()) {
          glColor4f(0.55f * r, 0.55f * g, 0.55f * b, 0.55f * alpha);
          glPushMatrix();
          // Turning by -90 degrees about x lays the text on the floor, its y axis running along
          // negative z. The Z at text height 4.5 therefore lands near z -4.5, and at -5.5 near z
          // 5.5 for a right-handed system.
          glRotatef(-90, 1, 0, 0);
          font->DrawText(5, -0.5f, "X", TextAlignCenter, 1);
          font->DrawText(0, mApplicationSettings.rightHandedSystem ? -5.5f : 4.5f, "Z", TextAlignCenter, 1);
          glPopMatrix();
        }
      }
    }
    glDisable(GL_BLEND);
    glLineWidth(1);
  }
  glDepthFunc(GL_LESS);
  // The grid above is drawn before this scale, so one grid cell covers 0.2 m of the world, whose
  // coordinates are in metres from here on.
  glScalef(5, 5, 5);
  glEnable(GL_DEPTH_TEST);
  glPushMatrix();

  if (mDisplaySettings.syncCable) {
    glEnable(GL_BLEND);
    // Slot 0 stays empty because only display numbers from 1 are taken. Numbers outside the range
    // are ignored, and of two cameras with the same number the later one keeps the slot.
    std::vector<TrackerCamera*> byNumber(static_cast<size_t>(mCameraCount + 1), nullptr);
    for (int i = 0; i < mCameraCount; ++i) {
      TrackerCamera* c = CameraByIndex(i);
      const int number = c ? c->DisplayNumber() : 0;
      if (number >= 1 && number <= mCameraCount) byNumber[static_cast<size_t>(number)] = c;
    }
    for (int k = 1; k < mCameraCount; ++k) {
      TrackerCamera* a = byNumber[static_cast<size_t>(k)];
      TrackerCamera* b = byNumber[static_cast<size_t>(k + 1)];
      // A missing number breaks the cable instead of being bridged: with 1, 2 and 4 present, only
      // 1 to 2 is drawn.
      if (!a || !b) continue;
      const float shade = a->Group() == b->Group() ? 0.9f : 0.5f;
      glColor4f(shade, shade, shade, shade);
      const bool visible = a->Group() && b->Group() && a->Group()->GetSettings().camerasVisible == 1 &&
                           b->Group()->GetSettings().camerasVisible == 1;
      if (!visible) continue;
      const float* p = a->CameraModel().position;
      const float* q = b->CameraModel().position;
      const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
      const float D = std::sqrt(dx * dx + dy * dy + dz * dz);
      glBegin(GL_LINE_STRIP);
      // Steps of 0.05 give 21 points. The limit lies half a step past 1, so rounding in the
      // running sum cannot lose the end at the second camera.
      for (float t = 0; t <= 1.025f; t += 0.05f) {
        // The cable hangs as half a sine wave, 0 at both ends and deepest in the middle. For
        // cameras 2 m apart the drop is 1.2 m at t 0.5 and about 0.85 m at t 0.25.
        const float sag = std::sin((0.5f - std::fabs(t - 0.5f)) * 2 * 1.57f) * D * 0.6f;
        glVertex3f(p[0] + t * dx, p[1] + t * dy - sag, -(p[2] + t * dz));
      }
      glEnd();
    }
    glDisable(GL_BLEND);
  }

  mActiveViewType = viewType;
  for (int g = 0; g < mGroupCount; ++g) {
    if (SyncGroup* group = SyncGroupByIndex(g)) group->Draw();
  }

  glPushMatrix();
  // Modules draw in plain world coordinates; the mirror turns their z into the negated z that the
  // engine's own drawing passes by hand.
  glScalef(1, 1, -1);
  for (int m = 0; m < ModuleCount(); ++m) {
    if (cApplicationModule* module = ModuleAt(m)) module->Draw3D();
  }
  glPopMatrix();

  if (viewType != ViewTrackable) {
    if (!mApplicationSettings.trackSelectedMarkers) {
      glEnable(GL_BLEND);
      glColor4f(1, 0, 0, 0.8f);
      glDisable(GL_TEXTURE_2D);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      for (int i = 0; i < mSelectedCount; ++i) DrawSphere(mSelected[i].x, mSelected[i].y, -mSelected[i].z,
                                                          1.3f * mSelected[i].size);
      glDisable(GL_BLEND);
    }
    if (mSelectedCount == 2) {
      glColor3f(0.752f, 0.752f, 0.752f);
      glBegin(GL_LINES);
      glVertex3f(mSelected[0].x, mSelected[0].y, -mSelected[0].z);
      glVertex3f(mSelected[1].x, mSelected[1].y, -mSelected[1].z);
      glEnd();
    }
  }

  DrawRigidBodies();

  if (viewType != ViewTrackable) {
    const int count = TrackableCount();
    for (int i = 0; i < count; ++i) {
      cTrackable* t = TrackableByIndex(i);
      if (t && Shown(*t)) DrawTrackable(t);
    }
  }

  for (int g = 0; g < mGroupCount; ++g) {
    if (SyncGroup* group = SyncGroupByIndex(g)) group->DrawCaptureVolumeBox();
  }
  glPopMatrix();
  glPopMatrix();
}

// Bodies with a model are drawn at the pose of the trackable of the same index (the
// bodies themselves are not tracked); the others as their marker pattern.
void cAppCore::DrawRigidBodies() {
  const int count = mRigidBodies->Count();
  for (int n = 0; n < count; ++n) {
    cRigidBody* body = mRigidBodies->RigidBody(n);
    if (!body || body->GetConfidence() <= 0) continue;
    if (body->ModelFilename().empty()) {
      DrawRigidBody(body, -1, false, false);
      continue;
    }
    float x = 0, y = 0, z = 0, qx = 0, qy = 0, qz = 0, qw = 1, yaw = 0, pitch = 0, roll = 0;
    // Without a trackable of that index the model has no pose and stays hidden.
    if (TrackableByIndex(n)) TrackableLocation(n, &x, &y, &z, &qx, &qy, &qz, &qw, &yaw, &pitch, &roll);
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glPushMatrix();
    glScalef(1, 1, -1);
    glTranslatef(x, y, z);
    const float axis = std::sqrt(qx * qx + qy * qy + qz * qz);
    // Turns the quaternion into an angle and a unit axis. A qw of 0.7071 gives 2 * 0.7854 * 57.3,
    // about 90 degrees. The clamp keeps acos defined when rounding pushes qw just past 1, and a
    // zero vector part means no turn and would divide by zero.
    if (axis > 0) glRotatef(2 * std::acos(std::clamp(qw, -1.0f, 1.0f)) * 57.3f, qx / axis, qy / axis, qz / axis);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The scale below shrinks the normals with the model: unnormalised, every face lit black.
    glEnable(GL_NORMALIZE);
    glScalef(0.002f, 0.002f, 0.002f);
    // A position of exactly zero on all axes counts as having no pose, so the model is not drawn
    // there.
    if (x != 0 || y != 0 || z != 0) {
      body->DrawModel([&](cRigidBodyModel& model, float scale, const Vec3& rotation, const Vec3& translation) {
        auto* shared = dynamic_cast<cSharedRigidBodyModel*>(&model);
        if (!shared || !shared->Entry()) return false;
        return Drawing().DrawModel(shared->Entry()->Model(), scale, rotation.y, rotation.x, rotation.z, translation.x,
                                   translation.y, translation.z);
      });
    }
    glPopMatrix();
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1, 1, 1);
  }
}

// The markers are where the body's model points were last seen: the engine does not track
// rigid bodies, so their model points keep no world pose of their own.
void cAppCore::DrawRigidBody(cRigidBody* body, int selectedMarker, bool highlight, bool showMarkers) {
  if (!body) return;
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);  // the grid's letters leave the font's texture on
  const Vec3& c = body->GetPosition();
  glPushMatrix();
  glScalef(1, 1, -1);
  float r = body->ColorR() / 255.0f, g = body->ColorG() / 255.0f, b = body->ColorB() / 255.0f;
  if (highlight) {
    glLineWidth(2);
    r = g = b = 1;
  }
  const int count = body->ModelPointCount();
  glBegin(GL_LINES);
  for (int i = 0; i < count; ++i) {
    const Vec3& p = body->ModelPoint(i)->GetObserved();
    glColor3f(r, g, b);
    glVertex3f(p.x, p.y, p.z);
    glColor3f(r / 4, g / 4, b / 4);
    glVertex3f(c.x, c.y, c.z);
  }
  glColor3f(r, g, b);
  // Joins each pair of points once, as the inner index does not go back: 4 points give 6 links.
  for (int i = 0; i + 1 < count; ++i) {
    const Vec3& p = body->ModelPoint(i)->GetObserved();
    for (int j = i; j < count; ++j) {
      const Vec3& q = body->ModelPoint(j)->GetObserved();
      glVertex3f(p.x, p.y, p.z);
      glVertex3f(q.x, q.y, q.z);
    }
  }
  glEnd();
  if (showMarkers) {
    glColor3f(0.5f, 0.5f, 0.5f);
    for (int i = 0; i < count; ++i) {
      const Vec3& p = body->ModelPoint(i)->GetObserved();
      DrawSphere(p.x, p.y, p.z, 0.01f);
    }
  }
  glColor3f(r, g, b);
  if (selectedMarker >= 0 && selectedMarker < count) {
    const Vec3& p = body->ModelPoint(selectedMarker)->GetObserved();
    DrawSphere(p.x, p.y, p.z, 0.012f);
  }
  DrawSphere(c.x, c.y, c.z, 0.02f);
  glLineWidth(1);
  glPopMatrix();
}

// --- the 2D overlay over the 3D view ---

void cAppCore::DrawStatusOverlay(int, int viewWidth, int) {
  // The size comes from the stored scene view and not from the arguments; viewWidth only centres
  // the text lines.
  const int W = mSceneView.viewWidth, H = mSceneView.viewHeight;
  PixelProjection(W, H);
  glEnable(GL_DEPTH_TEST);
  float y = 10;
  GLFont* label = TextFont();
  GLFont* mono = FixedFont();
  const bool recording = IsTimelineRecording();
  cSyncStatus status;
  GetSyncStatus(status);
  const bool armed = status.hasSyncValues && status.syncState2 == 0;
  const double now = Visorium::CameraManager::ExistingTimeStamp();

  const double stepNow = StepNow();
  // The warning needs data to be overdue, the switch to live to have settled and the timeline to
  // be live, so playback and the first moments after going live do not raise it. A sync mode of 0
  // suppresses it too.
  if (label && stepNow - mLastDataTime > kNoDataSeconds && stepNow - mWentLiveAt > kLiveSettleSeconds &&
      mTimeline->Mode() == cTimeline::kModeLive) {
    Visorium::SyncSettings sync;
    Visorium::CameraManager::Instance()->GetSyncSettings(sync);
    if (sync.mMode != 0) {
      glColor3f(1, 0, 0);
      label->DrawText(viewWidth / 2.0f, y, "No External Lock", 18, 22);
      y += 18;
      label->DrawText(viewWidth / 2.0f, y,
                      "No Incoming Data: Check Synchronization Settings and External Sync Signal", 18, 22);
      // The rates shown beside the view would otherwise keep their last values.
      mFrameRateMeter.Reset();
      mFilteredFrameAge = 0.0;
    }
  }

  if (recording && label) {
    if (armed) glColor3f(1, 1, 0);
    else glColor3f(1, 0, 0);
    if (now - std::floor(now) < 0.5) {
      label->DrawText(viewWidth / 2.0f, y, "Recording", 18, 22);
      if (armed) label->DrawText(viewWidth / 2.0f, y + 20, "Armed", 18, 16);
    }
    y += 18;
  }

  // Disc sizes follow the view height: 800 pixels give 0.8. A height of zero falls back to 0.4.
  const float s = H == 0 ? 0.4f : H * 0.001f;
  if (label) {
    glColor3f(1, 1, 1);
    for (int i = 0; i < mSelectedCount; ++i) {
      const ::Marker& m = mSelected[i];
      // ProjectToWindow expects scene coordinates, so the point gets by hand the scale of 5 and
      // the negated z used in Draw3DScene.
      const float p[3] = {5 * m.x, 5 * m.y, -5 * m.z};
      float w[4];
      if (!ProjectToWindow(p, w) || w[3] <= 0) continue;
      // The factor falls from 5000 at depth 0 to 0.1 at depth 1, so discs shrink with distance. At
      // depth 0.99 it is about 50.1; a marker of size 0.016 with s at 0.8 then gets a radius of
      // about 4 pixels.
      const float A = (1 - w[2]) * 4999.9f + 0.1f;
      const float r = m.size * A / 0.16f * s;
      char text[32];
      std::snprintf(text, sizeof text, "%d", m.label);
      const float bw = 2 * 5 + label->TextWidth(text) * 16 / label->LineHeight();
      const bool labels = mDisplaySettings.showMarkerLabels != 0;
      glPushMatrix();
      glTranslatef(w[0], w[1], 0);
      // The parts of a tag share one depth, so with less-than the later ones would fail against
      // the earlier; always lets drawing order decide.
      glDepthFunc(GL_ALWAYS);
      if (labels) {
        glLineWidth(3);
        if (m.label > 0) {
          glColor3f(1, 1, 1);
          DrawRect(0, -8, r + 2 + bw, 8);
        }
        glLineWidth(1);
        glColor3f(0.5f, 0.5f, 0.5f);
        FillCircle(0, 0, r + 2);
        if (m.label > 0) FillRect(0, -8, r + 2 + bw, 8);
      }
      if (m.label > 0) glColor3f(1, 1, 1);
      else glColor3f(0.4f, 0.4f, 0.4f);
      FillCircle(0, 0, r);
      if (labels && m.label > 0) {
        glColor3f(0, 0, 0);
        label->DrawText(r + 6, -8, text, TextYDown, 16);
      }
      glDepthFunc(GL_LESS);
      if (m.label > 0) glColor3f(1, 1, 1);
      else glColor3f(0.5f, 0.5f, 0.5f);
      glLineWidth(3);
      DrawCircle(0, 0, r + 2);
      if (labels && m.label > 0) DrawRect(0, -8, r + 2 + bw, 8);
      glLineWidth(1);
      glPopMatrix();
    }

    // Every label's place first, so that close bodies' labels can be moved off each other.
    struct Label {
      char name[32];
      float x, bw;
      bool tracked;
      const float* color;
    };
    std::vector<Label> labels;
    std::vector<cLabelBox> boxes;
    const int count = TrackableCount();
    for (int i = 0; i < count; ++i) {
      cTrackable* t = TrackableByIndex(i);
      if (!t || !t->Settings().displayLabel || !Shown(*t)) continue;
      const float p[3] = {5 * t->X(), 5 * t->Y(), -5 * t->Z()};
      float w[4];
      if (!ProjectToWindow(p, w) || w[3] <= 0) continue;
      const float A = (1 - w[2]) * 4999.9f + 0.1f;
      const float r = 0.1f * A / 0.16f * s;
      Label l{};
      // A name read from a file may fill its field without an end.
      std::snprintf(l.name, sizeof l.name, "%.*s", static_cast<int>(sizeof l.name - 1), t->Settings().name);
      l.bw = 2 * 5 + label->TextWidth(l.name) * 16 / label->LineHeight();
      l.x = w[0] - l.bw / 2;
      l.tracked = t->State().tracked;
      l.color = t->Settings().color;
      // Labels and boxes are filled together, and the drawing loop below relies on both keeping
      // the same order, so that one index serves both after the boxes have moved.
      labels.push_back(l);
      // The tag: a bar 16 high with half discs of radius 8 at both ends, centred r above the body.
      boxes.push_back({l.x - 8, w[1] - r - 8, l.x + l.bw + 8, w[1] - r + 8});
    }
    SeparateLabels(boxes);
    for (size_t i = 0; i < labels.size(); ++i) {
      const Label& l = labels[i];
      const float* c = l.color;
      const float k = l.tracked ? 2.5f : 3.5f;
      glPushMatrix();
      // Only the vertical place is read back from the box; the horizontal one stays as computed
      // above.
      glTranslatef(l.x, (boxes[i].top + boxes[i].bottom) / 2, 0);
      glDepthFunc(GL_ALWAYS);
      // Dims the trackable's colour, further when it is not tracked: a component of 1 becomes 0.4
      // or about 0.29.
      glColor3f(c[0] / k, c[1] / k, c[2] / k);
      FillRect(0, -8, l.bw, 8);
      FillCircle(0, 0, 8);
      FillCircle(l.bw, 0, 8);
      glColor3f(0, 0, 0);
      label->DrawText(6, -7, l.name, TextYDown, 16);
      if (l.tracked) glColor3f(1, 1, 1);
      else glColor3f(0.45f, 0.45f, 0.45f);
      label->DrawText(6, -8, l.name, TextYDown, 16);
      glDepthFunc(GL_LESS);
      glPopMatrix();
    }

    if (mSelectedCount == 2) {
      const ::Marker& a = mSelected[0];
      const ::Marker& b = mSelected[1];
      const float p[3] = {5 * (a.x + b.x) / 2, 5 * (a.y + b.y) / 2, -5 * (a.z + b.z) / 2};
      float w[4];
      if (ProjectToWindow(p, w) && w[3] > 0) {
        const float A = (1 - w[2]) * 4999.9f + 0.1f;
        const float r = a.size * A / 0.16f;
        // The line leaves at 45 degrees: k is 20 pixels plus the radius times 0.707, and the same
        // k is used across and upwards before the 40 pixel level part that leads to the text.
        const float k = 20 + r * std::cos(0.7853403f);
        glPushMatrix();
        glTranslatef(w[0], w[1], 0);
        glColor3f(0.752f, 0.752f, 0.752f);
        FillCircle(0, 0, 2);
        glLineWidth(1);
        glBegin(GL_LINE_STRIP);
        glVertex3f(0, 0, 0), glVertex3f(k, -k, 0), glVertex3f(k + 40, -k, 0);
        glEnd();
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        char text[48];
        // From one metre up the distance is shown in metres, below it in millimetres: 1.5 reads
        // 1.500 m and 0.25 reads 250.0 mm.
        if (d >= 1) std::snprintf(text, sizeof text, "%.3f m", d);
        else std::snprintf(text, sizeof text, "%.1f mm", d * 1000);
        label->DrawText(k + 42, 1 - k - 8, text, TextYDown, 16);
        glPopMatrix();
      }
    }
  }

  for (int m = 0; m < ModuleCount(); ++m) {
    if (cApplicationModule* module = ModuleAt(m)) module->DrawOverlay(W, H);
  }

  if (status.hasSyncValues && status.timecodeValid && mono) {
    Visorium::Timecode tc;
    // One byte each, from the top: the word 0x01020304 gives hour 1, minute 2, second 3 and frame
    // 4. The casts drop the higher bits left by the shifts.
    tc.mHours = static_cast<uint8_t>(status.timecodeWord >> 24);
    tc.mMinutes = static_cast<uint8_t>(status.timecodeWord >> 16);
    tc.mSeconds = static_cast<uint8_t>(status.timecodeWord >> 8);
    tc.mFrames = static_cast<uint8_t>(status.timecodeWord);
    tc.mSubframe = static_cast<int32_t>(status.timecodeSubframe);
    char text[81];
    tc.Stringify(text, sizeof text);
    glColor3f(1, 1, 1);
    mono->DrawText(static_cast<float>(W - 10), 10, text, 20, 34);
  }

  if (recording) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float g = armed ? 1.0f : 0.0f;
    glColor4f(1, g, 0, 1);
    glLineWidth(5);
    DrawRect(0, 0, static_cast<float>(W), static_cast<float>(H));
    glColor4f(1, g, 0, 0.4f);
    glLineWidth(9);
    DrawRect(0, 0, static_cast<float>(W), static_cast<float>(H));
    glDisable(GL_BLEND);
    glLineWidth(1);
  }
}

// --- byte helpers ---

float cAppCore::AxisComponent(const float point[3], int axis) {
  // The code divided by 2 picks the component and an odd code negates it: for the point (1, 2, 3),
  // code 5 gives -3. Other codes return the fixed value -9999.99, which callers have to tell from
  // a coordinate.
  switch (axis) {
    case 0: return point[0];
    case 1: return -point[0];
    case 2: return point[1];
    case 3: return -point[1];
    case 4: return point[2];
    case 5: return -point[2];
    default: return -9999.99f;
  }
}

int cAppCore::ReadIntLE(FILE* file) {
  uint32_t v = 0;
  // The first byte is the lowest: 78 56 34 12 gives 0x12345678. At the end of the file fgetc
  // returns EOF, which becomes 0xFF here, so a read wholly past the end yields -1 and the caller
  // has to ask the stream whether it ended.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(std::fgetc(file))) << (8 * i);
  return static_cast<int>(v);
}

float cAppCore::ReadFloatLE(FILE* file) {
  // Copies the bit pattern instead of converting the number, so 0x3F800000 becomes 1.0. This
  // relies on a 32-bit float.
  const uint32_t bits = static_cast<uint32_t>(ReadIntLE(file));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void cAppCore::WriteIntLE(int value, FILE* file) {
  const uint32_t v = static_cast<uint32_t>(value);
  // Lowest byte first, matching ReadIntLE, on a machine of either byte order, as shifts work on
  // the value and not on memory.
  for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), file);
}

void cAppCore::WriteFloatLE(float value, FILE* file) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  WriteIntLE(static_cast<int>(bits), file);
}
