/*
 * Assigns labels to a frame's objects, either by plain index or from predicted tracks. The tracked
 * path feeds all objects to the predictor, copies its results back into the frame and only then
 * removes objects, because the results refer to objects by index.
 */
#include "camera/modules/module_label.h"

#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/markers/trajectorizer_2d.h"

namespace Visorium {

void cModulePoorLabel::ProcessFrame(Camera* camera, Frame* frame) {
  (void)camera;
  for (int i = 0; i < frame->ObjectCount(); ++i) frame->Object(i)->SetLabel(i);
}

cModuleActiveLabel::cModuleActiveLabel()
    : mTrajectorizer(std::make_unique<Predictive::cTrajectorizer2DDraw>()) {
  mTrajectorizer->SetIdFloor(kIdFloor);
}

cModuleActiveLabel::~cModuleActiveLabel() = default;

void cModuleActiveLabel::TrajectorizerHook() { mTrajectorizer->FrameHook(); }

void cModuleActiveLabel::ProcessFrame(Camera* camera, Frame* frame) {
  (void)camera;
  mTrajectorizer->NextFrame(frame->FrameID());
  // Taken before coasted tracks are appended, so it bounds the tags handed out in this frame.
  const int seen = frame->ObjectCount();
  for (int i = 0; i < seen; ++i) {
    Object* object = frame->Object(i);
    mTrajectorizer->AddMarker(object->X(), object->Y(), 20, 10, 10, i);
  }
  mTrajectorizer->Update();

  for (int p = 0; p < mTrajectorizer->PointCount(); ++p) {
    const Predictive::TrajectorizedMarker* point = mTrajectorizer->Point(p);
    if (point->tag >= 0) {
      // Tags are the indices handed in above; anything else is not ours to label.
      if (point->tag < seen) frame->Object(point->tag)->SetLabel(point->visibilityMask);
    } else if (point->tag == -1 && frame->ObjectCount() < Frame::kMaxObjects) {
      const int index = frame->ObjectCount();
      Object* coasted = frame->Object(index);
      coasted->Clear();
      coasted->SetCentroid(point->x, point->y, point->area, 1);
      coasted->SetLabel(point->visibilityMask);
      frame->SetObjectCount(index + 1);
    }
  }

  // Runs last, as removal would invalidate the tags used above, and from the end, so the indices
  // still to be visited stay valid. 255 has bits 0 to 7 all set.
  for (int i = frame->ObjectCount() - 1; i >= 0; --i) {
    if (frame->Object(i)->Label() == kRemovedLabel) frame->RemoveObject(i);
  }
}

}  // namespace Visorium
