// The club tracker's drawing of a generated swing, offscreen: the strike overlay over the
// face picture (absent without an impact, mirrored for a left-handed swing) and the scene
// with the club, the ball, the trails and the extracted swing.
#include "core/modules/module_interface.h"
#include "modules/club/club_identification.h"
#include "modules/club/testing/club_rig.h"
#include "modules/club/ui/club_tracker_drawing.h"
#include "render/context/gl.h"
#include "render/fonts/builtin_fonts.h"
#include "render/fonts/gl_font.h"
#include "render/scene/gl_sphere_renderer.h"
#include "render/tests/render_test_support.h"
#include "tracking/core/sphere_drawing.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace ClubTesting;

// The program draws overlay circles through the engine; here they are drawn directly.
class CircleFacade : public cModuleInterface {
 public:
  void DrawCircle(float x, float y, float radius) override {
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 48; ++i) {
      const double a = 2.0 * M_PI * i / 48;
      glVertex2d(x + radius * std::cos(a), y + radius * std::sin(a));
    }
    glEnd();
  }
};

class ClubDrawing : public RenderTest {
 protected:
  static constexpr int kViewW = 640, kViewH = 300;
  void SetUp() override {
    MakeContext(kViewW, kViewH);
    cModuleInterface::Replace(new CircleFacade);
    const cFontAsset& a = TextFontAsset();
    mFont = std::make_unique<GLFont>(
        GLFont::LoadFromMemory(a.descriptor, a.descriptorLength, a.imageWidth, a.imageHeight, a.coverage));
    SetSphereRenderer(&mSpheres);
    cClubTrackerDrawing::ResetAnimation();
  }
  void TearDown() override {
    SetSphereRenderer(nullptr);
    mDrawing.reset();  // its texture belongs to the context
    mFont.reset();
    cModuleInterface::Replace(nullptr);
  }

  // A whole swing through a tracker; true when the impact was captured.
  bool PlaySwing(cClubTracker& tracker, SwingSetup setup) {
    const SyntheticClub club = MakeClub();
    const SyntheticSwing swing(club, setup);
    ClubTrackerSettings settings = SettingsFor(club, swing);
    settings.strikeWindow = 1;
    settings.animatedClub = 1;
    tracker.SetClubDefinition(settings);
    Play(tracker, swing);
    return tracker.ImpactCaptured();
  }

  void Overlay(const cClubTracker& tracker) {
    PixelView();
    Clear(0, 0, 0);
    mDrawing->DrawResults(tracker, mFont.get());
    glFinish();
    ReadBack();
  }

  cGLSphereRenderer mSpheres;
  std::unique_ptr<GLFont> mFont;
  std::unique_ptr<cClubTrackerDrawing> mDrawing = std::make_unique<cClubTrackerDrawing>();
};

bool Dark(const cOffscreenContext::Rgba& p) { return p.r < 8 && p.g < 8 && p.b < 8; }

TEST_F(ClubDrawing, NoImpactDrawsNoOverlay) {
  cClubTracker tracker;
  Overlay(tracker);
  for (int y = 0; y < kViewH; y += 7)
    for (int x = 0; x < kViewW; x += 7) ASSERT_TRUE(Dark(Probe(x, y))) << x << ", " << y;
}

// The picture fills (20, 20)..(276, 169); the strike marker's cross sits at
// 139 - 2094 x strike x, 106.5 - 2094 x strike y; the texts run down from (296, 18).
TEST_F(ClubDrawing, StrikeOverlayRightAndLeftHanded) {
  for (const bool left : {false, true}) {
    SCOPED_TRACE(left ? "left handed" : "right handed");
    cClubTracker tracker;
    SwingSetup setup;
    setup.leftHanded = left;
    ASSERT_TRUE(PlaySwing(tracker, setup));
    Overlay(tracker);
    Save(left ? "club_overlay_left_handed" : "club_overlay_right_handed");

    const float px = 139.0f - 2094.1532f * tracker.Impact().strikeX;
    const float py = 106.5f - 2094.1532f * tracker.Impact().strikeY;
    EXPECT_PIXEL(static_cast<int>(px + 12), static_cast<int>(py), 255, 255, 0);  // the cross's arm
    EXPECT_FALSE(Dark(Probe(30, 160))) << "the picture is drawn";
    // The hosel is at the picture's upper right, at the left when mirrored.
    const auto hoselSide = Probe(left ? 20 + 256 - 220 : 20 + 220, 20 + 30);
    const auto otherSide = Probe(left ? 20 + 220 : 20 + 256 - 220, 20 + 30);
    EXPECT_GT(hoselSide.r, otherSide.r + 40);
    bool text = false;
    for (int x = 296; x < 420 && !text; ++x)
      for (int y = 18; y < 37 && !text; ++y) text = Probe(x, y).r > 200 && Probe(x, y).b > 200;
    EXPECT_TRUE(text) << "the head speed line";
  }
}

// The scene of the same swing from in front of the golfer and to the side: something is drawn
// near the ball, and the animated club advances its starting sample every 25 draws.
TEST_F(ClubDrawing, SceneOfASwing) {
  cClubTracker tracker;
  ASSERT_TRUE(PlaySwing(tracker, SwingSetup()));
  ASSERT_NE(tracker.ExtractedSwing(), nullptr);
  glViewport(0, 0, kViewW, kViewH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(50.0, static_cast<double>(kViewW) / kViewH, 0.05, 50.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(-5.5, 1.0, 2.5, 0.0, 0.9, 0.0, 0.0, 1.0, 0.0);
  glEnable(GL_DEPTH_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Clear(0.1f, 0.1f, 0.15f);
  for (int i = 0; i < 25; ++i) mDrawing->Draw3D(tracker);
  glFinish();
  ReadBack();
  Save("club_scene_swing");
  EXPECT_EQ(cClubTrackerDrawing::AnimationStep(), 1);
  EXPECT_FLOAT_EQ(cClubTrackerDrawing::AnimationPhase(), 0.0f);
  int drawn = 0;
  for (int y = 0; y < kViewH; y += 3)
    for (int x = 0; x < kViewW; x += 3) {
      const auto p = Probe(x, y);
      if (std::abs(p.r - 26) > 10 || std::abs(p.b - 38) > 10) ++drawn;
    }
  EXPECT_GT(drawn, 200) << "the swing and the club are drawn";
}

// An identified club: the jigs in teal and the club's head points in orange.
TEST_F(ClubDrawing, IdentifiedClub) {
  cClubIdentification identification;
  const std::vector<Marker> selection = MakeClub().Selection(Pose(), true);
  identification.Identify(static_cast<int>(selection.size()), selection.data());
  ASSERT_TRUE(identification.Identified()) << identification.StatusText();
  const Marker p = identification.DisplayPoints()[0];
  glViewport(0, 0, kViewW, kViewH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40.0, static_cast<double>(kViewW) / kViewH, 0.01, 20.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(p.x, p.y + 0.3, p.z + 0.9, p.x, p.y, p.z, 0.0, 1.0, 0.0);
  Clear(0, 0, 0);
  glLineWidth(2.0f);
  cClubTrackerDrawing::DrawIdentification(identification);
  glLineWidth(1.0f);
  glFinish();
  ReadBack();
  Save("club_identification");
  int orange = 0, teal = 0;
  for (int y = 0; y < kViewH; ++y)
    for (int x = 0; x < kViewW; ++x) {
      const auto c = Probe(x, y);
      if (c.r > 200 && c.g > 80 && c.g < 130 && c.b < 60) ++orange;
      if (c.r < 20 && c.g > 100 && c.g < 150 && c.b > 100 && c.b < 150) ++teal;
    }
  EXPECT_GT(orange, 20);
  EXPECT_GT(teal, 20);
}

}  // namespace
