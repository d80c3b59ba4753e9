#pragma once

#include <QtCore/QPoint>
#include <QtGui/QSurfaceFormat>
#include <QtOpenGLWidgets/QOpenGLWidget>

#include <memory>

struct glCurve;
class glGraph;
class glRenderer;

// The OpenGL view of one glGraph, drawn by its own glRenderer (compatibility-profile
// context). Mouse input becomes changes of the graph and signals: the left button picks
// a frame or drags a frame range (or a handle of the selection), the middle button pans,
// the right button zooms, a plain move shows the sample under the pointer, and in edit
// mode the left button paints (right of the grabbed sample) or erases samples.
//
// The timeline panel fills the graph's curves and sets its ranges and flags through
// Graph(); the curves stay the panel's. Signal values from data positions are truncated
// toward zero. User-interface thread only.
class GLWidget : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit GLWidget(QWidget* parent = nullptr, const QSurfaceFormat& format = DefaultFormat());
  ~GLWidget() override;

  // A compatibility-profile format: the renderer draws in immediate mode.
  static QSurfaceFormat DefaultFormat();

  glGraph* Graph() const { return mGraph.get(); }
  glRenderer* Renderer() const { return mRenderer.get(); }
  // Upper bound of x max while panning and zooming: the frames of the loaded take.
  void SetFrameLimit(int frames) { mFrameLimit = frames; }
  int FrameLimit() const { return mFrameLimit; }

 signals:
  void selectedRangeChanged(int start, int stop);
  void currentFrameChanged(int value);
  void startFrameChanged(int newValue);
  void stopFrameChanged(int newValue);

 public slots:
  void SetCurrentFrame(int Frame);
  void SetRangeStartFrame(int Frame);
  void SetRangeStopFrame(int Frame);

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double X(int p) const;  // Qt pixel x -> frame
  double Y(int p) const;  // Qt pixel y -> value
  float Ux(float n) const;
  float Uy(float n) const;
  int GraphY(int qtY) const { return height() - qtY; }
  void HoverStep(const QPoint& pos);
  void EditMove(const QPoint& pos);
  void Pan(const QPoint& pos);
  bool Zoom(const QPoint& pos);  // false when the vertical zoom in stopped
  void EmitRange();
  bool EditedCurveAlive() const;

  std::unique_ptr<glRenderer> mRenderer;  // made with the context
  std::unique_ptr<glGraph> mGraph;
  QPoint mLastPosition;
  QPoint mPressPosition;
  int mFrameLimit = 1;
  float mZoomAccumulator = 0;
  glCurve* mEditedCurve = nullptr;
  float mLastPaintedX = 0;
  float mPressSample = 0;
};
