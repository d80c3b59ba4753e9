/*
 * Sets up OpenGL for one frame: SetupView clears the buffers, loads a perspective projection and
 * then multiplies the chosen view type's transform into the model-view matrix. The two flat view
 * types instead replace the projection through Orthographic2D. Both matrices are read back into
 * the caller's state last, so a new view type has to finish its transforms inside the switch.
 */
#include "render/scene/scene_view.h"

#include "render/context/gl.h"

#include <algorithm>

// Zoom widens the lens only for these two view types: 1 gives 40 degrees, 0.1 gives 4 and is
// raised to 5, 4 gives 160 and is cut to 150. The others keep 45 and apply zoom, if at all, in
// their transforms.
float ViewFieldOfView(int viewType, float zoom) {
  if (viewType == ViewCamera || viewType == ViewTrackable) return std::clamp(40.0f * zoom, 5.0f, 150.0f);
  return 45.0f;
}

namespace {

void Orthographic2D(int width, int height, float zoom, bool unitSquare) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (unitSquare) {
    // Called before glOrtho, so it scales the projected result about the centre of the viewport.
    glScalef(zoom, zoom, zoom);
    const double a = height != 0 ? static_cast<double>(width) / height : 1.0;
    // The shorter side spans -1 to 1 and the longer one more: 800 x 400 gives x 2, y 1; 400 x 800
    // gives x 1, y 2.
    const double x = a > 1 ? a : 1.0;
    const double y = a > 1 ? 1.0 : 1.0 / a;
    glOrtho(-x, x, y, -y, 100, -100);
  } else {
    glOrtho(0, width, height, 0, 100, -100);
  }
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace

void SetupView(cSceneViewState& state, int viewType, int width, int height, float angleY, float angleX, float panX,
               float panY, float panZ, float zoom, const cViewCamera* camera, const cTrackablePose* trackable) {
  state.viewWidth = width;
  state.viewHeight = height;

  // Red is the low byte: 0x00FF8000 clears to red 0, green 128/255, blue 1.
  const uint32_t c = state.sceneBackgroundColor;
  glClearColor((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  glLoadIdentity();
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double aspect = height != 0 ? static_cast<double>(width) / height : 1.0;
  gluPerspective(ViewFieldOfView(viewType, zoom), aspect, 0.1, 5000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLineWidth(1);

  switch (viewType) {
    case ViewPerspective:
      // The last call acts on the vertices first: pan, turn by angleY, tilt by angleX, then move
      // away. Zoom is distance here: 2 puts the scene 30 units off.
      glTranslatef(0, 0, -15 * zoom);
      glRotatef(angleX, 1, 0, 0);
      glRotatef(angleY, 0, 1, 0);
      glTranslatef(panX, panY, panZ);
      break;
    case ViewFixed:
      glTranslatef(0, -10, 0);
      break;
    case ViewTop:
    case ViewLeft:
    case ViewRight:
    case ViewBottom:
    case ViewFront:
    case ViewBack:
      // The box multiplies the model-view matrix, under the perspective projection.
      glOrtho(-20 * zoom, 20 * zoom, -20 * zoom, 20 * zoom, 0.1, 500);
      glTranslatef(0, 0, -100);
      // Pan grows with the box, so a pan of 5 shifts the picture by the same share of it at each
      // zoom. It precedes the rotations in the code and so moves along the screen's axes.
      glTranslatef(panX * zoom, panY * zoom, panZ * zoom);
      if (viewType == ViewTop) glRotatef(90, 1, 0, 0);
      if (viewType == ViewLeft) glRotatef(90, 0, 1, 0);
      if (viewType == ViewRight) glRotatef(-90, 0, 1, 0);
      if (viewType == ViewBottom) glRotatef(-90, 1, 0, 0);
      if (viewType == ViewBack) glRotatef(180, 0, 1, 0);
      break;
    case ViewUnitSquare:
      Orthographic2D(width, height, zoom, true);
      break;
    case ViewPixels:
      Orthographic2D(width, height, zoom, false);
      break;
    case ViewCamera:
      // Recorded even when null; other view types leave the earlier value standing.
      state.viewCamera = camera;
      if (camera) camera->ApplyViewTransform();
      break;
    case ViewVector: {
      float angles[3], position[3];
      if (camera && camera->VectorPose(angles, position)) {
        // The inverse of the pose: angles negated in reverse order, then the position negated and
        // turned from millimetres to metres, with y lowered by 1 more. A y of 1500 gives -2.5.
        glRotatef(-angles[2], 0, 0, 1);
        glRotatef(-angles[1], 1, 0, 0);
        glRotatef(-angles[0], 0, 1, 0);
        glTranslatef(-position[0] / 1000, -position[1] / 1000 - 1, -position[2] / 1000);
      }
      break;
    }
    case ViewTrackable:
      if (trackable) {
        glRotatef(trackable->pitch, 0, 0, 1);
        glRotatef(-trackable->roll, 1, 0, 0);
        glRotatef(-trackable->yaw, 0, 1, 0);
        glTranslatef(-5 * trackable->x, -5 * trackable->y, 5 * trackable->z);
      }
      break;
    default:
      break;
  }
  glGetDoublev(GL_PROJECTION_MATRIX, state.projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, state.modelView);
  state.matricesSet = true;
}
