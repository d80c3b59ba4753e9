/*
 * Draws the state of a club tracker or an identification with immediate-mode OpenGL, reading it
 * without changing it. DrawResults paints the 2D overlay for a captured impact, while Draw3D
 * layers the extracted swing, recent history, impact directions, strike window, clubs and ball in
 * the scene. DrawClub and DrawClubFace serve Draw3D for live, impact and animated samples alike.
 * The drawing order matters, since several layers switch off depth testing or depth writes and
 * restore them afterwards. The animation phase and step are globals that Draw3D advances, so the
 * animation's pace follows the number of draws, not the clock.
 */
#include "modules/club/ui/club_tracker_drawing.h"

#include "core/modules/module_interface.h"
#include "modules/club/club_geometry.h"
#include "modules/club/club_identification.h"
#include "modules/club/club_tracker.h"
#include "render/context/gl.h"
#include "render/fonts/gl_font.h"
#include "render/surfaces/surface.h"
#include "tracking/core/sphere_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace ClubGeometry;

namespace {

constexpr float kTextHeight = 19.0f;
// Scales a strike offset in metres to overlay pixels: 10 mm becomes about 20.9 pixels.
constexpr float kPixelsPerFaceMetre = 2.0941532f * 1000.0f;
// The point of zero strike offset in overlay pixels. It includes the picture's 20-pixel margin, so
// within the picture it lies at 119, 86.5.
constexpr float kFaceCentreX = 139.0f, kFaceCentreY = 106.5f;

// gPhase runs from 0 towards 1 between two samples; gStep, 0 to 4, selects which samples carry an
// animated club.
float gPhase = 0.0f;
int gStep = 0;

// A driver's face seen from the front: a rounded body, score lines across the hitting
// area and the hosel rising at the upper right. Made once.
std::array<unsigned char, cClubTrackerDrawing::kFaceWidth * cClubTrackerDrawing::kFaceHeight> MakeFace() {
  std::array<unsigned char, cClubTrackerDrawing::kFaceWidth * cClubTrackerDrawing::kFaceHeight> image{};
  const double cx = 128.0, cy = 100.0, rx = 118.0, ry = 44.0;
  for (int y = 0; y < cClubTrackerDrawing::kFaceHeight; ++y)
    for (int x = 0; x < cClubTrackerDrawing::kFaceWidth; ++x) {
      double v = 24.0;
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      // A squared distance scaled by the ellipse's radii: 0 at the centre and 1 on the outline.
      // Along the middle row the grey falls from 150 at the centre to 90 at the edge.
      const double r = dx * dx + dy * dy;
      if (r <= 1.0) {
        v = 150.0 - 60.0 * r - 0.15 * (y - cy);                    // shaded body
        // Darkens each seventh row within the central area, which gives nine lines, from row 70 to
        // row 126.
        if (std::abs(dx) < 0.6 && std::abs(dy) < 0.7 && (y % 7) == 0) v -= 55.0;  // score lines
      } else if (r <= 1.06) {
        v = 200.0;  // rim
      }
      // Tested last, so the hosel covers the body and the rim. The integer division slants its
      // left edge: it starts at x = 222 in row 0 and at x = 207 in row 60.
      if (x > 206 && x < 232 && y < 62 && x - 206 > (62 - y) / 4) v = 120.0 + (x - 206) * 2.0;  // hosel
      image[static_cast<size_t>(y) * cClubTrackerDrawing::kFaceWidth + x] =
          static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
    }
  return image;
}

// Central difference: the distance between the neighbours' head positions over the time between
// them. A null sample, an end of the list or a time step that is not positive gives 0, so callers
// can pass previous and next unchecked.
float SampleSpeed(const SwingSample* x) {
  if (!x || !x->previous || !x->next) return 0.0f;
  const double dt = x->next->time - x->previous->time;
  if (!(dt > 0.0)) return 0.0f;
  return static_cast<float>(x->next->HeadPosition().Distance(x->previous->HeadPosition()) / dt);
}

// The speed measure of the trails: the previous sample counts twice, divided by 3.
float MeanSpeedAt(const SwingSample& s) {
  // The weights add up to 4, so a steady speed of 30 yields 40. The opacity factors in Draw3D are
  // applied to this raised figure.
  return (2.0f * SampleSpeed(s.previous) + SampleSpeed(&s) + SampleSpeed(s.next)) / 3.0f;
}

// g is not clamped; values above 1 continue past b.
Vec3d Lerp(const Vec3d& a, const Vec3d& b, double g) { return Plus(a, Times(Minus(b, a), g)); }
// On this line and on ShaftLine, g = 0 is the grip and g = 1 the hosel.
Vec3d HeadLine(const SwingSample& s, double g) { return Lerp(s.gripByHead, s.hoselByHead, g); }
Vec3d ShaftLine(const SwingSample& s, double g) { return Lerp(s.gripByShaft, s.hoselByShaft, g); }
// Bends the shaft by blending two straight lines with a quadratic weight. The grip lies on the
// shaft's line and the hosel on the head's; halfway down, the mix is 0.75 shaft and 0.25 head, so
// most of the bend is near the hosel.
Vec3d BentShaft(const SwingSample& s, double g) {
  return Plus(Times(ShaftLine(s, g), 1.0 - g * g), Times(HeadLine(s, g), g * g));
}

void Vertex(const Vec3d& v) { glVertex3d(v.x, v.y, v.z); }
// Opens its own glBegin, so it must not be called between another glBegin and glEnd, whereas
// Vertex is meant for exactly that place.
void Segment(const Vec3d& a, const Vec3d& b) {
  glBegin(GL_LINES);
  Vertex(a);
  Vertex(b);
  glEnd();
}

// Yellow up to the top of the backswing, red up to the impact, green after it. A sample exactly on
// a boundary takes the later colour.
void PhaseColour(const SwingSample& s, const ClubImpact& impact, float out[3]) {
  if (s.time < impact.topOfBackswingTime) {
    out[0] = 1.0f, out[1] = 1.0f, out[2] = 0.3f;
  } else if (s.time < impact.time) {
    out[0] = 1.0f, out[1] = 0.0f, out[2] = 0.0f;
  } else {
    out[0] = 0.0f, out[1] = 1.0f, out[2] = 0.0f;
  }
}

}  // namespace

cClubTrackerDrawing::cClubTrackerDrawing() = default;
// Defined here, where Surface is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
cClubTrackerDrawing::~cClubTrackerDrawing() = default;

const unsigned char* cClubTrackerDrawing::FacePicture() {
  // Built on the first call and kept for the life of the process, so the returned pointer stays
  // valid.
  static const auto face = MakeFace();
  return face.data();
}

float cClubTrackerDrawing::AnimationPhase() { return gPhase; }
int cClubTrackerDrawing::AnimationStep() { return gStep; }
void cClubTrackerDrawing::ResetAnimation() { gPhase = 0.0f, gStep = 0; }

void cClubTrackerDrawing::DrawResults(const cClubTracker& tracker, const GLFont* font) {
  if (!tracker.ImpactCaptured()) return;
  const ClubImpact& impact = tracker.Impact();
  const ClubTrackerSettings& settings = tracker.Settings();

  if (!mFace) {
    mFace = std::make_unique<Surface>(kFaceWidth, kFaceHeight, false);
    mFace->AllocateBuffer();
    uint8_t* pixels = mFace->Data();
    const unsigned char* grey = FacePicture();
    for (int y = 0; y < kFaceHeight; ++y)
      for (int x = 0; x < kFaceWidth; ++x) {
        // Rows are stepped by RowPixels rather than the picture's width, because the surface may
        // be wider than the picture. Four bytes are written to each pixel.
        uint8_t* p = pixels + (static_cast<size_t>(y) * mFace->RowPixels() + x) * mFace->BytesPerPixel();
        p[0] = p[1] = p[2] = grey[y * kFaceWidth + x];
        p[3] = 255;
      }
    // Needed after writing to the buffer directly, so that the surface knows its pixels have
    // changed.
    mFace->SetChanged();
  }
  // The texture coordinates of the picture's far corner, which need not be 1 when the surface is
  // larger than the picture.
  const float u = mFace->TexCoordU(kFaceWidth), v = mFace->TexCoordV(kFaceHeight);
  const bool right = settings.RightHanded();
  // Swapping the left and right edges mirrors the picture for a left-handed player.
  const float x0 = right ? 20.0f : 276.0f, x1 = right ? 276.0f : 20.0f;
  glColor3f(1.0f, 1.0f, 1.0f);
  glEnable(GL_TEXTURE_2D);
  // Keeps the overlay's quad out of the depth buffer.
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, mFace->Texture());
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f), glVertex2f(x0, 20.0f);
  glTexCoord2f(0.0f, v), glVertex2f(x0, 169.0f);
  glTexCoord2f(u, v), glVertex2f(x1, 169.0f);
  glTexCoord2f(u, 0.0f), glVertex2f(x1, 20.0f);
  glEnd();
  glDepthMask(GL_TRUE);
  glDisable(GL_TEXTURE_2D);

  // Both offsets are subtracted: positive strikeX moves the mark left, and positive strikeY moves
  // it up because y grows downwards. A strikeX of 0.01 puts px at about 118.1.
  const float px = kFaceCentreX - kPixelsPerFaceMetre * impact.strikeX;
  const float py = kFaceCentreY - kPixelsPerFaceMetre * impact.strikeY;
  cModuleInterface* facade = cModuleInterface::Instance();
  glColor3f(1.0f, 1.0f, 0.6f);
  facade->DrawCircle(px, py, 20.0f);
  glColor3f(1.0f, 1.0f, 0.0f);
  glBegin(GL_LINES);
  glVertex2f(px - 20.0f, py), glVertex2f(px + 20.0f, py);
  glVertex2f(px, py - 20.0f), glVertex2f(px, py + 20.0f);
  glEnd();
  glColor3f(1.0f, 1.0f, 0.6f);
  facade->DrawCircle(px, py, 4.0f);

  // The picture and the strike mark are already drawn, so only the text is skipped.
  if (!font) return;
  glColor3f(1.0f, 1.0f, 1.0f);
  float y = 18.0f;
  // Prints one value and moves down a row. The column starts 20 pixels right of the picture, so
  // the order of the calls below is the order on screen.
  auto line = [&](const char* format, double value) {
    font->Printf(296.0f, y, TextYDown, kTextHeight, format, value);
    y += 19.0f;
  };
  const double signedDeflection = impact.sample.signedDeflection;
  line("Head Speed: %.1f mph", impact.headSpeed);
  line("Post Head Speed: %.1f mph", impact.postHeadSpeed);
  line("Deflection: %.1f mm", impact.sample.deflection * 1000.0);
  // Here and in the pairs below, the sign selects the wording and the number is printed without
  // it. Zero takes the second wording.
  if (signedDeflection > 0.0)
    line("Club Path Deflection: %.1f mm (leading)", signedDeflection * 1000.0);
  else
    line("Club Path Deflection: %.1f mm (trailing)", signedDeflection * -1000.0);
  line("Grip Speed: %.1f mph", impact.gripSpeed);
  if (impact.clubPathHorizontal > 0.0f)
    line("Club Path: %.1f deg Outside/In", impact.clubPathHorizontal);
  else
    line("Club Path: %.1f deg Inside/Out", -impact.clubPathHorizontal);
  if (impact.clubPathVertical > 0.0f)
    line("Club Path: %.1f deg Up", impact.clubPathVertical);
  else
    line("Club Path: %.1f deg Down", -impact.clubPathVertical);
  if (impact.clubFace > 0.0f)
    line("Club Face: %.1f deg Closed", impact.clubFace);
  else
    line("Club Face: %.1f deg Open", -impact.clubFace);
  if (impact.clubLie > 0.0f)
    line("Club Lie: %.1f deg Upright", impact.clubLie);
  else
    line("Club Lie: %.1f deg Flat", -impact.clubLie);
  line("Club Loft: %.1f deg", impact.clubLoft);
  line("Club Built-in Loft: %.1f deg", impact.builtInLoft);
  // Negated to match the mark: a strike drawn right of the centre reads as positive.
  line("Strike X: %.1f mm", impact.strikeX * -1000.0);
  line("Strike Y: %.1f mm", impact.strikeY * 1000.0);
}

void cClubTrackerDrawing::DrawIdentification(const cClubIdentification& identification) {
  auto point = [](const Marker& m) { glVertex3f(m.x, m.y, m.z); };
  // Jig 0 is drawn as a triangle of three markers, jigs 1 and 2 as a line between two; an
  // untracked jig is left out.
  if (identification.JigTracked(0)) {
    glColor3f(0.0f, 0.5f, 0.5f);
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 3; ++k) point(identification.JigMarker(0, k));
    glEnd();
  }
  for (int jig = 1; jig <= 2; ++jig) {
    if (!identification.JigTracked(jig)) continue;
    if (jig == 1)
      glColor3f(0.0f, 0.3f, 0.3f);
    else
      glColor3f(0.0f, 0.5f, 0.5f);
    glBegin(GL_LINES);
    point(identification.JigMarker(jig, 0));
    point(identification.JigMarker(jig, 1));
    glEnd();
  }
  if (!identification.DisplayIdentified()) return;
  const Marker* p = identification.DisplayPoints();
  glColor3f(0.0f, 1.0f, 1.0f);
  glBegin(GL_LINES);
  point(p[ClubDefinition::kHosel]);
  point(p[ClubDefinition::kGrip]);
  glEnd();
  glColor3f(1.0f, 0.4f, 0.1f);
  glBegin(GL_LINE_LOOP);
  // The first three display points form one triangle and the next three the other, so both loops
  // depend on the order of the points in the array.
  for (int k = 0; k < 3; ++k) point(p[k]);
  glEnd();
  glColor3f(0.4f, 1.0f, 0.1f);
  glBegin(GL_LINE_LOOP);
  for (int k = 3; k < 6; ++k) point(p[k]);
  glEnd();
}

void cClubTrackerDrawing::DrawClubFace(const SwingSample& s) {
  // Corners in strip order for a diamond 110 mm wide and 63.5 mm high in the head's own axes. The
  // last corner repeats the first, which fills the lower left part.
  const Vec3d corners[6] = {LocalToWorld(s.headState, Vec3d(-0.055, 0, 0)), s.HeadPosition(),
                            LocalToWorld(s.headState, Vec3d(0, 0.03175, 0)), LocalToWorld(s.headState, Vec3d(0.055, 0, 0)),
                            LocalToWorld(s.headState, Vec3d(0, -0.03175, 0)),
                            LocalToWorld(s.headState, Vec3d(-0.055, 0, 0))};
  glBegin(GL_TRIANGLE_STRIP);
  for (const Vec3d& c : corners) Vertex(c);
  glEnd();
}

void cClubTrackerDrawing::DrawClub(const cClubTracker& tracker, const SwingSample& s, float r, float g, float b) {
  const double scale = tracker.Settings().deflectionColourScale;
  // Share of the full deflection colour, capped at 1: 30 mm with a scale of 60 gives 0.5. A scale
  // of zero or less gives the full colour and avoids the division.
  const float h = scale > 0.0 ? static_cast<float>(std::min(1.0, s.deflection * 1000.0 / scale)) : 1.0f;
  glBegin(GL_LINE_STRIP);
  // The limit lies half a step above 1, so rounding cannot drop the last point: i runs from 0 to
  // 20.
  for (int i = 0; i * 0.05 <= 1.025; ++i) {
    const float t = static_cast<float>(i * 0.05);
    // Shifts the given colour towards red along the shaft, from none at the grip to the share h at
    // the hosel.
    glColor3f(r + h * t * (1.0f - r), g + h * t * (0.0f - g), b + h * t * (0.0f - b));
    Vertex(BentShaft(s, i * 0.05));
  }
  glEnd();
  glColor3f(r, g, b);
  if (s.headState.tracked) DrawClubFace(s);
  glColor3f(0.4f, 0.5f, 0.7f);
  glBegin(GL_LINE_STRIP);
  // The unbent shaft, drawn beside the bent one so that the deflection can be seen.
  for (int i = 0; i * 0.05 <= 1.025; ++i) Vertex(ShaftLine(s, i * 0.05));
  glEnd();
  glColor3f(r, g, b);
}

void cClubTrackerDrawing::Draw3D(const cClubTracker& tracker) {
  if (!tracker.Tracking()) return;
  const ClubTrackerSettings& settings = tracker.Settings();
  const ClubImpact& impact = tracker.Impact();
  const SwingSampleList* swing = tracker.ExtractedSwing();

  if (settings.showSwing && swing && swing->Count() > 1) {
    glEnable(GL_BLEND);
    glBegin(GL_LINE_STRIP);
    for (const SwingSample* s = swing->First(); s; s = s->next) {
      // Faster parts are more opaque. A measure of 10 gives 0.7, and from 17.5 upwards the line is
      // fully opaque.
      const float alpha = 0.3f + 4.0f * MeanSpeedAt(*s) / 100.0f;
      if (s->time < impact.topOfBackswingTime)
        glColor4f(1.0f, 1.0f, 0.0f, alpha);
      else if (s->time < impact.time)
        glColor4f(1.0f, 0.0f, 0.0f, alpha);
      else
        glColor4f(0.0f, 1.0f, 0.0f, alpha);
      Vertex(s->hoselByHead);
    }
    glEnd();
    glDisable(GL_BLEND);
    glEnable(GL_BLEND);
    for (const SwingSample* s = swing->First(); s; s = s->next) {
      // Moves the shaft's hosel point along the deflection direction, here by the plain amount and
      // below by the signed one, for comparison with the hosel point from the head.
      const Vec3d bent = Plus(s->hoselByShaft, Times(s->direction, s->deflection));
      const Vec3d signedBent = Plus(s->hoselByShaft, Times(s->direction, s->signedDeflection));
      glBegin(GL_LINES);
      glColor3f(1.0f, 1.0f, 1.0f), Vertex(s->hoselByShaft);
      glColor3f(0.0f, 0.0f, 1.0f), Vertex(s->hoselByHead);
      glEnd();
      glColor3f(0.4f, 0.4f, 0.4f), Segment(s->hoselByShaft, bent);
      glColor3f(0.8f, 0.8f, 0.8f), Segment(s->hoselByShaft, signedBent);
      glColor3f(0.6f, 0.6f, 0.6f), Segment(s->hoselByHead, signedBent);
    }
    glDisable(GL_BLEND);
  }

  if (settings.showSwing && swing) {
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    // Without the depth test the ribbon shows through whatever was drawn before it; both depth
    // settings are restored after the loop.
    glDisable(GL_DEPTH_TEST);
    if (swing->Count() >= 2)
      for (const SwingSample* s = swing->First(); s && s->next; s = s->next) {
        const SwingSample* t = s->next;
        float c[3];
        PhaseColour(*s, impact, c);
        // Doubles the opacity of the slower backswing: a measure of 28 gives 0.3 normally and 0.6
        // here. The phase comes from s for both edges, so one piece keeps one hue.
        const float twice = s->time < impact.topOfBackswingTime ? 2.0f : 1.0f;
        const float as = MeanSpeedAt(*s) / 140.0f * 1.5f * twice, at = MeanSpeedAt(*t) / 140.0f * 1.5f * twice;
        glBegin(GL_TRIANGLE_STRIP);
        // Each piece joins two neighbouring samples, from the head down to the shaft position,
        // where the colour drops to 40 percent.
        glColor4f(c[0], c[1], c[2], as), Vertex(s->hoselByHead);
        glColor4f(c[0], c[1], c[2], at), Vertex(t->hoselByHead);
        glColor4f(c[0] * 0.4f, c[1] * 0.4f, c[2] * 0.4f, as), Vertex(s->ShaftPosition());
        glColor4f(c[0] * 0.4f, c[1] * 0.4f, c[2] * 0.4f, at), Vertex(t->ShaftPosition());
        glEnd();
      }
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }

  // Newest first: h[0] is the latest sample.
  const SwingSample* h[24] = {};
  int held = 0;
  // Entries from held onwards stay null, so the loops below must test held before they use h.
  for (const SwingSample* s = tracker.History().Last(); s && held < 24; s = s->previous) h[held++] = s;

  if (held >= 4) {
    glColor3f(1.0f, 0.85f, 0.6f);
    glEnable(GL_BLEND);
    glBegin(GL_LINE_STRIP);
    Vertex(h[0]->HeadPosition());
    if (settings.showClubTrail)
      for (int i = 0; i < 20 && i + 3 < held; ++i) {
        glColor4f(1.0f, 0.85f, 0.6f, 1.0f - i / 20.0f);
        for (int k = 0; k * 0.05f <= 1.01f; ++k) {
          SwingSample x;
          tracker.Interpolate(*h[i], *h[i + 1], *h[i + 2], *h[i + 3], k * 0.05f, x);
          Vertex(x.HeadPosition());
        }
      }
    glEnd();
    glDisable(GL_BLEND);
  }

  if (tracker.ImpactCaptured()) {
    const Vec3d at = impact.sample.HeadPosition();
    // Both lines start at the head and are 0.4 m long, so the angle between path and face normal
    // can be seen directly.
    glColor3f(1.0f, 0.85f, 0.6f), Segment(at, Plus(at, Times(impact.pathDirection, 0.4)));
    glColor3f(1.0f, 0.3f, 0.0f), Segment(at, Plus(at, Times(impact.faceNormal, 0.4)));
  }

  const float bx = settings.ball[0], by = settings.ball[1], bz = settings.ball[2];
  if (settings.strikeWindow) {
    // Half the side of the square, which is centred on the ball in the plane of its z; a valid
    // crossing point gets a cross with 10 mm arms.
    const float w = static_cast<float>(settings.impactRadius);
    glColor3f(0.6f, 0.9f, 0.2f);
    glBegin(GL_LINE_STRIP);
    glVertex3f(bx - w, by + w, bz), glVertex3f(bx + w, by + w, bz), glVertex3f(bx + w, by - w, bz);
    glVertex3f(bx - w, by - w, bz), glVertex3f(bx - w, by + w, bz);
    glEnd();
    const ClubCrossingPoint& c = tracker.CrossingPoint();
    if (c.valid) {
      glBegin(GL_LINES);
      glVertex3f(c.x - 0.01f, c.y, c.z), glVertex3f(c.x + 0.01f, c.y, c.z);
      glVertex3f(c.x, c.y - 0.01f, c.z), glVertex3f(c.x, c.y + 0.01f, c.z);
      glEnd();
    }
  }

  glDisable(GL_BLEND);
  if (held >= 1) DrawClub(tracker, *h[0], 0.3f, 1.0f, 0.3f);
  glColor3f(1.0f, 1.0f, 1.0f);
  DrawSphere(bx, by, bz, static_cast<float>(settings.ballRadius));
  if (tracker.ImpactCaptured()) DrawClub(tracker, impact.sample, 0.0f, 1.0f, 1.0f);

  if (settings.showClubTrail && held >= 2) {
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    float b = 0.2f;
    // Each band spans the bent shafts of two consecutive samples. It starts with the opacity at
    // which the previous band ended, so the fade has no visible steps, and stops after about ten
    // bands.
    for (int i = 0; i + 1 < held; ++i) {
      const float d = b - 0.02f;
      glBegin(GL_TRIANGLE_STRIP);
      for (int k = 0; k * 0.1 <= 1.05; ++k) {
        glColor4f(1.0f, 1.0f, 0.0f, b), Vertex(BentShaft(*h[i], k * 0.1));
        glColor4f(1.0f, 1.0f, 0.0f, d), Vertex(BentShaft(*h[i + 1], k * 0.1));
      }
      glEnd();
      if (!(d > 0.0f)) break;
      b = d;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }

  if (settings.showSwing && settings.animatedClub && swing) {
    gPhase += 0.04f;
    // The phase grows by 0.04 a draw, so a step lasts 25 draws. The limit just under 1 allows for
    // rounding in the repeated addition.
    if (gPhase >= 0.99f) {
      gPhase = 0.0f;
      gStep = (gStep + 1) % 5;
    }
    int index = 0;
    for (const SwingSample* s = swing->First(); s; s = s->next, ++index) {
      // Puts a club on each fifth sample, shifted by gStep: step 2 uses samples 2, 7, 12 and so
      // on. After a phase ends, each club moves on to the next sample.
      if (index < gStep || (index - gStep) % 5 != 0) continue;
      // Interpolation needs three following samples; later samples have even fewer, so the loop
      // can end.
      if (!s->next || !s->next->next || !s->next->next->next) break;
      SwingSample x;
      tracker.Interpolate(*s, *s->next, *s->next->next, *s->next->next->next, gPhase, x);
      // Leaves out the backswing, so clubs are animated only after its top.
      if (x.time > impact.topOfBackswingTime) DrawClub(tracker, x, 0.5f, 0.5f, 0.5f);
    }
  }
}
