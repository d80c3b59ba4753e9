#pragma once

#include "app/kit/theme.h"

#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include <memory>

// Tabs in two looks. Tool modules with several pages in one pane use CRZTabView, a tab
// widget whose strip is painted by CRZTabBaseTheme: a grey gradient strip, the selected
// tab a flat dark tab with cut upper corners and a light top line, the others only their
// grey captions. The tabs of panes docked into one container are QMainWindow's tab bars,
// which the application style paints through CRZTabPaintManager: only the selected tab
// sits on a black rounded shape.

class CRZTabBaseTheme {
 public:
  static constexpr QRgb kStripTop = qRgb(90, 90, 90);
  static constexpr QRgb kStripBottom = qRgb(60, 60, 60);
  static constexpr QRgb kHighlight = qRgb(76, 76, 76);
  static constexpr QRgb kBlend = qRgb(150, 150, 150);

  CRZTabBaseTheme();
  virtual ~CRZTabBaseTheme();

  // Sets the colours below (the kit's refresh has nothing to add here).
  void RefreshMetrics();
  QColor Outline() const { return mOutline; }
  QColor SelectedTab() const { return mSelectedTab; }
  QColor OtherTabs() const { return mOtherTabs; }
  QColor Text() const { return mText; }
  QColor SelectedText() const { return mSelectedText; }
  // The control's background: the selected-tab colour.
  QColor Background() const { return mSelectedTab; }

  // The strip: gradient (reversed for tabs at the bottom, across for side tabs) and the
  // outline line along its edge next to the pages.
  void DrawHeader(QPainter& painter, const QRect& strip, QTabWidget::TabPosition position) const;
  // One tab's outline and fill; `control` is the whole control's width for the joining line.
  void DrawTabOutline(QPainter& painter, const QRect& tab, bool selected, QTabWidget::TabPosition position,
                      const QRect& control) const;
  // A tab's fill: flat selected colour, or a gradient from the other-tabs colour blended
  // half with RGB(150, 150, 150) to the unblended colour.
  virtual QBrush FillTab(const QRect& tab, bool selected, QTabWidget::TabPosition position) const;

 private:
  QColor mOutline, mSelectedTab, mOtherTabs, mText, mSelectedText;
};

// The tab strip of a CRZTabView: tabs drawn by the view's theme.
class CRZTabViewBar : public QTabBar {
  Q_OBJECT
 public:
  explicit CRZTabViewBar(QWidget* parent = nullptr);
  void SetTheme(const CRZTabBaseTheme* theme) { mTheme = theme; update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawTab(QPainter& painter, int index) const;
  const CRZTabBaseTheme* mTheme = nullptr;
};

class CRZTabView : public QTabWidget {
  Q_OBJECT
 public:
  explicit CRZTabView(QWidget* parent = nullptr);
  ~CRZTabView() override;

  // The view owns the theme.
  void SetTheme(std::unique_ptr<CRZTabBaseTheme> theme);
  const CRZTabBaseTheme* Theme() const { return mTheme.get(); }
  CRZTabViewBar* Bar() const { return mBar; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<CRZTabBaseTheme> mTheme;
  CRZTabViewBar* mBar;
};

// The docking containers' tabs.
class CRZTabPaintManager {
 public:
  static constexpr QRgb kTabArea = KitTheme::kCaptionBackground;
  static constexpr QRgb kSelectedShape = qRgb(0, 0, 0);
  static constexpr QRgb kLowerLine = qRgb(86, 86, 86);
  static constexpr QRgb kSmoothing = qRgb(69, 69, 69);
  static constexpr QRgb kUpperPixels = qRgb(47, 47, 47);

  static void FillTabArea(QPainter& painter, const QRect& area);
  // No background for any tab; the selected one on a black rounded rectangle.
  static void DrawTabButton(QPainter& painter, const QRect& tab, bool selected);
  static QColor TextColour(bool selected);
};
