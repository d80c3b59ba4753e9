// The ball tracker's drawing over a camera's 2D view: what that camera's finder did on
// its latest search, in the image's pixel coordinates set up by the view.
#include "camera/core/camera.h"
#include "modules/ball/tracker/ball_tracker_module.h"
#include "render/context/gl.h"
#include "render/fonts/gl_font.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTextFlags = TextYDown;
constexpr float kTextHeight = 4.0f;  // image pixels

const char* RejectionWord(int code) {
  static const char* const kWords[] = {"Large",  "Small",   "Tall", "Wide",  "Aspect",  "Merged",
                                       "Marker %d", "CRadius", "CRMS", "CMinPts", "CSpread"};
  // The word is also used as a format string: only "Marker %d" consumes the number the caller
  // passes, the others ignore it. A code outside 0 to 10 gets a cross without a word.
  return code >= 0 && code <= 10 ? kWords[code] : nullptr;
}

void Line(double x0, double y0, double x1, double y1) {
  glBegin(GL_LINES);
  glVertex3d(x0, y0, 0.0);
  glVertex3d(x1, y1, 0.0);
  glEnd();
}

void Points(const cv::Point2d* points, int count, int left, int top, double* maxX = nullptr,
            double* maxY = nullptr) {
  glBegin(GL_POINTS);
  for (int i = 0; i < count; ++i) {
    // Contour points are relative to the search window, so left and top move them into the image;
    // the 0.5 puts them on pixel centres.
    const double x = left + points[i].x + 0.5;
    const double y = top + points[i].y + 0.5;
    glVertex3d(x, y, 0.0);
    // The maxima only grow from the caller's values, so the caller has to initialise them.
    if (maxX && x > *maxX) *maxX = x;
    if (maxY && y > *maxY) *maxY = y;
  }
  glEnd();
}

}  // namespace

void cModuleBallTracker::DrawCameraView(Visorium::Camera* camera, Visorium::Frame*) {
  if (mRunComplete || !camera) return;
  BallFinder* finder = ExistingFinder(camera->Serial());
  if (!finder || !finder->mEnabled) return;
  const GLFont* font = OverlayFont();

  const double sx = finder->mSearchCenterX, sy = finder->mSearchCenterY;
  glColor4f(0.0f, 0.0f, 1.0f, 0.5f);
  Line(sx - 2, sy, sx + 2, sy);
  Line(sx, sy - 2, sx, sy + 2);

  // Counts are held to the array sizes here and below, so the loops stay inside the fixed arrays.
  const int rejections = std::clamp(finder->mRejectionCount, 0, BallFinder::kMaxRejections);
  for (int i = 0; i < rejections; ++i) {
    const RejectedCandidate& r = finder->mRejections[i];
    glColor3f(1.0f, 0.0f, 0.0f);
    glLineWidth(2.0f);
    Line(r.x - 3, r.y - 3, r.x + 3, r.y + 3);
    Line(r.x - 3, r.y + 3, r.x + 3, r.y - 3);
    glLineWidth(1.0f);
    if (const char* word = RejectionWord(r.code); word && font)
      font->Printf(static_cast<float>(r.x + 3), static_cast<float>(r.y + 3), kTextFlags, kTextHeight, word, i);
  }

  const int left = finder->mROILeft, top = finder->mROITop;
  const int candidates = std::clamp(finder->mCandidateCount, 0, BallFinder::kMaxCandidates);
  for (int j = 0; j < candidates; ++j) {
    const CircleCandidate& c = finder->mCandidates[j];
    glColor3f(0.8f, 0.8f, 1.0f);
    glPointSize(2.0f);
    // The largest x and y put the label at the contour's lower right, as y runs downwards.
    double maxX = 0.0, maxY = 0.0;
    Points(c.points.data(), std::clamp(c.pointCount, 0, CircleCandidate::kMaxPoints), left, top, &maxX, &maxY);
    glColor3f(1.0f, 1.0f, 1.0f);
    if (font) font->Printf(static_cast<float>(maxX - 1), static_cast<float>(maxY - 1), kTextFlags, kTextHeight,
                           "Contour %d", j);
  }

  const int results = std::clamp(finder->mResultCount, 0, BallFinder::kMaxResults);
  for (int k = 0; k < results; ++k) {
    const CircleResult& result = finder->mResults[k];
    const int index = finder->mResultCandidate[k];
    // Without a valid candidate only the points are left out; the cross and circle are still
    // drawn.
    if (index >= 0 && index < BallFinder::kMaxCandidates) {
      const CircleCandidate& c = finder->mCandidates[index];
      glColor3f(1.0f, 0.0f, 0.0f);
      glPointSize(2.0f);
      Points(c.points.data(), std::clamp(c.pointCount, 0, CircleCandidate::kMaxPoints), left, top);
      glColor3f(0.0f, 1.0f, 0.0f);
      // Inliers are drawn in green over the red contour, so the points that stay red are those the
      // fit did not use.
      Points(c.inliers.data(), std::clamp(c.inlierCount, 0, CircleCandidate::kMaxPoints), left, top);
    }
    // Unlike the contour points, results are already in full-image pixels, so left and top are not
    // added.
    const double x = result.x + 0.5, y = result.y + 0.5, r = result.radius;
    // The arms reach past the circle: for a radius of 8 they are 18 pixels long each way.
    const double m = 2.0 * r + 2.0;
    glColor3f(1.0f, 1.0f, 0.0f);
    Line(x - m, y, x + m, y);
    Line(x, y - m, x, y + m);
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    glBegin(GL_LINE_LOOP);
    // Steps of 10 degrees; the vertex at l = 36 falls on the first one again.
    for (int l = 0; l <= 36; ++l) {
      const float angle = static_cast<float>(l) * 2.0f * static_cast<float>(M_PI) / 36.0f;
      glVertex3f(static_cast<float>(x + r * std::cos(angle)), static_cast<float>(y + r * std::sin(angle)), 0.0f);
    }
    glEnd();
  }
  glPointSize(1.0f);
}
