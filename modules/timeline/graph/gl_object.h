#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class glRenderer;

// Scene objects of a glRenderer. Positions of the 2D pass are pixels with the origin at
// the bottom-left corner of the viewport. Objects live on the heap; renderers and graphs
// hold them without owning them. User-interface thread only, inside the GL context of
// the widget that shows them.
class glObject {
 public:
  // Render passes: drawn only in the 3D pass, only in the 2D pass, or (any other value)
  // in both.
  static constexpr int kPass3DOnly = 0;
  static constexpr int kPass2DOnly = 1;

  // Mouse-key word bits of the mouse operations.
  static constexpr int kLeftButton = 0x0001;
  static constexpr int kMiddleButton = 0x0010;

  virtual ~glObject() = default;

  virtual void Render(glRenderer* renderer);
  virtual void Update() {}
  virtual void GetBounds(int& left, int& bottom, int& right, int& top);
  virtual bool OnMouseWheel(int word, int delta, int x, int y);
  virtual bool OnMouseDown(int buttons, int x, int y);
  virtual bool OnMouseMove(int buttons, int x, int y);
  virtual bool OnMouseUp();
  virtual bool OnMouseEnter();
  virtual bool OnMouseLeave();
  virtual bool OnKeyboardFocus() { return false; }  // no object takes the keyboard

  bool visible = true;         // the renderer skips invisible objects
  int32_t renderPass = kPass2DOnly;
};

// A rectangular panel laid out inside the viewport at each render.
class glObject2D : public glObject {
 public:
  glObject2D();

  void Render(glRenderer* renderer) override;
  void GetBounds(int& left, int& bottom, int& right, int& top) override;
  void DrawBackground(float left, float bottom, float right, float top);

  float colour[4] = {1, 1, 1, 1};  // a label's text
  float position[3] = {0, 0, 0};   // pixel anchor of a label's text
  // Placement: a right or top offset > 0 anchors to that edge. The own size applies only
  // when both width and height are > 0.
  float leftOffset = 0, bottomOffset = 0, rightOffset = 0, topOffset = 0;
  float width = 0, height = 0;
  bool relativePosition = false;  // offsets are fractions of the viewport
  bool relativeSize = false;      // width and height are fractions of the viewport
  char name[128] = "Panel";
  bool drawBackground = true;
  bool filled = true;
  bool titleBar = true;  // when not filled; a graph's top margin too
  float titleBarHeight = 17.0f;
  bool arrow = false;
  float arrowColour[4] = {185 / 255.0f, 185 / 255.0f, 185 / 255.0f, 1};
  float fillColour[4] = {55 / 255.0f, 55 / 255.0f, 55 / 255.0f, 1};
  float titleBarFillColour[4] = {155 / 255.0f, 155 / 255.0f, 155 / 255.0f, 155 / 255.0f};
  float titleBarOutlineColour[4] = {155 / 255.0f, 155 / 255.0f, 155 / 255.0f, 155 / 255.0f};
  int32_t rectX = 0, rectY = 0, rectWidth = 100, rectHeight = 100;  // from the layout
  float selection[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in data units (graphs)
  int32_t viewportWidth = 100, viewportHeight = 100;
  bool mouseDown = false, selectionDragged = false;

 protected:
  void Layout(const glRenderer& renderer);
};

// A panel with a title line (its name) and a value line.
class glLabel : public glObject2D {
 public:
  glLabel();

  void Render(glRenderer* renderer) override;
  bool OnMouseDown(int buttons, int x, int y) override;
  bool OnMouseMove(int buttons, int x, int y) override;
  bool OnMouseEnter() override;
  bool OnMouseLeave() override;

  char text[256] = "";
};

// Copies text into a fixed field, cut to fit, always terminated.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}
