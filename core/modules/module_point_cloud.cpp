/*
 * Feeds one marker reconstructor from each frame group and reads back its rays and markers.
 * ProcessFrameGroup hands it the cameras' calibrations and round objects and sets mSolvePending;
 * PreTrackingUpdate turns that flag into a task on the shared pool. The drawing, the marker
 * queries and Reconstructor go through Settle before they touch the reconstructor, since the task
 * works on the same object without a lock.
 */
#include "core/modules/module_point_cloud.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/lens/lens_distortion.h"
#include "core/app_core.h"
#include "core/drawing/engine_drawing.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/module_interface.h"
#include "tracking/reconstruction/marker_reconstructor.h"

cModulePointCloud::cModulePointCloud() : mReconstructor(std::make_unique<cMarkerReconstructor>()) {}

// The task holds a pointer to this module, so it has to end before the reconstructor is destroyed.
// A solve that is still pending is dropped, not run.
cModulePointCloud::~cModulePointCloud() {
  try {
    cWorkPool::Shared().Join(mSolve);
  } catch (...) {
    // The module goes either way; a failed last solve has nobody left to tell.
  }
}

void cModulePointCloud::Solve(void* self) { static_cast<cModulePointCloud*>(self)->mReconstructor->Reconstruct(); }

void cModulePointCloud::Settle() const {
  if (mSolvePending) {
    // Cleared before the solve, so a Reconstruct that throws is not run again by the next reader.
    mSolvePending = false;
    mReconstructor->Reconstruct();
    return;
  }
  cWorkPool::Shared().Join(mSolve);
}

// The reference is settled only until PreTrackingUpdate starts the next solve, so fetch it anew
// rather than keep it across frames.
cMarkerReconstructor& cModulePointCloud::Reconstructor() {
  Settle();
  return *mReconstructor;
}

void cModulePointCloud::ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) {
  (void)time, (void)groupIndex;
  // Must come before any change below: a worker may still be reading the reconstructor. If a
  // second group arrives before the pre-tracking hook, the first group's solve runs here, in
  // place.
  Settle();
  cModuleInterface* host = cModuleInterface::Instance();
  cAppCore* core = cAppCore::Existing();
  for (int f = 0; f < frameCount; ++f) {
    Visorium::Camera* camera = frames[f] ? frames[f]->Camera() : nullptr;
    if (!camera) continue;
    Visorium::LensDistortion lens;
    double position[3];
    double orientation[9];
    if (!host->GetCameraCalibration(camera, lens, position, orientation)) continue;
    ReconstructionCameraBase block;
    block.principalX = static_cast<float>(lens.cx);
    block.principalY = static_cast<float>(lens.cy);
    block.focalX = static_cast<float>(lens.fx);
    block.focalY = static_cast<float>(lens.fy);
    block.k1 = static_cast<float>(lens.k1);
    block.k2 = static_cast<float>(lens.k2);
    block.k3 = static_cast<float>(lens.k3);
    // GetCameraCalibration leaves the tangential terms alone, so they come from the tracker
    // camera's model. Without a core or tracker camera the block keeps its initial p1 and p2.
    if (TrackerCamera* tracker = core ? core->TrackerCameraOf(camera) : nullptr) {
      block.p1 = static_cast<float>(tracker->CameraModel().p1);
      block.p2 = static_cast<float>(tracker->CameraModel().p2);
    }
    block.imagerWidth = static_cast<float>(camera->ImagerWidthMM());
    block.imagerHeight = static_cast<float>(camera->ImagerHeightMM());
    block.imageWidth = static_cast<float>(camera->PhysicalWidth());
    block.imageHeight = static_cast<float>(camera->PhysicalHeight());
    block.fullModel = false;
    ReconstructorPose pose;
    for (int k = 0; k < 3; ++k) pose.position[k] = static_cast<float>(position[k]);
    for (int k = 0; k < 9; ++k) pose.orientation[k] = static_cast<float>(orientation[k]);
    mReconstructor->SetCamera(camera->Serial(), pose, block);
  }
  mReconstructor->BeginFrame();
  for (int f = 0; f < frameCount; ++f) {
    Visorium::Camera* camera = frames[f] ? frames[f]->Camera() : nullptr;
    cReconstructorCamera* target = camera ? mReconstructor->FindCamera(camera->Serial()) : nullptr;
    if (!target) continue;
    for (int i = 0; i < frames[f]->ObjectCount(); ++i) {
      Visorium::Object* object = frames[f]->Object(i);
      if (object->Roundness() <= kMinimumRoundness) continue;
      target->AddObservation(object->Label(), object->X(), object->Y(), object->Area());
    }
  }
  // Set even when no object passed the roundness test, so an empty frame is solved too.
  mSolvePending = true;
}

void cModulePointCloud::PreTrackingUpdate(int markerCount, Marker* markers) {
  (void)markerCount, (void)markers;
  if (!mSolvePending) return;
  // Cleared before the start, so that a later Settle joins this task instead of running a second
  // solve beside it.
  mSolvePending = false;
  cWorkPool::Shared().Start(mSolve, mReconstructor->EstimatedWork());
}

void cModulePointCloud::Draw3D() {
  cAppCore* core = cAppCore::Existing();
  if (!core) return;
  Settle();
  cEngineDrawing& drawing = core->Drawing();
  drawing.SetBlending(true);
  const float nearColor[4] = {0.0f, 1.0f, 1.0f, 0.5f};
  const float farColor[4] = {0.0f, 1.0f, 1.0f, 0.3f};
  for (int c = 0; c < mReconstructor->GetCameraCount(); ++c) {
    cReconstructorCamera* camera = mReconstructor->GetCamera(c);
    for (int r = 0; r < camera->GetRayCount(); ++r) {
      const ReconstructorRay* ray = camera->GetRay(r);
      const float from[3] = {ray->origin.x, ray->origin.y, ray->origin.z};
      const float to[3] = {ray->farPoint.x, ray->farPoint.y, ray->farPoint.z};
      drawing.Line(from, nearColor, to, farColor);
    }
  }
  const float markerColor[4] = {0.0f, 1.0f, 1.0f, 0.6f};
  for (int i = 0; i < mReconstructor->GetMarkerCount(); ++i) {
    const Marker m = mReconstructor->GetMarker(i);
    drawing.Sphere(m.x, m.y, m.z, 0.012f, markerColor);
  }
}

// Can cost a whole reconstruction: asked straight after ProcessFrameGroup, it solves on the
// caller's thread, and PreTrackingUpdate then finds nothing to start.
int cModulePointCloud::MarkerCount() const {
  Settle();
  return mReconstructor->GetMarkerCount();
}

Marker cModulePointCloud::GetMarker(int index) const {
  Settle();
  return mReconstructor->GetMarker(index);
}
