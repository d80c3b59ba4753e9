#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QSplitterHandle>

#include <memory>

class QSettings;

// The splitter of the camera pane: two windows side by side or one above the other with a
// 2-pixel bar between them. Side by side the left width stays when the splitter is
// resized, stacked the lower height stays; both are clamped to the minimums given at
// creation. The bar position is read from and written back to the application's profile:
// "splt/init_v<number>/VertSplitPos" (left width) and "splt/init_h<number>/HorizSplitPos"
// (lower height). Escape during a drag leaves the windows as they were.
class CSSplitter : public QSplitter {
  Q_OBJECT
 public:
  enum Mode : int { kSideBySide = 1, kStacked = 2 };
  static constexpr int kBarThickness = 2;

  // `profile` (not owned) stands for the application profile; null opens that.
  explicit CSSplitter(QSettings* profile = nullptr);
  ~CSSplitter() override;  // writes the bar position back

  // Makes the splitter a child of `owner` at `rect` with the given two windows (side by
  // side when `mode` has kSideBySide, otherwise stacked); the minimums are the left/upper
  // and right/lower ones. Returns true.
  bool CreateSplitter(int mode, QWidget* owner, QWidget* first, QWidget* second, int number, const QRect& rect,
                      int firstMinimum, int secondMinimum);
  void SetLiveResize(bool live) { setOpaqueResize(live); }
  // Side by side the left window ends at `position`; stacked the lower window starts there.
  void SetSplitPosition(int position);
  void ShowBottomPane();
  void HideBottomPane();

  int Number() const { return mNumber; }
  bool Stacked() const { return orientation() == Qt::Vertical; }
  int LeftWidth() const { return mLeftWidth; }
  int LowerHeight() const { return mLowerHeight; }
  bool BottomCollapsed() const { return mBottomCollapsed; }
  static QString VertKey(int number);
  static QString HorizKey(int number);

  // For the handle: the tracker of a drag that does not resize live.
  void ShowTracker(int position) { setRubberBand(position); }
  void HideTracker() { setRubberBand(-1); }
  void RememberSizes();

 protected:
  QSplitterHandle* createHandle() override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Layout();
  int Extent() const { return Stacked() ? height() : width(); }

  std::unique_ptr<QSettings> mOwnProfile;
  QSettings* mProfile;
  int mNumber = 0;
  int mFirstMinimum = 0;
  int mSecondMinimum = 0;
  int mLeftWidth = 0;
  int mLowerHeight = 0;
  bool mBottomCollapsed = false;
};

class CSSplitterHandle : public QSplitterHandle {
  Q_OBJECT
 public:
  CSSplitterHandle(Qt::Orientation orientation, CSSplitter* parent);
  bool Tracking() const { return mTracking; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int Position(QMouseEvent* event);
  void Stop();

  CSSplitter* mSplitter;
  bool mTracking = false;
  QPoint mPressGlobal;
  int mPressPosition = 0;  // the bar's position when pressed
  QList<int> mStartSizes;
  QPointer<QWidget> mPreviousFocus;
};
