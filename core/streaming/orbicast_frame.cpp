/*
 * Builds one motion-capture frame in storage that is reused from frame to frame. Begin fixes the
 * content choices and resets the counts, AddGroupMarkers and AddTrackable append entries as those
 * choices allow, and Finish stamps number, latency and timecode. The frame holds pointers into the
 * builder's own arrays, so it is valid only while the builder lives and until the next frame
 * overwrites them.
 */
#include "core/streaming/orbicast_output.h"

#include "core/app_core.h"
#include "tracking/trackables/trackable.h"

#include <algorithm>
#include <cstring>

void cOrbicastFrameBuilder::Begin(const Content& content) {
  // Entries are written whole as they are used; only the counts start over.
  mContent = content;
  sFrameOfMocapData& f = *mFrame;
  f.frameNumber = 0;
  f.markerSetCount = 0;
  f.otherMarkerCount = 0;
  f.otherMarkers = mOtherMarkers;
  f.rigidBodyCount = 0;
  f.skeletonCount = 0;
  f.labeledMarkerCount = 0;
  f.latency = 0.0f;
  f.timecode = 0;
  f.timecodeSubframe = 0;
  mGroupMarkerTotal = 0;
  mTrackableIndex = 0;
}

void cOrbicastFrameBuilder::AddGroupMarkers(const Marker* markers, int count) {
  if (!markers || count <= 0) return;
  sFrameOfMocapData& f = *mFrame;
  for (int i = 0; i < count; ++i) {
    const Marker& m = markers[i];
    // The running total doubles as the write index, so markers from successive calls line up one
    // after another.
    if (mContent.markers && mGroupMarkerTotal < kMaxOtherMarkers) {
      MarkerData& out = mOtherMarkers[mGroupMarkerTotal];
      out[0] = m.x;
      out[1] = m.y;
      out[2] = Z(m.z);
    }
    if (mContent.labelledMarkers && f.labeledMarkerCount < kMaxLabeledMarkers) {
      f.labeledMarkers[f.labeledMarkerCount++] = {m.label, m.x, m.y, Z(m.z), m.size};
    }
    // Counts on past the limit and even when markers are not wanted; the published count is cut to
    // kMaxOtherMarkers below.
    ++mGroupMarkerTotal;
  }
  if (mContent.markers) f.otherMarkerCount = std::min(mGroupMarkerTotal, kMaxOtherMarkers);
}

void cOrbicastFrameBuilder::AddTrackable(const cTrackable& trackable) {
  sFrameOfMocapData& f = *mFrame;
  // Every trackable takes an index, tracked or not. Those past the limit add neither a marker set
  // nor a body.
  const int index = mTrackableIndex++;
  if (index >= kMaxRigidBodies) return;
  while (static_cast<int>(mArrays.size()) <= index) mArrays.emplace_back();
  // Bodies and sets added earlier in the frame point into their own entries, so mArrays must not
  // move existing entries when it grows.
  TrackableArrays& arrays = mArrays[static_cast<size_t>(index)];

  const CSolveState& state = trackable.State();
  const int count = std::clamp(trackable.MarkerCount(), 0, kMaxTrackableMarkers);
  const bool tracked = state.tracked;

  // A marker set is sent only for a tracked trackable, whereas the rigid body below is listed
  // either way.
  if (mContent.markers && tracked && f.markerSetCount < kMaxMarkerSets) {
    sMarkerSetFrame& set = f.markerSets[f.markerSetCount++];
    std::memset(set.name, 0, sizeof(set.name));
    const char* name = trackable.Settings().name;
    // Copies at most one byte less than the settings' field holds, leaving a cleared byte as
    // terminator; set.name must be at least as large as that field.
    std::memcpy(set.name, name, strnlen(name, sizeof(trackable.Settings().name) - 1));
    set.markerCount = count;
    set.markers = count > 0 ? arrays.setMarkers : nullptr;
    for (int i = 0; i < count; ++i) {
      const Marker& m = state.positions[i];
      arrays.setMarkers[i][0] = m.x;
      arrays.setMarkers[i][1] = m.y;
      arrays.setMarkers[i][2] = Z(m.z);
    }
  }

  if (!mContent.rigidBodies) return;
  // Needs no limit test of its own: each index below kMaxRigidBodies adds at most one body.
  sRigidBodyFrame& body = f.rigidBodies[f.rigidBodyCount++];
  body.id = trackable.Settings().id;
  body.meanError = 0.0f;
  body.markerCount = count;
  body.markers = count > 0 ? arrays.bodyMarkers : nullptr;
  body.markerIds = count > 0 ? arrays.ids : nullptr;
  body.markerSizes = count > 0 ? arrays.sizes : nullptr;
  if (tracked) {
    body.x = state.x;
    body.y = state.y;
    body.z = Z(state.z);
    cAppCore::EulerToQuaternion(state.yaw, state.pitch, state.roll, body.qx, body.qy, body.qz, body.qw);
    if (mContent.flipUpAxis) body.qz = -body.qz;
  } else {
    // An untracked body keeps its id and marker count but carries zeros. Its quaternion is zero in
    // qw too, which no real rotation has.
    body.x = body.y = body.z = 0.0f;
    body.qx = body.qy = body.qz = body.qw = 0.0f;
  }
  for (int i = 0; i < count; ++i) {
    const Marker& m = state.positions[i];
    arrays.ids[i] = tracked ? m.label : 0;
    arrays.sizes[i] = tracked ? m.size : 0.0f;
    arrays.bodyMarkers[i][0] = tracked ? m.x : 0.0f;
    arrays.bodyMarkers[i][1] = tracked ? m.y : 0.0f;
    arrays.bodyMarkers[i][2] = tracked ? Z(m.z) : 0.0f;
  }
}

// Comes last: Begin sets these four fields back to 0.
void cOrbicastFrameBuilder::Finish(int32_t frameNumber, float latency, uint32_t timecode, uint32_t subframe) {
  sFrameOfMocapData& f = *mFrame;
  f.frameNumber = frameNumber;
  f.latency = latency;
  f.timecode = timecode;
  f.timecodeSubframe = subframe;
}
