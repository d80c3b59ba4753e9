/*
 * Searches the camera images of each frame group for balls and keeps the detections, the results
 * table and the timing. ProcessFrameGroup decides whether a group is searched at all, then hands
 * each frame to SearchCamera, which uses that camera's own finder, copied from the template on
 * first use. A finder's search window is recomputed only when marked stale, by a new search point
 * or image size. In mode 1 detections first collect cameras, until MatchDetections settles on a
 * set; only then is history recorded, which StationaryBallPosition reads.
 */
#include "modules/ball/tracker/ball_tracker_module.h"

#include "camera/core/camera.h"
#include "camera/frames/bitmap.h"
#include "camera/frames/frame.h"
#include "camera/util/timer.h"
#include "core/modules/module_interface.h"
#include "modules/ball/tracker/ray_consensus.h"
#include "platform/performance_counter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

std::array<BallTrackerResult, kBallTrackerResultCapacity> BallTrackerResults{};
int BallTrackerResultCount = 0;
double AverageProcessingTime = 0.0;

namespace {

cModuleBallTracker::PaneMaker gPaneMaker = nullptr;
cModuleBallTracker::FontSource gFontSource = nullptr;

// A pixel position as an int; far-off projections are held to a range the finder clamps.
int ToPixel(double value) {
  // Converting NaN, infinity or a value beyond int's range to int is undefined, and clamp does not
  // stop NaN, hence the separate test.
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, -1.0e6, 1.0e6));
}

int WindowWidth(Visorium::Camera* camera) { return static_cast<Visorium::Window*>(camera)->Width(); }
int WindowHeight(Visorium::Camera* camera) { return static_cast<Visorium::Window*>(camera)->Height(); }

bool Contains(const std::vector<int>& serials, int serial) {
  return std::find(serials.begin(), serials.end(), serial) != serials.end();
}

}  // namespace

void cModuleBallTracker::SetPaneMaker(PaneMaker maker) { gPaneMaker = maker; }
void cModuleBallTracker::SetOverlayFontSource(FontSource source) { gFontSource = source; }
const GLFont* cModuleBallTracker::OverlayFont() { return gFontSource ? gFontSource() : nullptr; }

cModuleBallTracker::cModuleBallTracker()
    : mTemplateFinder(std::make_unique<BallFinder>()) {
  // The marker must be in place before the first group is timed: averaging stops at the first slot
  // that holds it.
  mProcessingTimeHistory.fill(kEmptyTime);
  mTemplateFinder->mTag = kTemplateTag;
}

cModuleBallTracker::~cModuleBallTracker() {
  mPane.reset();  // the pane reads the finders: it goes first
  mFinders.clear();
  mTemplateFinder.reset();
  mHistory.clear();
  mSelectedCameras.clear();
}

void* cModuleBallTracker::CreatePane(void* parent) {
  // The pane is made once; later calls return the same window and ignore parent. While no maker is
  // set the result is null, and a later call tries again.
  if (!mPane && gPaneMaker) mPane.reset(gPaneMaker(*this, parent));
  return mPane ? mPane->Window() : nullptr;
}

BallFinder* cModuleBallTracker::ExistingFinder(int serial) {
  // The template lives outside mFinders, so loops over that list, such as those in StartTracking
  // and SetSearchPoint, do not touch it.
  if (serial == kTemplateTag) return mTemplateFinder.get();
  for (const std::unique_ptr<BallFinder>& finder : mFinders)
    if (finder->mTag == serial) return finder.get();
  return nullptr;
}

BallFinder* cModuleBallTracker::FinderForCamera(int serial, bool create) {
  if (BallFinder* finder = ExistingFinder(serial)) return finder;
  if (!create) return nullptr;
  // The copy takes the template's settings as they are now; this module does not pass later
  // template changes on to finders that already exist. The list holds pointers, so a finder stays
  // at its address when the list grows.
  mFinders.push_back(std::make_unique<BallFinder>(*mTemplateFinder));
  BallFinder* finder = mFinders.back().get();
  // Replaces the copied template tag before the pane refreshes its list; lookups by serial depend
  // on it.
  finder->mTag = serial;
  if (mPane) mPane->RefreshCameraList();
  return finder;
}

bool cModuleBallTracker::StartTracking(int frames) {
  // With frames 60 and 5 warm-up groups the end is 65: groups 1 to 5 are skipped, 6 to 64 are
  // searched and 65 completes the run. The counter then stays at 65, which is what stops further
  // searching, as mRunArmed remains set.
  mRunEndFrame = frames + mWarmUpFrames;
  mRunComplete = false;
  mRunArmed = true;
  mFrameCounter = 0;
  for (const std::unique_ptr<BallFinder>& finder : mFinders) {
    finder->mNoiseReducerSeeded = false;
    finder->mResultCount = 0;
  }
  // Old detections would otherwise count towards the new run's majority in StationaryBallPosition.
  // The camera selection is kept; RestartCameraSelection clears that.
  mHistory.clear();
  mProcessingTimeHistory.fill(kEmptyTime);
  mProcessingTimeIndex = 0;
  return true;
}

void cModuleBallTracker::SetSearchPoint(float x, float y, float z) {
  const double point[3] = {x, y, z};
  // Floats widen to double exactly, so setting the same point again compares equal and does not
  // force the windows to be recomputed.
  if (point[0] == mSearchPoint[0] && point[1] == mSearchPoint[1] && point[2] == mSearchPoint[2]) return;
  for (int k = 0; k < 3; ++k) mSearchPoint[k] = point[k];
  for (const std::unique_ptr<BallFinder>& finder : mFinders) finder->mSearchWindowStale = true;
}

void cModuleBallTracker::RestartCameraSelection(bool collect) {
  mCollectingCameras = collect;
  // With collect false the list stays empty, and mode 1 then skips every camera.
  mSelectedCameras.clear();
}

void cModuleBallTracker::ProcessFrameGroup(double, int, int frameCount, Visorium::Frame** frames) {
  // Cleared before any return below, so the table is empty during warm-up and after a run instead
  // of showing an older group.
  BallTrackerResultCount = 0;
  if ((mRunArmed && mFrameCounter < mRunEndFrame) || mRawTracking) {
    Visorium::cTimer timer;
    if (mFrameCounter < INT_MAX) ++mFrameCounter;  // raw tracking runs without end
    // Raw tracking goes through the warm-up too. This return and the one below also skip the pane
    // update.
    if (mFrameCounter <= mWarmUpFrames) return;
    if (mFrameCounter >= mRunEndFrame && !mRawTracking) {
      mRunComplete = true;
      return;
    }
    for (int i = 0; frames && i < frameCount; ++i)
      if (frames[i]) SearchCamera(frames[i]);
    // Has to follow the loop, so that the cameras of this group have been searched before their
    // detections are compared.
    if (mMode == 1 && mCollectingCameras) MatchDetections();

    mProcessingTime = timer.Elapsed();
    mProcessingTimeHistory[mProcessingTimeIndex] = mProcessingTime * 1000.0;
    mProcessingTimeIndex = (mProcessingTimeIndex + 1) % kHistoryFrames;
    double sum = 0.0;
    int filled = 0;
    // Slots fill from 0 upwards after a reset, so the first empty one ends the used part. After
    // three groups of 2, 4 and 6 ms the average is 12 / 3 = 4 ms; once the ring is full it covers
    // all 100 slots.
    for (; filled < kHistoryFrames && mProcessingTimeHistory[filled] != kEmptyTime; ++filled)
      sum += mProcessingTimeHistory[filled];
    AverageProcessingTime = filled ? sum / filled : 0.0;
  }
  if (mPane && mPane->WindowVisible()) mPane->ShowResults();
}

void cModuleBallTracker::SearchCamera(Visorium::Frame* frame) {
  const int type = frame->FrameType();
  Visorium::Camera* camera = frame->Camera();
  if ((type != Visorium::Frame::kTypeGrayscale && type != Visorium::Frame::kTypeMJPEG) || !camera) return;
  const int serial = camera->Serial();
  const bool collecting = mMode == 1 && mCollectingCameras;
  if (mMode == 1 && !mCollectingCameras && !Contains(mSelectedCameras, serial)) return;
  uint8_t* image = frame->ImageData();
  const int imageSize = frame->ImageSize();
  if (!image || imageSize <= 0) return;
  // Created only after the checks above, so a camera that is not selected or has no image data
  // gets no finder.
  BallFinder* finder = FinderForCamera(serial, true);
  if (!finder->mEnabled) return;
  // Written on each search, so another threshold set for such a camera does not last.
  if (camera->Revision() == 11) finder->mRansacConsensusThreshold = static_cast<double>(0.6f);

  const int width = WindowWidth(camera);
  const int height = WindowHeight(camera);
  // Each camera's own image size: cameras of different sizes must not mark each other stale.
  int& lastImageSize = mLastImageSizes[serial];
  // A new camera's entry starts at 0 and imageSize is above 0 here, so its first image always
  // leads to a computed window.
  if (imageSize != lastImageSize) {
    finder->mSearchWindowStale = true;
    lastImageSize = imageSize;
  }
  if (finder->mSearchWindowStale) {
    ComputeSearchWindow(*finder, frame, width, height);
    // Cleared even if the projection failed: the default window then stays until something marks
    // it stale again.
    finder->mSearchWindowStale = false;
  }
  CircleResult* circles = nullptr;
  const int n = finder->FindCircles(image, width, height, 8, imageSize, &circles);

  if (collecting) {
    // While collecting, a camera is listed once however often it sees a circle, and nothing goes
    // into the history.
    if (n >= 1 && !Contains(mSelectedCameras, serial)) mSelectedCameras.push_back(serial);
  } else if (mMode == 3) {
    // Each circle becomes an object of area 1 at its truncated centre, as far as the
    // frame has room.
    const int first = frame->ObjectCount();
    // Requires n to be at least 0, as clamp needs ordered bounds. With 5 circles and room for 3, 3
    // are added; a full frame takes none.
    const int added = std::clamp(Visorium::Frame::kMaxObjects - first, 0, n);
    for (int k = 0; k < added; ++k) {
      // Position sums are weighted by 255 to match the total: x = 120.7 becomes 120 * 255 = 30600,
      // and 30600 / 255 gives 120 back.
      frame->Object(first + k)->SetWeightedSums(static_cast<int>(circles[k].x) * 255,
                                                static_cast<int>(circles[k].y) * 255, 255);
    }
    frame->SetObjectCount(first + added);
  } else {
    // Each circle takes an entry, so several circles per group fill the 200 places sooner.
    BallDetectionHistory& history = mHistory[serial];
    for (int k = 0; k < n && history.count < BallDetectionHistory::kCapacity; ++k) {
      history.x[history.count] = circles[k].x;
      history.y[history.count] = circles[k].y;
      ++history.count;
    }
  }

  // Results and candidates are numbered separately; mResultCandidate links them. A result without
  // a valid candidate reports an RMS of 0.
  auto rmsOf = [&](int k) {
    const int candidate = finder->mResultCandidate[k];
    return candidate >= 0 && candidate < BallFinder::kMaxCandidates ? finder->mCandidates[candidate].rms : 0.0;
  };
  if (mReportResults) {
    for (int k = 0; k < n && BallTrackerResultCount < kBallTrackerResultCapacity; ++k) {
      BallTrackerResults[BallTrackerResultCount++] = {static_cast<double>(serial), circles[k].x, circles[k].y,
                                                      circles[k].radius, rmsOf(k)};
    }
  }
  // The text goes into the camera's own image, rows laid out as the finder reads them,
  // and only where the buffer holds every row.
  const int paddedRow = (width + 3) & ~3;
  // Rows are padded to multiples of 4 if the buffer is large enough. A 642 x 480 image needs 644 *
  // 480 = 309120 bytes that way; with only 308160 the rows are taken as 642 wide. The 64-bit
  // product avoids overflow.
  const int stride = static_cast<int64_t>(paddedRow) * height <= imageSize ? paddedRow : width;
  if (mAnnotateImages && width > 0 && height > 0 && static_cast<int64_t>(stride) * height <= imageSize) {
    // Drawn after FindCircles, so the text cannot disturb this search.
    Visorium::Bitmap bitmap(width, height, stride, 8, image);
    char text[256];
    const int left = finder->mROILeft;
    const int below = finder->mROITop + finder->mROIHeight;
    std::snprintf(text, sizeof text, "Circles Found : %d", n);
    bitmap.DrawSmallText(left, below + 5, text, 0xFFFFFF);
    for (int i = 0; i < n; ++i) {
      std::snprintf(text, sizeof text, "Circle %d [ Center=(%3.2lf,%3.2lf), Radius=%3.2lf, RMS=%3.2lf ]", i,
                    circles[i].x, circles[i].y, circles[i].radius, rmsOf(i));
      bitmap.DrawSmallText(left, below + 15 + 10 * i, text, 0xFFFFFF);
    }
  }
}

void cModuleBallTracker::ComputeSearchWindow(BallFinder& finder, Visorium::Frame* frame, int width, int height) {
  double centre[2];
  if (!ProjectPoint(frame, mSearchPoint, centre)) {
    finder.mSearchCenterX = width / 2;
    finder.mSearchCenterY = height / 2;
    finder.mROILeft = width / 2 - width / 4;
    finder.mROITop = height / 2 - height / 4;
    finder.mROIWidth = width / 4;
    finder.mROIHeight = height / 4;
    return;
  }
  finder.mSearchCenterX = centre[0];
  finder.mSearchCenterY = centre[1];
  float ex = 0.0f, ey = 0.0f;
  const double r = mSearchRadius;
  const double f = static_cast<double>(static_cast<float>(std::cos(M_PI / 4.0)) * mSearchRadius);
  const double* p = mSearchPoint;
  // Eight points on a circle around the search point at constant y: four along x and z, four on
  // the diagonals. There the offset is r * cos 45, so a radius of 0.5 gives 0.354 on both axes.
  const double around[8][3] = {
      {p[0] + r, p[1], p[2]}, {p[0] - r, p[1], p[2]}, {p[0], p[1], p[2] + r}, {p[0], p[1], p[2] - r},
      {p[0] + f, p[1], p[2] + f}, {p[0] - f, p[1], p[2] - f}, {p[0] + f, p[1], p[2] - f}, {p[0] - f, p[1], p[2] + f},
  };
  for (const double* point : around) {
    double at[2];
    // A point of the circle that does not project leaves the extents as they are.
    if (!ProjectPoint(frame, point, at)) continue;
    // Keeps the largest distance from the projected centre on each axis, so the window is
    // symmetric about it. An extent of 30.4 around x = 320 gives a width of 60 (60.8 truncated)
    // and a left edge of 290.
    ex = std::max(ex, static_cast<float>(std::fabs(at[0] - centre[0])));
    ey = std::max(ey, static_cast<float>(std::fabs(at[1] - centre[1])));
  }
  const int sx = ToPixel(2.0f * ex);
  const int sy = ToPixel(2.0f * ey);
  finder.mROILeft = ToPixel(centre[0] - (sx / 2));
  finder.mROITop = ToPixel(centre[1] - (sy / 2));
  finder.mROIWidth = sx;
  finder.mROIHeight = sy;
}

bool cModuleBallTracker::ProjectPoint(Visorium::Frame* frame, const double point[3], double out[2]) {
  const float p[3] = {static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2])};
  Visorium::Camera* camera = frame ? frame->Camera() : nullptr;
  if (!camera) return false;
  Visorium::LensDistortion lens;
  double position[3], r[9];
  if (!cModuleInterface::Instance()->GetCameraCalibration(camera, lens, position, r)) return false;
  if (position[2] == 0.0) return false;  // an uncalibrated camera
  const double d[3] = {p[0] - position[0], p[1] - position[1], p[2] - position[2]};
  double c[3];
  // Uses r by columns, its transpose, to turn the world offset into camera axes; MatchDetections
  // uses the rows for the opposite direction. Only ratios of c are used below, so the minus sign
  // cancels.
  for (int k = 0; k < 3; ++k) c[k] = -(r[0 + k] * d[0] + r[3 + k] * d[1] + r[6 + k] * d[2]);
  const double w = WindowWidth(camera);
  const double h = WindowHeight(camera);
  const double hp = camera->PhysicalHeight();
  // A point in the camera's focal plane, or a camera without imager or focal length,
  // has no finite projection.
  if (c[2] == 0.0 || hp <= 0.0 || w <= 0.0 || h <= 0.0 || lens.fy == 0.0) return false;
  // Tangent of half the vertical view angle. Both axes scale by it, so fx plays no part. With hp
  // and h 480, w 640, fy 800 and cx 320, t is 0.3, and c[0] / c[2] = 0.1 gives (0.1 / 0.4 + 1) *
  // 320 = 400.
  const double t = hp / (2.0 * std::fabs(lens.fy));
  const double u = ((c[0] / c[2]) / ((w / h) * t) + 1.0) * 0.5 * w + (lens.cx - w * 0.5);
  const double v = ((c[1] / c[2]) / t + 1.0) * 0.5 * h + (lens.cy - h * 0.5);
  if (!std::isfinite(u) || !std::isfinite(v)) return false;
  out[0] = static_cast<float>(u);
  out[1] = static_cast<float>(v);
  return true;
}

bool cModuleBallTracker::StationaryBallPosition(int serial, float& x, float& y) {
  // Every false return leaves both outputs at 0.
  x = y = 0.0f;
  const BallDetectionHistory& history = mHistory[serial];
  if (history.count == 0) return false;
  struct Cluster {
    double cx, cy;
    std::vector<int> members;
  };
  std::vector<Cluster> clusters;
  const double keep = static_cast<double>(0.9f);
  const double take = static_cast<double>(0.1f);
  for (int i = 0; i < history.count; ++i) {
    const double xi = history.x[i], yi = history.y[i];
    Cluster* joined = nullptr;
    // The first cluster within 2 pixels takes the detection, even if a later one is nearer, so
    // detection order matters.
    for (Cluster& cluster : clusters) {
      if (std::hypot(xi - cluster.cx, yi - cluster.cy) < 2.0) {
        joined = &cluster;
        break;
      }
    }
    if (joined) {
      // The centre moves a tenth of the way to each new member: 100 and a detection at 101 give
      // 100.1. It follows slow drift and only decides membership; the position returned is the
      // plain mean of the members.
      joined->cx = take * xi + keep * joined->cx;
      joined->cy = take * yi + keep * joined->cy;
      joined->members.push_back(i);
    } else {
      clusters.push_back({xi, yi, {i}});
    }
  }
  // The difference is the frames value given to StartTracking. For 60 or 61 this is 30, so a
  // cluster needs at least 31 detections.
  const int needed = (mRunEndFrame - mWarmUpFrames) / 2;
  const Cluster* stable = nullptr;
  for (const Cluster& cluster : clusters) {
    if (static_cast<int>(cluster.members.size()) <= needed) continue;
    if (stable) return false;  // two places: no single ball
    stable = &cluster;
  }
  if (!stable) return false;
  double sx = 0.0, sy = 0.0;
  for (int i : stable->members) sx += history.x[i], sy += history.y[i];
  x = static_cast<float>(sx / stable->members.size());
  y = static_cast<float>(sy / stable->members.size());
  return true;
}

void cModuleBallTracker::MatchDetections() {
  // With fewer than three cameras the selection is left alone and collecting goes on with the next
  // group.
  if (mSelectedCameras.size() < 3) return;
  std::vector<CameraRay> rays;
  cModuleInterface* engine = cModuleInterface::Instance();
  for (int serial : mSelectedCameras) {
    Visorium::Camera* camera = engine->CameraBySerial(serial);
    if (!camera) continue;
    BallFinder* finder = ExistingFinder(camera->Serial());
    if (!finder) continue;
    Visorium::LensDistortion lens;
    double position[3], r[9];
    // A camera whose calibration cannot be read has no defined line: it is left out.
    if (!engine->GetCameraCalibration(camera, lens, position, r)) continue;
    const float cx = static_cast<float>(lens.cx), cy = static_cast<float>(lens.cy);
    const float fx = static_cast<float>(std::fabs(lens.fx)), fy = static_cast<float>(std::fabs(lens.fy));
    float u = static_cast<float>(finder->mResults[0].x);
    float v = static_cast<float>(finder->mResults[0].y);
    lens.enabled = true;
    lens.Distort(u, v);
    // Pixel offset from the principal point in focal lengths, the sideways slope of the ray at
    // depth 1. A zero focal length gives a non-finite value and the camera is left out.
    const float xn = (u - cx) / fx;
    const float yn = (v - cy) / fy;
    if (!std::isfinite(xn) || !std::isfinite(yn)) continue;
    const float d[3] = {static_cast<float>(r[0] * xn + r[1] * yn + r[2]),
                        static_cast<float>(r[3] * xn + r[4] * yn + r[5]),
                        static_cast<float>(r[6] * xn + r[7] * yn + r[8])};
    CameraRay ray;
    for (int k = 0; k < 3; ++k) {
      ray.Origin[k] = static_cast<float>(position[k]);
      // A second point on the line, one unit of camera depth away; d is not normalised. With r the
      // identity, xn = 0.1 and yn = 0 it is the origin plus (0.1, 0, 1).
      ray.Through[k] = ray.Origin[k] + d[k];
    }
    ray.Serial = camera->Serial();
    rays.push_back(std::move(ray));
  }
  std::vector<int> chosen = SelectByRayConsensus(rays);
  // No agreement changes nothing, so the next group tries again. Otherwise only the chosen cameras
  // are searched from now on, and their detections start to enter the history.
  if (chosen.empty()) return;
  mSelectedCameras = std::move(chosen);
  mCollectingCameras = false;
}
