#pragma once

#include <memory>

class GLFont;
class Surface;
class cClubIdentification;
class cClubTracker;
struct SwingSample;

// The club tracker's OpenGL drawing: the strike results over a picture of a club face
// (2D overlay, pixels, origin top left) and the club, ball, strike window, trail and
// extracted swing in the 3D scene (metres). Needs the view's context current; owns the
// face picture's surface, made on the first overlay draw after an impact.
class cClubTrackerDrawing {
 public:
  static constexpr int kFaceWidth = 256;
  static constexpr int kFaceHeight = 149;

  cClubTrackerDrawing();
  ~cClubTrackerDrawing();

  // Nothing at all unless an impact is captured. A null font draws no text.
  void DrawResults(const cClubTracker& tracker, const GLFont* font);
  // Nothing unless the tracker holds a usable club definition.
  void Draw3D(const cClubTracker& tracker);
  static void DrawClub(const cClubTracker& tracker, const SwingSample& sample, float r, float g, float b);
  static void DrawClubFace(const SwingSample& sample);
  // The jigs as last solved and the identified club's points.
  static void DrawIdentification(const cClubIdentification& identification);

  // The face picture, 256 x 149 grey values row by row, hosel at the upper right.
  static const unsigned char* FacePicture();

  // The animation shared by every club tracker of the process.
  static float AnimationPhase();
  static int AnimationStep();
  static void ResetAnimation();

 private:
  std::unique_ptr<Surface> mFace;
};
