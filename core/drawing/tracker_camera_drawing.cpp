// A tracker camera in the 3D scene: its glyph with face, solid body and wire outline,
// the frustum of its field of view, the live image projected from it when the user looks
// through it, its labels, and its marks in the 2D view.
#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "render/context/gl.h"
#include "render/fonts/gl_font.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kW = 0.1f;    // half width of the glyph's face
constexpr float kH = 0.075f;  // half height
constexpr float kD = 0.2f;    // apex behind the face

// Pushes the matrix, turns depth testing on and moves to the camera: its axes as OpenGL
// columns with z mirrored on both sides (F R F), at (p.x, p.y, -p.z).
void EnterPose(const cCameraModel& model) {
  // This matrix stays pushed on return; Draw3D and DrawLabels each pop it as their last step.
  glPushMatrix();
  glEnable(GL_DEPTH_TEST);
  const float* R = model.orientation;
  float m[16] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Flips the entries where exactly one of row and column is z: R[2] (row 0, column 2) changes
      // sign, R[8] (row 2, column 2) keeps it.
      const float sign = (r == 2) != (c == 2) ? -1.0f : 1.0f;
      m[c * 4 + r] = sign * R[r * 3 + c];  // column-major: column c is the camera's axis c
    }
  m[15] = 1.0f;
  glTranslatef(model.position[0], model.position[1], -model.position[2]);
  glMultMatrixf(m);
}

// Both forms draw the same pyramid with opposite winding. The solid faces run clockwise seen from
// outside, the wire ones counterclockwise, so culling front faces for the solid and back faces for
// the wire keeps the side towards the viewer in both cases.
void GlyphTriangles(bool wire) {
  glBegin(GL_TRIANGLES);
  if (!wire) {
    glVertex3f(kW, kH, 0), glVertex3f(-kW, kH, 0), glVertex3f(0, 0, -kD);
    glVertex3f(kW, -kH, 0), glVertex3f(kW, kH, 0), glVertex3f(0, 0, -kD);
    glVertex3f(-kW, -kH, 0), glVertex3f(kW, -kH, 0), glVertex3f(0, 0, -kD);
    glVertex3f(-kW, kH, 0), glVertex3f(-kW, -kH, 0), glVertex3f(0, 0, -kD);
  } else {
    glVertex3f(kW, kH, 0), glVertex3f(0, 0, -kD), glVertex3f(-kW, kH, 0);
    glVertex3f(kW, -kH, 0), glVertex3f(0, 0, -kD), glVertex3f(kW, kH, 0);
    glVertex3f(-kW, -kH, 0), glVertex3f(0, 0, -kD), glVertex3f(kW, -kH, 0);
    glVertex3f(-kW, kH, 0), glVertex3f(0, 0, -kD), glVertex3f(-kW, -kH, 0);
  }
  glEnd();
  glBegin(GL_QUADS);
  if (!wire) {
    glVertex3f(kW, kH, 0), glVertex3f(kW, -kH, 0), glVertex3f(-kW, -kH, 0), glVertex3f(-kW, kH, 0);
  } else {
    glVertex3f(-kW, kH, 0), glVertex3f(-kW, -kH, 0), glVertex3f(kW, -kH, 0), glVertex3f(kW, kH, 0);
  }
  glEnd();
}

struct Ray {
  float x, y, z;
};

// The camera's image as the current texture, drawn in white without depth writes or
// blending; umax, vmax: the image's corner in texture coordinates.
void BindImage(TrackerCamera& camera, float& umax, float& vmax) {
  const uint32_t texture = camera.ImageTexture();
  const cMonoSurface& image = *camera.Surface();
  // The image may fill only part of its texture: 640 pixels in a 1024 wide texture give umax =
  // 0.625. The max guards against dividing by zero.
  umax = static_cast<float>(image.Width()) / static_cast<float>(std::max(1, image.TexWidth()));
  vmax = static_cast<float>(image.Height()) / static_cast<float>(std::max(1, image.TexHeight()));
  glColor4f(1, 1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  // Depth writes stay off on return; each caller turns them on again after drawing the image.
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

void TrackerCamera::Draw3D(float r, float g, float b) {
  cAppCore* core = cAppCore::Existing();
  if (!core || !mCamera) return;
  const cDisplaySettings& display = core->DisplaySettings();
  EnterPose(mModel);
  // The inner matrix scales and shifts the glyph alone. It is popped before the frustum and the
  // projected image, which use the camera's own units.
  glPushMatrix();
  glScalef(0.7f, 0.7f, 0.7f);
  glTranslatef(0, 0, 0.04f);

  const int mode = display.sceneDisplayMode;
  const bool solid = display.solidCamera != 0;
  // Mode 2 puts the live image on the face, mode 0 a black face if the camera is solid, and mode 1
  // the display number, drawn after the body.
  if (mode == 2 && mImageSurface) {
    float umax, vmax;
    BindImage(*this, umax, vmax);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex3f(-kW, kH, 0);
    glTexCoord2f(0, vmax), glVertex3f(-kW, -kH, 0);
    glTexCoord2f(umax, vmax), glVertex3f(kW, -kH, 0);
    glTexCoord2f(umax, 0), glVertex3f(kW, kH, 0);
    glEnd();
    glDepthMask(GL_TRUE);
    glDisable(GL_TEXTURE_2D);
  } else if (mode == 0 && solid) {
    glColor4f(0, 0, 0, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glBegin(GL_QUADS);
    glVertex3f(-kW, kH, 0), glVertex3f(-kW, -kH, 0), glVertex3f(kW, -kH, 0), glVertex3f(kW, kH, 0);
    glEnd();
    glDepthMask(GL_TRUE);
  }
  if (solid) {
    glColor4f(0, 0, 0, 1);
    glDisable(GL_BLEND);
    glCullFace(GL_FRONT);
    glEnable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    // The outline below uses the same vertices and is tested with GL_LESS, so depth written here
    // could hide its lines.
    glDepthMask(GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    GlyphTriangles(false);
    glDepthMask(GL_TRUE);
  }
  if (mode == 1) {
    // The solid body leaves culling on for front faces, which would drop a number facing the
    // viewer.
    glCullFace(GL_BACK);
    glColor4f(1, 1, 1, 1);
    if (mDisplayNumber >= 0) {
      if (GLFont* font = core->TextFont()) {
        glPushMatrix();
        font->Printf(0, -kH, TextAlignCenter, 2 * kH, "%d", mDisplayNumber);
        glPopMatrix();
      }
    }
  }
  glDepthFunc(GL_LESS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glPolygonMode(GL_FRONT, GL_LINE);
  glColor4f(r, g, b, 1);
  GlyphTriangles(true);
  glDisable(GL_CULL_FACE);
  // Polygon mode is global state, so filling is restored before anything else is drawn.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_BLEND);
  glPopMatrix();

  const int width = mCamera->PhysicalWidth(), height = mCamera->PhysicalHeight();
  const float imagerW = static_cast<float>(mCamera->ImagerWidthMM());
  const float imagerH = static_cast<float>(mCamera->ImagerHeightMM());
  // Width and height are divisors below, so both the frustum and the projected image depend on
  // this test.
  const bool geometry = width > 0 && height > 0 && imagerW > 0 && imagerH > 0;
  const cCameraGroupSettings* group = mGroup ? &mGroup->GetSettings() : nullptr;
  // mShowFrustum overrides the two group settings, but the ray lengths and the intensity still
  // come from the group, so a camera without one gets no frustum.
  const bool frustum = (group && group->volumeVisible == 1 && group->cameraFovVisible == 1) || mShowFrustum;
  if (frustum && geometry && group) {
    // Turns the focal length from pixels into the imager's millimetres: 800 pixels at a width of
    // 640 on a 4.8 mm imager give 1.25 * 4.8 = 6 mm.
    const float fmx = static_cast<float>(std::fabs(mModel.focalX / width)) * imagerW;
    const float fmy = static_cast<float>(std::fabs(mModel.focalY / height)) * imagerH;
    if (fmx > 0 && fmy > 0) {
      // Ten steps across call for about ten times the aspect ratio along v: 640 x 480 gives n = 13
      // in integer arithmetic.
      const int n = std::max(1, width * 10 / height);
      const float a = 1.0f / static_cast<float>(n), bstep = 0.1f;
      // Maps u and v, 0 to 1 across the imager, to a unit vector, (0.5, 0.5) giving (0, 0, 1).
      // Points at one distance therefore lie on a sphere, which is why the outlines are drawn in
      // short steps. Lens distortion and the principal point are left out here, unlike in the
      // projected image.
      auto direction = [&](float u, float v) {
        float x = (u - 0.5f) * imagerW / fmx, y = (v - 0.5f) * imagerH / fmy, z = 1.0f;
        const float l = std::sqrt(x * x + y * y + z * z);
        return Ray{x / l, y / l, z / l};
      };
      const float far = static_cast<float>(group->maximumRayLength);
      const float near = static_cast<float>(group->minimumRayLength);
      // The additive blend function set for the glyph's outline still applies.
      glEnable(GL_BLEND);
      glDepthMask(GL_TRUE);
      glColor4f(r, g, b, static_cast<float>(group->volumeFovIntensity / 100.0));
      glBegin(GL_LINES);
      for (float u : {0.0f, 1.0f})
        for (float v : {0.0f, 1.0f}) {
          const Ray d = direction(u, v);
          glVertex3f(d.x * far, d.y * far, d.z * far);
          glVertex3f(d.x * near, d.y * near, d.z * near);
        }
      glEnd();
      for (const float dist : {far, near}) {
        const float vlimit = dist == far ? 1.02f : 1.0f;
        for (float u : {0.0f, 1.0f}) {
          glBegin(GL_LINE_STRIP);
          for (float v = 0; v <= vlimit; v += a) {
            const Ray d = direction(u, v);
            glVertex3f(d.x * dist, d.y * dist, d.z * dist);
          }
          glEnd();
        }
        for (float v : {0.0f, 1.0f}) {
          glBegin(GL_LINE_STRIP);
          // Adding 0.1 ten times in float ends slightly above 1; the limit of 1.02 still admits
          // that closing point and shuts out the next at 1.1.
          for (float u = 0; u < 1.02f; u += bstep) {
            const Ray d = direction(u, v);
            glVertex3f(d.x * dist, d.y * dist, d.z * dist);
          }
          glEnd();
        }
      }
      glDisable(GL_BLEND);
    }
  }

  if (mProjectImage && geometry && mImageSurface && core->ActiveViewType() == ViewCamera &&
      core->ViewedCamera() == this) {
    const float fmx = static_cast<float>(std::fabs(mModel.focalX / width)) * imagerW;
    // The principal point's offset from the centre as a fraction of the image: 328 at a width of
    // 640 gives 8 / 640 = 0.0125.
    const float ox = static_cast<float>((mModel.principalX - width / 2) / width);
    const float oy = static_cast<float>((mModel.principalY - height / 2) / height);
    // A distance of 3500 becomes 3.5 scene units; zero or less falls back to 12.
    const float R = (mProjectionDistance > 0 ? mProjectionDistance : 12000) / 1000.0f;
    const int n = std::max(1, width * 10 / height);
    const float step = 1.0f / static_cast<float>(n);
    // Distorts the centred point in place, adds the principal point offset, scales to the imager
    // and stretches the ray to the given length. The order matters: the distortion works on
    // fractions of the image about its centre, before the offset and the imager's size come in.
    auto point = [&](float u, float v, float length) {
      float x = u - 0.5f, y = v - 0.5f;
      DistortNormalizedPoint(x, y);
      x = (x + ox) * imagerW, y = (y + oy) * imagerH;
      const float z = fmx;
      const float l = std::sqrt(x * x + y * y + z * z);
      const float k = l > 0 ? length / l : 0;
      return Ray{x * k, y * k, z * k};
    };
    float umax, vmax;
    BindImage(*this, umax, vmax);
    // The filter belongs to the bound texture, so this must follow BindImage; it also stays in
    // force when the same texture is drawn on the glyph's face.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The limit of 0.98 keeps rounding from starting an extra band near v = 1: with 13 bands the
    // last one starts at about 0.923.
    for (float v = 0; v < 0.98f; v += step) {
      glBegin(GL_TRIANGLE_STRIP);
      for (float u = 0; u < 1.02f; u += 0.1f) {
        Ray p = point(u, v, R);
        // Through ApplyCameraView the camera's +x lies to the left and +y up, so both coordinates
        // are reversed to show the image upright: u = 1, v = 1 is the upper left and takes texture
        // corner (0, 0).
        glTexCoord2f((1 - u) * umax, (1 - v) * vmax), glVertex3f(p.x, p.y, p.z);
        p = point(u, v + step, R);
        glTexCoord2f((1 - u) * umax, (1 - v - step) * vmax), glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBegin(GL_LINES);
    for (float u : {0.0f, 1.0f})
      for (float v : {0.0f, 1.0f}) {
        const Ray h = point(u, v, R / 2), f = point(u, v, R);
        // With additive blending black adds nothing, so each corner line fades in from half the
        // distance.
        glColor4f(0, 0, 0, 1), glVertex3f(h.x, h.y, h.z);
        glColor4f(0, 1, 1, 0.4f), glVertex3f(f.x, f.y, f.z);
      }
    glEnd();
    glColor4f(0, 1, 1, 0.5f);
    for (float u : {0.0f, 1.0f}) {
      glBegin(GL_LINE_STRIP);
      for (float v = 0; v <= 1.0f; v += step) {
        const Ray p = point(u, v, R);
        glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
    for (float v : {0.0f, 1.0f}) {
      glBegin(GL_LINE_STRIP);
      for (float u = 0; u < 1.02f; u += 0.1f) {
        const Ray p = point(u, v, R);
        glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
    glDisable(GL_BLEND);
  }
  glPopMatrix();
}

void TrackerCamera::DrawLabels() {
  cAppCore* core = cAppCore::Existing();
  if (!core || !mCamera) return;
  const cDisplaySettings& display = core->DisplaySettings();
  EnterPose(mModel);
  // The same scale and shift as the glyph in Draw3D; the two must change together or labels and
  // highlights leave the glyph.
  glScalef(0.7f, 0.7f, 0.7f);
  glTranslatef(0, 0, 0.04f);
  glDepthFunc(GL_LESS);
  if (display.cameraNames) {
    // A text size of 100 gives 0.075, the half height of the face.
    const float t = static_cast<float>(0.075 * display.textSize / 100.0);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    glPushMatrix();
    glTranslatef(0, 1.2f * kH, 0);
    glColor4f(1, 1, 1, 1);
    if (GLFont* font = core->TextFont()) {
      font->DrawText(0, 0, mCamera->Name().c_str(), TextAlignCenter, t);
      // Moves from 1.2 * kH above the centre to 1.2 * kH below it, for the sync line under the
      // glyph.
      glTranslatef(0, -2.4f * kH, 0);
      if (mDisplayNumber < 0) {
        font->DrawText(0, -t, "No Sync", TextAlignCenter, t);
      } else if (!mCamera->IsGroupKind2()) {
        font->Printf(0, -t, TextAlignCenter, t, mDisplayNumber == 1 ? "Master (#%d)" : "Slave (#%d)", mDisplayNumber);
      }
    }
    glDisable(GL_CULL_FACE);
    glPopMatrix();
  }
  if (mBlinkStartTime > 0.0 || mSelected) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Selection takes precedence: the frame replaces the blink, which is not advanced or stopped
    // while the camera is selected.
    if (mSelected) {
      glColor4f(1, 1, 0, 1);
      glPushMatrix();
      glScalef(1.05f, 1.05f, 1);
      glBegin(GL_LINE_LOOP);
      glVertex3f(-kW, kH, 0), glVertex3f(-kW, -kH, 0), glVertex3f(kW, -kH, 0), glVertex3f(kW, kH, 0);
      glEnd();
      glPopMatrix();
    } else {
      const double now = Visorium::CameraManager::ExistingTimeStamp();
      // k counts sixths of a time unit since the start: the glyph lights at 0 and 2, is dark at 1
      // and 3, and the blink ends from 4. A time of 0.4 after the start gives k = 2, lit.
      const int k = static_cast<int>(6.0 * now - 6.0 * mBlinkStartTime);
      if (k >= 4) {
        StopBlink();
      } else if (k % 2 == 0) {
        glColor4f(1, 1, 0, 0.4f);
        glPushMatrix();
        // Shift and scale together make a shell from z = -0.21 to 0.01 around the glyph's -0.2 to
        // 0, so the glyph's own depth does not hide it.
        glTranslatef(0, 0, kD / 20);
        glScalef(1.1f, 1.1f, 1.1f);
        GlyphTriangles(false);
        glPopMatrix();
      }
    }
    glDisable(GL_BLEND);
  }
  glPopMatrix();
}

void TrackerCamera::ApplyCameraView() const {
  const float* R = mModel.orientation;
  float m[16] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const float sign = (r == 2) != (c == 2) ? -1.0f : 1.0f;
      m[r * 4 + c] = sign * R[r * 3 + c];  // read column-major: the transposed rotation
    }
  m[15] = 1.0f;
  // Applied to a vertex last: the half turn brings the camera's +z, its viewing direction, onto
  // OpenGL's -z.
  glRotatef(180, 0, 1, 0);
  glMultMatrixf(m);
  // The factor 5 puts the eye at the camera only if the scene is then drawn at five times its
  // units.
  glTranslatef(-5 * mModel.position[0], -5 * mModel.position[1], 5 * mModel.position[2]);
}

void TrackerCamera::DrawMarks() const {
  glColor4f(0, 1, 0, 0.6f);
  glLineWidth(4);
  // Limits the count to the shorter coordinate array, so neither is read past its end.
  const int count = std::min<int>(mMarkCount, static_cast<int>(std::min(mMarkX.size(), mMarkY.size())));
  if (mMarksAsPath) {
    bool open = false;
    for (int i = 0; i < count; ++i) {
      // On a path, an x of zero or less is a break between strips; separate marks skip only an x
      // of exactly zero.
      if (mMarkX[i] <= 0) {
        if (open) glEnd();
        open = false;
        continue;
      }
      if (!open) glBegin(GL_LINE_STRIP);
      open = true;
      glVertex3f(mMarkX[i] + 0.5f, mMarkY[i] + 0.5f, 0);
    }
    if (open) glEnd();
  } else {
    glBegin(GL_QUADS);
    for (int i = 0; i < count; ++i) {
      if (mMarkX[i] == 0) continue;
      const float x = mMarkX[i] + 0.5f, y = mMarkY[i] + 0.5f;
      // A diamond reaching 10 pixels each way from the pixel's centre: a mark at (100, 50) spans x
      // from 90.5 to 110.5.
      glVertex3f(x - 10, y, 0), glVertex3f(x, y - 10, 0), glVertex3f(x + 10, y, 0), glVertex3f(x, y + 10, 0);
    }
    glEnd();
  }
  glLineWidth(1);
}
