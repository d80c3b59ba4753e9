/*
 * Shows one graph in a Qt OpenGL widget and turns mouse input into changes of that graph. The
 * handlers convert Qt pixels to data units through the graph's own mapping, change its ranges,
 * selection or samples, ask for a repaint and emit whole-frame signals. Pan and Zoom measure from
 * the last pointer position, so it is moved on after they have run; the press position anchors
 * selections and zooming. The graph exists from construction on, the renderer from initializeGL()
 * on, which lets the owner fill the graph before there is a context.
 */
#include "modules/timeline/ui/graph_view_widget.h"

#include "modules/timeline/graph/gl_graph.h"
#include "modules/timeline/graph/gl_renderer.h"
#include "modules/timeline/graph/truncated_int.h"
#include "render/context/gl.h"

#include <QtGui/QMouseEvent>

#include <algorithm>
#include <cmath>

QSurfaceFormat GLWidget::DefaultFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  // Profiles exist from OpenGL 3.2 on; a 2.1 context has the fixed-function pipeline in any case.
  format.setVersion(2, 1);
  format.setDepthBufferSize(24);
  return format;
}

GLWidget::GLWidget(QWidget* parent, const QSurfaceFormat& format) : QOpenGLWidget(parent) {
  // The format has to be set before the widget is first shown, because the context is created from
  // it.
  setFormat(format);
  setAutoFillBackground(false);
  mGraph = std::make_unique<glGraph>();
  glGraph& g = *mGraph;
  SetText(g.name, "Graph");
  SetText(g.xCaption, "Frame");
  SetText(g.title, "");
  g.titleBar = false;
  g.showXCaption = false;
  g.leftOffset = 0;
  g.bottomOffset = 0;
  g.width = static_cast<float>(width());
  g.height = static_cast<float>(height());
  g.relativePosition = false;
  g.fitBothAxes = false;
  g.xMin = 0;
  g.xMax = 1200;
  g.yMin = -20;
  g.yMax = 20;
  // Without tracking Qt sends move events only while a button is down, and HoverStep() would not
  // run for a plain move.
  setMouseTracking(true);
}

GLWidget::~GLWidget() {
  // The context is made current so that GL calls made while the renderer is destroyed reach it.
  // The renderer also goes before the graph, to which it holds a raw pointer.
  makeCurrent();
  mRenderer.reset();
  doneCurrent();
}

void GLWidget::initializeGL() {
  mRenderer = std::make_unique<glRenderer>();
  // The renderer borrows the graph and mGraph keeps owning it. When InitGL() fails the graph is
  // not registered for drawing.
  if (mRenderer->InitGL()) mRenderer->objects.push_back(mGraph.get());
}

// The graph is sized in logical pixels, the unit of mouse positions, so that pointer coordinates
// can be converted without scaling.
void GLWidget::resizeGL(int, int) {
  mGraph->leftOffset = 0;
  mGraph->bottomOffset = 0;
  mGraph->width = static_cast<float>(width());
  mGraph->height = static_cast<float>(height());
}

void GLWidget::paintGL() {
  if (!mRenderer) return;
  const qreal ratio = devicePixelRatioF();
  // The renderer works in device pixels: a width of 801 at a ratio of 1.5 becomes lround(1201.5) =
  // 1202.
  mRenderer->width = static_cast<int>(std::lround(width() * ratio));
  mRenderer->height = static_cast<int>(std::lround(height() * ratio));
  mRenderer->Render();
  // Blending leaves alpha below 1 where translucent lines and text were drawn; the widget
  // composes its framebuffer as premultiplied colour, so the frame is made opaque.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Both settings persist in the context. A mask left at alpha only would keep the next frame's
  // colours from being written.
  glClearColor(0, 0, 0, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

double GLWidget::X(int p) const { return mGraph->ScreenToData(p, glGraph::kAxisX); }
// Qt counts y from the top and the graph from the bottom, so y is flipped by GraphY() first.
double GLWidget::Y(int p) const { return mGraph->ScreenToData(GraphY(p), glGraph::kAxisY); }
float GLWidget::Ux(float n) const { return mGraph->PixelsToUnits(n, glGraph::kAxisX); }
float GLWidget::Uy(float n) const { return mGraph->PixelsToUnits(n, glGraph::kAxisY); }

void GLWidget::SetCurrentFrame(int frame) {
  // Returning on an equal frame ends the echo when this slot and another widget's are connected to
  // each other.
  if (!mGraph || frame == mGraph->currentFrame) return;
  mGraph->currentFrame = frame;
  emit currentFrameChanged(frame);
}

void GLWidget::SetRangeStartFrame(int frame) {
  // The range slots do not emit, so a range received from another widget is not sent back. In gap
  // view the graph keeps its own range.
  if (!mGraph || mGraph->gapView || static_cast<float>(frame) == mGraph->xMin) return;
  mGraph->xMin = static_cast<float>(frame);
  update();
}

void GLWidget::SetRangeStopFrame(int frame) {
  if (!mGraph || mGraph->gapView || static_cast<float>(frame) == mGraph->xMax) return;
  mGraph->xMax = static_cast<float>(frame);
  update();
}

// Compares pointers only and does not dereference mEditedCurve, which may point to a curve that is
// gone.
bool GLWidget::EditedCurveAlive() const {
  // The panel may have replaced the curves since the press.
  return mEditedCurve &&
         std::find(mGraph->curves.begin(), mGraph->curves.end(), mEditedCurve) != mGraph->curves.end();
}

void GLWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  glGraph& g = *mGraph;
  mPressPosition = pos;
  // Movement left over from an earlier zoom must not count towards the next one.
  mZoomAccumulator = 0;
  if (event->buttons() & Qt::LeftButton) {
    if (g.editMode) {
      g.ClearSampleSelection();
      mEditedCurve = g.FindSampleAt(pos.x(), GraphY(pos.y()));
      // The index is copied because HoverStep() resets highlighted on the curves during the drag.
      // Without a hit mEditedCurve is null and EditMove() does nothing.
      if (mEditedCurve) mLastPaintedX = mPressSample = static_cast<float>(mEditedCurve->highlighted);
      update();
    } else {
      g.leftHandleGrabbed = g.rightHandleGrabbed = false;
      const double t = Uy(30);
      const double px = X(pos.x()), py = Y(pos.y());
      if (std::fabs(px - g.selection[0]) < t && std::fabs(py - g.yMin) < t) {
        g.leftHandleGrabbed = true;
      } else if (std::fabs(px - g.selection[2]) < t && std::fabs(py - g.yMin) < t) {
        g.rightHandleGrabbed = true;
      }
      bool repaint = true;
      if (!g.leftHandleGrabbed && !g.rightHandleGrabbed) {
        // The selection starts empty at the pressed frame, and the signal carries that frame
        // twice; this is how a click picks a single frame.
        g.SetSelection(static_cast<float>(px), g.yMin, static_cast<float>(px), g.yMin);
        emit selectedRangeChanged(TruncatedInt(px), TruncatedInt(px));
        if (g.gapView) {
          repaint = false;
        } else {
          g.ClearSampleSelection();
          int id = 0, index = 0;
          g.SelectSampleAt(pos.x(), GraphY(pos.y()), id, index);
        }
      }
      if (repaint) update();
    }
  }
  mLastPosition = pos;
}

void GLWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  glGraph& g = *mGraph;
  const Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) {
    if (g.editMode) {
      EditMove(pos);
      HoverStep(pos);
    } else {
      update();
      const double x = X(pos.x());
      if (g.leftHandleGrabbed) {
        const float x1 = g.selection[2];
        g.SetSelection(static_cast<float>(x), g.yMax, x1, g.yMin);
        emit selectedRangeChanged(TruncatedInt(x), TruncatedInt(x1));
      } else if (g.rightHandleGrabbed) {
        const float x0 = g.selection[0];
        g.SetSelection(x0, g.yMax, static_cast<float>(x), g.yMin);
        emit selectedRangeChanged(TruncatedInt(x0), TruncatedInt(x));
      } else {
        const double start = X(mPressPosition.x());
        // The start is converted again from the press pixel on each move. Dragging leftwards emits
        // a start greater than the stop, as the ends are not sorted here.
        g.SetSelection(static_cast<float>(start), g.yMax, static_cast<float>(x), g.yMin);
        emit selectedRangeChanged(TruncatedInt(start), TruncatedInt(x));
      }
    }
  } else if (buttons & Qt::MiddleButton) {
    Pan(pos);
    update();
    EmitRange();
  } else if (buttons & Qt::RightButton) {
    if (Zoom(pos)) {
      update();
      EmitRange();
    } else {
      return;  // the last position was taken where the zoom stopped
    }
  } else {
    HoverStep(pos);
  }
  // Moved on last, since Pan() and Zoom() take their distance from the previous position.
  mLastPosition = pos;
}

void GLWidget::mouseReleaseEvent(QMouseEvent* event) {
  glGraph& g = *mGraph;
  // After a handle drag the last move has already set the selection; rebuilding it from the press
  // position would overwrite the end that was not dragged.
  if (event->button() != Qt::LeftButton || g.editMode || g.leftHandleGrabbed || g.rightHandleGrabbed) return;
  const double a = X(mPressPosition.x());
  const double b = X(event->position().toPoint().x());
  g.SetSelection(static_cast<float>(a), g.yMax, static_cast<float>(b), g.yMin);
  update();
  emit selectedRangeChanged(TruncatedInt(a), TruncatedInt(b));
}

// Paints while the pointer moves right and erases while it moves left, using the frame as the
// sample index. After a press on sample 10, a move to 12.6 sets samples 10 to 12 to the pointer's
// value; going back to 11.2 then clears sample 12. Smaller steps add up, because mLastPaintedX
// changes only when samples are written.
void GLWidget::EditMove(const QPoint& pos) {
  if (!EditedCurveAlive()) return;
  glCurve& curve = *mEditedCurve;
  const float px = static_cast<float>(X(pos.x()));
  const double v = Y(pos.y());
  if (!(px > mPressSample)) return;
  // An empty curve gives -1, and neither loop below runs.
  const int last = curve.Count() - 1;
  if (px - mLastPaintedX >= 1) {
    const int from = std::max(static_cast<int>(std::ceil(mLastPaintedX)), 0);
    const int to = std::min(static_cast<int>(std::floor(px)), last);
    for (int i = from; i <= to; ++i) curve.y[i] = v;
    update();
    mLastPaintedX = px;
  } else if (px - mLastPaintedX < -1) {
    const int from = std::min(static_cast<int>(std::floor(mLastPaintedX)), last);
    const int to = std::max(static_cast<int>(std::ceil(px)), 0);
    for (int i = from; i >= to; --i) curve.y[i] = 0;  // a gap
    update();
    mLastPaintedX = px;
  }
}

void GLWidget::HoverStep(const QPoint& pos) {
  glGraph& g = *mGraph;
  if (g.gapView || !g.hoverEnabled) return;
  // Cleared before the search, because FindSampleAt() stores its hit in the curve's highlighted
  // index.
  for (glCurve* curve : g.curves) {
    if (!curve) continue;
    curve->hovered = false;
    curve->highlighted = -1;
  }
  glLabel* label = g.HoverLabel();
  glCurve* found = g.FindSampleAt(pos.x(), GraphY(pos.y()));
  if (label && found) {
    const int k = found->highlighted;
    found->hovered = true;
    label->position[0] = static_cast<float>(pos.x());
    label->position[1] = static_cast<float>(GraphY(pos.y()));
    label->position[2] = 0;
    SetText(label->name, found->name);
    std::snprintf(label->text, sizeof label->text, "[ %d, %3.2f ]", TruncatedInt(found->x[k]), found->y[k]);
    label->visible = true;
  } else if (label) {
    label->visible = false;
  }
  update();
}

void GLWidget::Pan(const QPoint& pos) {
  glGraph& g = *mGraph;
  const float dx = Ux(static_cast<float>(pos.x() - mLastPosition.x()));
  const float dy = Uy(static_cast<float>(pos.y() - mLastPosition.y()));
  // The width is cut to whole frames and restored when an end is reached. With 5..105 and dx = 8
  // the start would be -3, so the range becomes 0..100.
  const float w = static_cast<float>(TruncatedInt(g.xMax - g.xMin));
  const float xMin = g.xMin - dx;
  if (xMin < 0) {
    g.xMin = 0;
    g.xMax = w;
  } else {
    g.xMin = xMin;
    g.xMax -= dx;
    if (g.xMax > static_cast<float>(mFrameLimit)) {
      g.xMax = static_cast<float>(mFrameLimit);
      g.xMin = static_cast<float>(mFrameLimit) - w;
    }
  }
  // Qt's y grows downwards, so adding dy makes the curves follow the pointer.
  g.yMin += dy;
  g.yMax += dy;
}

bool GLWidget::Zoom(const QPoint& pos) {
  glGraph& g = *mGraph;
  const float limit = static_cast<float>(mFrameLimit);
  const float d = Ux(static_cast<float>(pos.x() - mLastPosition.x()));
  const float r = g.xMax - g.xMin;
  const float t = d + mZoomAccumulator;
  // Movement below two frames is collected until it is enough for a step.
  if (std::fabs(t) < 2) {
    mZoomAccumulator = t;
  } else {
    mZoomAccumulator = 0;
    if (!(d > 0 && r < 10)) {  // no zooming in below 10 frames
      // a is the pressed point's share of the range, which splits the change between the ends.
      // With 0..200, a press at 50 and t = 8, a is 0.25 and the range becomes 2.5..194.5: the 0.5
      // shifts both ends alike, so the span shrinks by exactly t.
      const float a = r != 0 ? static_cast<float>(X(mPressPosition.x()) - g.xMin) / r : 0.5f;
      g.xMin += a * t + 0.5f;
      if (g.xMin < 0) g.xMin = 0;
      if (g.xMin > limit) g.xMin = limit - 10;
      g.xMax -= (1 - a) * t - 0.5f;
      if (g.xMax > limit) g.xMax = limit;
      if (g.xMax <= 0) g.xMax = 10;
      // Comes last because the limits above can move one end past the other.
      if (g.xMax < g.xMin) g.xMin = g.xMax - 1;
      // Needed here as well as in the caller, which skips both calls when the vertical part below
      // returns false.
      update();
      EmitRange();
    }
  }
  const float e = Uy(static_cast<float>(pos.y() - mLastPosition.y()));
  const float h = g.yMax - g.yMin;
  if (e > 0 && h < 0.2f) {  // no zooming in below 0.2
    mLastPosition = pos;
    return false;
  }
  const float b = h != 0 ? static_cast<float>(Y(mPressPosition.y()) - g.yMin) / h : 0.5f;
  g.yMin += b * e;
  g.yMax -= (1 - b) * e;
  if (g.yMax < g.yMin) g.yMin = g.yMax - 0.2f;
  return true;
}

void GLWidget::EmitRange() {
  emit startFrameChanged(TruncatedInt(mGraph->xMin));
  emit stopFrameChanged(TruncatedInt(mGraph->xMax));
}
