#pragma once

#include "app/kit/theme.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMainWindow>

class QSettings;
class QToolButton;

// Docking panes on QMainWindow's docks. Every pane of the main window is a CRZDockingPane
// made by the CRZDockingPaneManager. Panes docked into one container become tabs of the
// main window's tab bar (drawn by the docking tab look, CRZTabPaintManager); a pane torn
// off floats in its own frame with the dark five-pixel ring border; panes dropped onto a
// floating pane share one floating frame as tabs (Qt's floating tab group), whose caption
// and window title are its first tab's title. A pane whose content is
// a CDockingHostDialog has no caption and no sunken frame; the dialog's band is its caption.
// The layout is saved and restored whole in QMainWindow's own state format.

// The pane options of the kit, mapped onto dock features.
enum PaneOption : int {
  kPaneNoCloseable = 0x1,  // no DockWidgetClosable, no close button
  kPaneNoHideable = 0x2,   // the pane's show/hide action is disabled
  kPaneNoCaption = 0x4,    // an empty title-bar widget
};

// The drawing of the docking theme: captions, the sunken frame of docked panes, the
// floating frame's ring border and the flat bars between docked panes.
class CRZDockingPanePaintManager {
 public:
  static constexpr QRgb kSplitter = KitTheme::kCaptionBackground;
  static constexpr QRgb kCaption = KitTheme::kCaptionBackground;
  static constexpr QRgb kContainer = KitTheme::kPaneBackground;
  static constexpr QRgb kFrameMiddle = qRgb(90, 90, 90);
  static constexpr int kFloatingBorder = 5;
  static constexpr int kCaptionButton = 16;
  static constexpr int kCaptionButtonGap = 3;

  // The tab-row height (the larger of 24 and the text height plus 10) plus 4.
  static int CaptionHeight(const QFont& font);
  // A caption: RGB(66, 66, 66), the title inset 3 pixels on each side, then the buttons.
  static void DrawCaption(QPainter& painter, const QRect& strip, const QString& title, bool active);
  // The sunken frame below a docked pane's caption.
  static void DrawSunkenFrame(QPainter& painter, const QRect& rect);
  // The floating frame's border: black, RGB(60, 60, 60), two of RGB(90, 90, 90), black.
  static void DrawFloatingFrame(QPainter& painter, const QRect& rect);
  static void DrawSplitter(QPainter& painter, const QRect& rect);
};

// A pane's caption (its title-bar widget). Presses outside the buttons are left to the
// pane, so dragging it moves the pane and a double click floats or docks it. When hidden
// (no-caption option, host dialog, or tabbed with other panes) it takes no room.
class CRZDockingPaneCaption : public QWidget {
  Q_OBJECT
 public:
  explicit CRZDockingPaneCaption(QDockWidget* pane);
  void SetCollapsed(bool collapsed);
  bool Collapsed() const { return mCollapsed; }
  QToolButton* CloseButton() const { return mClose; }
  void UpdateButtons();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QDockWidget* mPane;
  QToolButton* mClose;
  bool mCollapsed = false;
};

class CRZDockingPane : public QDockWidget {
  Q_OBJECT
 public:
  // `name` is the object name the saved layout knows the pane by.
  CRZDockingPane(const QString& name, const QString& title, QWidget* content, int options,
                 QWidget* parent = nullptr);
  ~CRZDockingPane() override;

  QWidget* Content() const { return mContent.data(); }
  // Puts `content` in the pane in place of the current one (which goes back to the
  // caller, unparented from the pane's frame); panes whose contents come later use it.
  void SetContent(QWidget* content);
  int Options() const { return mOptions; }
  // The pane's least size. Contents needing more scroll inside the pane, so a pane never
  // asks its neighbours or the window for more than this.
  void SetMinimumPaneSize(const QSize& size);
  QSize MinimumPaneSize() const { return mMinimumPane; }
  // New option bits; features, caption and the hide action follow.
  void SetOptions(int options);
  // The content is a docking host dialog: no caption, no sunken frame.
  bool HostDialogMode() const;
  CRZDockingPaneCaption* Caption() const { return mCaption; }
  // `frameWithoutCaption`: the pane sits in a floating tab frame whose first pane is a
  // host dialog, so the frame shows no caption.
  void UpdateCaption(bool tabbed, bool frameWithoutCaption = false);
  // The floating frame the pane shares with other panes as a tab, or none.
  QWidget* TabFrame() const;
  // Floating alone or in a floating tab frame.
  bool Floats() const { return isFloating() || TabFrame(); }

  // The caption-press handling a host dialog's band uses: the pane follows the mouse
  // (floating once it moved the drag distance) until the button is released.
  void BeginCaptionDrag(const QPoint& globalPosition);
  void ContinueCaptionDrag(const QPoint& globalPosition);
  void EndCaptionDrag();
  // Docked to floating and back, as a double click on a caption does.
  void ToggleDocking();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Guarded: a content may be deleted by its owner (a module going with the engine core)
  // while the pane stays, and captions are settled later from queued calls.
  QPointer<QWidget> mContent;
  int mOptions;
  QSize mMinimumPane;   // invalid until set: the content's own least size holds
  CRZDockingPaneCaption* mCaption;
  bool mDragPressed = false;
  bool mDragMoving = false;
  QPoint mDragStart;
  QPoint mDragOffset;  // from the pane's top-left to the press point
};

class CRZDockingPaneManager : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLayoutVersion = 1;

  explicit CRZDockingPaneManager(QMainWindow* site);
  ~CRZDockingPaneManager() override;

  QMainWindow* Site() const { return mSite; }
  // A new pane docked at `area` of the site; the site owns it.
  CRZDockingPane* CreatePane(const QString& name, const QString& title, QWidget* content, Qt::DockWidgetArea area,
                             int options = 0);
  // Docks `pane` into the container of `with`, as one more tab.
  void AttachPane(CRZDockingPane* pane, CRZDockingPane* with);
  void FloatPane(CRZDockingPane* pane, const QRect& frame);
  CRZDockingPane* FindPane(const QString& name) const;
  QList<CRZDockingPane*> Panes() const;

  // The whole layout (docked places, tabs, floating frames, sizes) in Qt's state format.
  QByteArray SaveState() const;
  bool RestoreState(const QByteArray& state);
  void SaveLayout(QSettings& settings, const QString& key) const;
  bool LoadLayout(QSettings& settings, const QString& key);

  // Hides captions of tabbed panes (the tabs stand for them) and shows the others'; a
  // floating tab frame takes its first pane's title.
  void UpdateCaptions();

  // Qt's window for floating tabs; it is made and deleted by the site's layout.
  static bool IsTabFrame(const QObject* widget);
  QList<QWidget*> TabFrames() const;
  // The pane of the frame's first tab.
  static CRZDockingPane* FirstPane(QWidget* frame);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void QueueCaptionUpdate();
  void SettleTabFrame(QWidget* frame);
  bool IsOwnPane(const CRZDockingPane* pane) const;

  QPointer<QMainWindow> mSite;
};
