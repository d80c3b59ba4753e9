#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <vector>

class QPainter;

// Asks a translucent dialog to compose its picture again.
class IRenderListener {
 public:
  virtual ~IRenderListener() = default;
  virtual void OnRenderChange() = 0;
};

// Something that draws itself onto a translucent dialog's picture, in list order.
class cRenderChild {
 public:
  virtual ~cRenderChild() = default;
  virtual void Draw(QPainter& painter) = 0;
  bool visible = true;
};

// A modeless frameless dialog whose whole face is a picture with per-pixel alpha: the
// transparent pixels show what lies behind. Dragged with the left button anywhere;
// centred in the screen's work area at creation; an optional companion dialog follows
// its moves and sizes.
class CTranslucentDialog : public QDialog, public IRenderListener {
  Q_OBJECT
 public:
  explicit CTranslucentDialog(QImage image, QWidget* parent = nullptr);
  ~CTranslucentDialog() override;

  void UpdateView();
  void OnRenderChange() override { UpdateView(); }
  void AddRenderChild(cRenderChild* child) { mRenderChildren.push_back(child); }   // not owned
  const QImage& Image() const { return mImage; }
  const QImage& Composed() const { return mComposed; }
  bool draggable = true;
  bool centre = true;
  // Hides the companion with the dialog.
  void HideAll();

 protected:
  // Subclasses supply these; the default has no companion and no render children.
  virtual QDialog* CreateCompanion() { return nullptr; }
  virtual void InitRenderChildren() {}
  void Initialise();

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage mImage;
  QImage mComposed;
  QDialog* mCompanion = nullptr;
  std::vector<cRenderChild*> mRenderChildren;
  bool mDragging = false;
  QPoint mDragOffset;
};

// The start-up splash: the program's 756 x 568 picture; Escape does not close it.
class CTransparentSplashDlg : public CTranslucentDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 756;
  static constexpr int kHeight = 568;
  explicit CTransparentSplashDlg(QWidget* parent = nullptr);
  void reject() override {}

  // The picture: a rounded panel with soft, transparent edges.
  static QImage Picture();
};
