#pragma once

#include "modules/timeline/graph/gl_curve.h"
#include "modules/timeline/graph/gl_object.h"

#include <cstdint>
#include <vector>

// A plot of curves over frame numbers: axes, a dotted frame grid, tick numbers, a
// current-frame cursor, a selection band with grab handles, sample markers, a hover label
// and a caption. x is the frame index, y the curve's value. The view widget and the
// timeline panel read and write the fields directly; the curves and the caption label's
// text belong to the panel, the labels to the graph.
//
// Pixel <-> data: plot width Wp = (own size ? rectWidth : viewportWidth) - left and right
// margins, at least 1 (height likewise); PixelsToUnits(n, x) = n (xMax - xMin) / Wp,
// clamped to +-100000, so empty or inverted ranges never divide by zero.
class glGraph : public glObject2D {
 public:
  static constexpr int kAxisX = 0;
  static constexpr int kAxisY = 1;

  glGraph();
  ~glGraph() override;

  void Render(glRenderer* renderer) override;
  bool OnMouseWheel(int word, int delta, int x, int y) override;
  bool OnMouseDown(int buttons, int x, int y) override;
  bool OnMouseMove(int buttons, int x, int y) override;
  bool OnMouseUp() override;
  virtual void FitRange();

  float PixelsToUnits(float pixels, int axis) const;
  double ScreenToData(int pixel, int axis) const;
  // The first curve, and in it the first sample, within the hit radius of pixel (x, y)
  // (bottom-left origin); sets that curve's highlighted index. Null when none.
  glCurve* FindSampleAt(int x, int y);
  bool SelectSampleAt(int x, int y, int& id, int& index);
  void ClearSampleSelection();
  // Sorted and clipped to the visible ranges; all four 0 clears it.
  void SetSelection(float x0, float y0, float x1, float y1);
  void FitAllPadded();
  void FitValuesPadded();
  // Bitmap text at data position (x, y) while rendering; size is not used for drawing.
  void PrintText(float x, float y, float size, const char* format, ...) __attribute__((format(printf, 5, 6)));

  void DrawAxes();
  void DrawWatermark();
  void DrawSelection();
  void DrawMarkerDisc(float cx, float cy, float rx);

  // Plot size in pixels (at least 1) and frame pixels per unit of x (1 for an empty
  // x range).
  float PlotWidth() const;
  float PlotHeight() const;
  float PixelsPerFrame() const;
  // Step between the frame numbers along the x axis.
  double NumberStep() const;
  // Step of the dotted frame grid.
  int GridStep() const;

  glLabel* HoverLabel() { return labels.empty() ? nullptr : labels.front(); }

  std::vector<glCurve*> curves;  // not owned
  char watermark[128] = "";      // "X", "Y" or "Z" draws that letter behind the plot
  char xCaption[128] = "Yaw (Real)";
  char title[128] = "Yaw (In-Game)";
  bool showXCaption = true, showTitle = true;
  bool showFrameNumbers = true;
  bool gapView = false;          // rows of presence bars (one per three curves)
  std::vector<glLabel*> labels;  // owned; the first is the hover label
  bool handlesShown = false;
  bool leftHandleGrabbed = false, rightHandleGrabbed = false;
  bool hoverEnabled = true;
  bool editMode = false;
  float detailThreshold = 8.0f;  // pixels per frame above which samples get markers
  glLabel* captionLabel = nullptr;  // owned; not in the label list
  float leftMargin = 0, topMargin = 0, rightMargin = 0, bottomMargin = 0;
  float xMin = 0, yMin = 0, xMax = 200.0f, yMax = 1.0f;
  bool fitBothAxes = false;
  int32_t tickTable = 1;
  int32_t currentFrame = 0;
  float defaultXMax = 200.0f;
  glRenderer* renderer = nullptr;  // of the current Render
  bool needsFit = true;
  float lastPressX = 0, lastPressY = 0;

 private:
  bool OwnSize() const { return width > 0 && height > 0; }
  // FitRange with fit both axes set as given for the call; the flag is restored.
  void FitWith(bool bothAxes);
  // The same, then five pixels of room below and above the values.
  void FitPadded(bool bothAxes);
  void DrawCurves(float ppu, double visibleLow, double visibleHigh);  // x range that can show
};
