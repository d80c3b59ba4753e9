/*
 * Places rectangular panels in the viewport, paints their backgrounds and supplies the default
 * answers to mouse events. A panel's Render first runs Layout, which stores the viewport size and
 * the rectangle, and then paints that rectangle; GetBounds reports the same stored numbers, so it
 * reflects the latest layout. Panels draw in whatever projection is current, which is why a label
 * installs a pixel projection before it reuses the panel's Render.
 */
#include "modules/timeline/graph/gl_object.h"

#include "modules/timeline/graph/gl_renderer.h"
#include "render/context/gl.h"

void glObject::Render(glRenderer*) {}

void glObject::GetBounds(int& left, int& bottom, int& right, int& top) { left = bottom = right = top = 0; }

bool glObject::OnMouseWheel(int, int, int, int) { return false; }
bool glObject::OnMouseDown(int, int, int) { return false; }
bool glObject::OnMouseMove(int, int, int) { return false; }
bool glObject::OnMouseUp() { return false; }
bool glObject::OnMouseEnter() { return false; }
bool glObject::OnMouseLeave() { return false; }

glObject2D::glObject2D() = default;

void glObject2D::GetBounds(int& left, int& bottom, int& right, int& top) {
  left = rectX;
  bottom = rectY;
  right = rectX + rectWidth;
  top = rectY + rectHeight;
}

void glObject2D::Layout(const glRenderer& renderer) {
  const int w = renderer.width;
  const int h = renderer.height;
  viewportWidth = w;
  viewportHeight = h;
  rectX = 0;
  rectY = 0;
  rectWidth = w;
  rectHeight = h;
  // Without a full size of its own the panel covers the viewport and its offsets are ignored.
  if (width > 0 && height > 0) {
    if (relativeSize) {
      rectWidth = static_cast<int>(w * width);
      rectHeight = static_cast<int>(h * height);
    } else {
      rectWidth = static_cast<int>(width);
      rectHeight = static_cast<int>(height);
    }
    if (relativePosition) {
      // The offset is measured to the panel's right edge, so the width is taken off too: in a
      // viewport of 800, a width of 0.5 and a right offset of 0.25 give 800 - (200 + 400) = 200. A
      // right offset of 0 selects the left one.
      rectX = rightOffset > 0 ? w - static_cast<int>(w * rightOffset + rectWidth) : static_cast<int>(w * leftOffset);
      rectY = topOffset > 0 ? h - static_cast<int>(h * topOffset + rectHeight) : static_cast<int>(h * bottomOffset);
    } else {
      rectX = rightOffset > 0 ? w - static_cast<int>(rectWidth + rightOffset) : static_cast<int>(leftOffset);
      rectY = topOffset > 0 ? h - static_cast<int>(rectHeight + topOffset) : static_cast<int>(bottomOffset);
    }
  }
}

void glObject2D::Render(glRenderer* renderer) {
  if (!renderer) return;
  Layout(*renderer);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_LINE_SMOOTH);
  if (drawBackground) {
    DrawBackground(static_cast<float>(rectX), static_cast<float>(rectY), static_cast<float>(rectX + rectWidth),
                   static_cast<float>(rectY + rectHeight));
  }
  glPopMatrix();
  glPopAttrib();
}

void glObject2D::DrawBackground(float left, float bottom, float right, float top) {
  // A filled panel ends here, so the title bar and arrow appear only on unfilled ones.
  if (filled) {
    glColor4fv(fillColour);
    glBegin(GL_QUADS);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
    glVertex2f(left, top);
    glEnd();
    return;
  }
  if (!titleBar) return;
  const float h = titleBarHeight;
  glColor4fv(titleBarFillColour);
  glBegin(GL_QUADS);
  glVertex2f(left, top - h);
  glVertex2f(right, top - h);
  glVertex2f(right, top);
  glVertex2f(left, top);
  glEnd();
  glColor4fv(titleBarOutlineColour);
  glBegin(GL_LINE_LOOP);
  glVertex2f(left, top - h);
  glVertex2f(right, top - h);
  glVertex2f(right, top);
  glVertex2f(left, top);
  glEnd();
  if (arrow) {
    const float g = 0.3f * h;
    const float f = (h - g) / 2;
    // Left corner of a triangle pointing down, 1.5 g wide and g high. For a bar of 17, g is 5.1
    // and f is 5.95, so it starts 13.6 pixels from the right edge.
    const float a = right - f - 1.5f * g;
    glColor4fv(arrowColour);
    glBegin(GL_TRIANGLES);
    glVertex2f(a, top - f);
    glVertex2f(a + 0.75f * g, top - f - g);
    glVertex2f(right - f, top - f);
    glEnd();
  }
}

glLabel::glLabel() {
  filled = false;
  titleBar = true;
  name[0] = '\0';
  text[0] = '\0';
}

void glLabel::Render(glRenderer* renderer) {
  if (!renderer) return;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, renderer->width, 0, renderer->height, 0, 150);
  glMatrixMode(GL_MODELVIEW);
  glObject2D::Render(renderer);
}

bool glLabel::OnMouseDown(int, int, int) { return true; }
bool glLabel::OnMouseMove(int, int, int) { return true; }

bool glLabel::OnMouseEnter() {
  // The tint is added to the current colour and OnMouseLeave subtracts the same amounts, so the
  // calls must come in pairs: two enters in a row would shift it twice. Change both methods
  // together.
  titleBarFillColour[0] += 0.35f;
  titleBarFillColour[1] += 0.25f;
  titleBarFillColour[2] -= 0.4f;
  titleBarFillColour[3] += 0.2f;
  return true;
}

bool glLabel::OnMouseLeave() {
  titleBarFillColour[0] -= 0.35f;
  titleBarFillColour[1] -= 0.25f;
  titleBarFillColour[2] += 0.4f;
  titleBarFillColour[3] -= 0.2f;
  return false;
}
