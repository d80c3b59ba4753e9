// The user's marker selection, picking, and the pose and point-list helpers.
#include "core/app_core.h"
#include "core/drawing/engine_drawing.h"
#include "core/modules/module_history.h"

#include <algorithm>
#include <cmath>

// Does nothing when the selection is full, the index lies outside the current frame's markers, or
// FindSelectedMarker already finds the marker. Otherwise the marker is copied, so the entry keeps
// its values when CollectMarkers refills mFrameMarkers.
void cAppCore::SelectMarker(int index) {
  if (mSelectedCount >= kMaxSelected || index < 0 || index >= mFrameMarkerCount) return;
  if (FindSelectedMarker(index)) return;
  mSelected[mSelectedCount++] = mFrameMarkers[index];
}

int cAppCore::DeselectMarker(int index) {
  if (index < 0 || index >= mFrameMarkerCount) return mSelectedCount;
  for (int i = 0; i < mSelectedCount; ++i) {
    if (mSelected[i].label == mFrameMarkers[index].label) {
      // The last entry fills the hole, so selection order is not kept: removing entry 0 of 3 moves
      // entry 2 to the front and leaves a count of 2.
      mSelected[i] = mSelected[--mSelectedCount];
      break;
    }
  }
  return mSelectedCount;
}

void cAppCore::SelectPickedMarkers() {
  bool shift = false;
  bool ctrl = false;
  Drawing().ModifierKeys(shift, ctrl);
  // Without a modifier the count starts at 0 and the hits overwrite the old selection; with shift
  // or ctrl they add to it. The member count changes only after the loop.
  int n = shift || ctrl ? mSelectedCount : 0;
  const int hits = std::min(mPickHitCount, kMaxPickHits);
  for (int h = 0; h < hits; ++h) {
    if (n >= kMaxSelected) continue;
    const int index = mPickNames[h];
    if (index < 0 || index >= mFrameMarkerCount) continue;
    const ::Marker& m = mFrameMarkers[index];
    bool found = false;
    // A label below 1 identifies no marker, so such a hit is not compared with the entries and is
    // simply appended.
    if (m.label >= 1) {
      for (int i = 0; i < n; ++i) {
        if (mSelected[i].label != m.label) continue;
        found = true;
        // Ctrl toggles: hitting label 5 in a selection of 5, 7, 9 leaves 9, 7. With shift alone, a
        // marker already selected stays as it is.
        if (ctrl) mSelected[i] = mSelected[--n];
        break;
      }
    }
    if (!found) mSelected[n++] = m;
  }
  mSelectedCount = n;
  if (mDisplaySettings.selectedHistoryOnly) {
    if (auto* history = dynamic_cast<cModuleHistory*>(ModuleByID(cModuleHistory::kID))) history->ClearTrails();
  }
}

void cAppCore::ClearSelection() { mSelectedCount = 0; }

void cAppCore::StorePickHits(const uint32_t* buffer, int bufferWords, int hitCount) {
  // A negative count: the selection overflowed the buffer, which still holds the records
  // that fitted; those are the hits (a rectangle over many markers selects what fitted).
  if (hitCount < 0) {
    // Recounts the whole records. With 10 words and one-name records of 4 words, those at 0 and 4
    // count, and the walk ends at 8 because a fourth word would lie past the end.
    hitCount = 0;
    for (int offset = 0; buffer && offset + 3 < bufferWords; ++hitCount) {
      // The cap is applied while the value is unsigned; a huge word converted directly to int
      // could turn negative and send the walk backwards.
      const int names = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(buffer[offset], 1), 256));
      if (offset + 3 + names > bufferWords) break;
      offset += 3 + names;
    }
  }
  // The count is stored unclamped and can exceed the names kept below, so SelectPickedMarkers
  // limits it to kMaxPickHits before indexing.
  mPickHitCount = hitCount;
  std::fill(std::begin(mPickNames), std::end(mPickNames), 0);
  // Each record: name count, two depths, names. The buffer's end bounds the walk, since
  // an overflowed selection reports more hits than it holds.
  int offset = 0;
  const int kept = std::min(std::max(hitCount, 0), kMaxPickHits);
  for (int i = 0; i < kept; ++i) {
    if (!buffer || offset + 3 >= bufferWords) break;
    const uint32_t names = buffer[offset];
    // Only the first name of a record is kept; the step below passes over the rest.
    mPickNames[i] = static_cast<int32_t>(buffer[offset + 3]);
    offset += 3 + static_cast<int>(std::max<uint32_t>(names, 1));
  }
}

void cAppCore::BeginPick(int viewWidth, int viewHeight, int x0, int y0, int x1, int y1) {
  std::fill(std::begin(mPickBuffer), std::end(mPickBuffer), 0u);
  // A rectangle may be dragged in either direction, so its corners are put in ascending order
  // first.
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // Both matrices are passed or neither: null stands for a scene view whose matrices have not been
  // set.
  const bool set = mSceneView.matricesSet;
  Drawing().BeginSelection(viewWidth, viewHeight, x0, y0, x1, y1, set ? mSceneView.projection : nullptr,
                           set ? mSceneView.modelView : nullptr, mPickBuffer, kMaxPickNames);
}

// EndSelection is an argument, so it has finished before StorePickHits starts to walk the buffer
// given out by BeginPick.
void cAppCore::EndPick() { StorePickHits(mPickBuffer, kMaxPickNames, Drawing().EndSelection()); }

void cAppCore::StoreViewMatrices() { Drawing().StoreViewMatrices(); }

// --- poses ---

void cAppCore::QuaternionToEuler(float x, float y, float z, float w, float& heading, float& attitude, float& bank) {
  constexpr double kDegrees = 57.29578;
  // This is half the sine of the attitude, so it reaches 0.5 or -0.5 when the attitude is straight
  // up or down.
  const double t = static_cast<double>(x) * y + static_cast<double>(z) * w;
  double h, a, b;
  // Beyond about 86.4 degrees of attitude, heading and bank turn about nearly the same axis and
  // cannot be told apart. Bank is set to 0 and heading takes the whole turn. The limits also keep
  // the asin argument below within -0.998 to 0.998.
  if (t > 0.499) {
    h = 2.0 * std::atan2(x, w);
    a = M_PI / 2.0;
    b = 0.0;
  } else if (t < -0.499) {
    h = -2.0 * std::atan2(x, w);
    a = -M_PI / 2.0;
    b = 0.0;
  } else {
    const double xx = static_cast<double>(x) * x, yy = static_cast<double>(y) * y, zz = static_cast<double>(z) * z;
    h = std::atan2(2.0 * y * w - 2.0 * x * z, 1.0 - 2.0 * yy - 2.0 * zz);
    a = std::asin(2.0 * t);
    b = std::atan2(2.0 * x * w - 2.0 * y * z, 1.0 - 2.0 * xx - 2.0 * zz);
  }
  heading = static_cast<float>(h * kDegrees);
  attitude = static_cast<float>(a * kDegrees);
  bank = static_cast<float>(b * kDegrees);
}

void cAppCore::EulerToQuaternion(float heading, float attitude, float bank, float& qx, float& qy, float& qz,
                                 float& qw) {
  constexpr double kDegrees = 57.29578;
  const double h = heading / kDegrees, a = attitude / kDegrees, b = bank / kDegrees;
  const double c1 = std::cos(h / 2), s1 = std::sin(h / 2);
  const double c2 = std::cos(a / 2), s2 = std::sin(a / 2);
  const double c3 = std::cos(b / 2), s3 = std::sin(b / 2);
  // The inverse of QuaternionToEuler, with the same angle order and degree factor. Heading 90 with
  // the rest 0 gives qw = qy = 0.7071 and qx = qz = 0, which converts back to atan2(1, 0), or 90
  // degrees.
  qw = static_cast<float>(c1 * c2 * c3 - s1 * s2 * s3);
  qx = static_cast<float>(c1 * c2 * s3 + s1 * s2 * c3);
  qy = static_cast<float>(s1 * c2 * c3 + c1 * s2 * s3);
  qz = static_cast<float>(c1 * s2 * c3 - s1 * c2 * s3);
}

int cAppCore::ReadPointList(cPointList& list, FILE* file) { return ReadPointListFile(list, file); }

int cAppCore::WritePointList(const cPointList& list, FILE* file) { return WritePointListFile(list, file); }
