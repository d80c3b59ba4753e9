#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPalette>
#include <QtWidgets/QProxyStyle>

#include <memory>

class QApplication;
class QSettings;

// The application's dark look: the shared palette every pane, list, grid, tab strip and
// command bar is painted with, and the proxy style installed once on the application that
// routes the kit's own drawing (command bars, docking tabs and separators, sliders) to the
// kit pieces. Colours are named here once; other kit pieces take them from here.
namespace KitTheme {

// Backgrounds.
inline constexpr QRgb kPaneBackground = qRgb(60, 60, 60);     // panes, grids, tab pages
inline constexpr QRgb kListBackground = qRgb(35, 35, 35);     // lists, sliders, editors
inline constexpr QRgb kCaptionBackground = qRgb(66, 66, 66);  // pane captions, splitters, tab strips
inline constexpr QRgb kToolbarBackground = qRgb(47, 47, 47);  // toolbars of panes and views
// Texts.
inline constexpr QRgb kText = qRgb(170, 170, 170);
inline constexpr QRgb kTextBright = qRgb(174, 174, 174);
inline constexpr QRgb kListText = qRgb(135, 135, 135);
inline constexpr QRgb kHighlightedText = qRgb(235, 235, 235);
inline constexpr QRgb kWhite = qRgb(255, 255, 255);
inline constexpr QRgb kBlack = qRgb(0, 0, 0);
// The sunken frame drawn around docked pane contents and docking tab pages.
inline constexpr QRgb kSunkenOuter = qRgb(45, 45, 45);
inline constexpr QRgb kSunkenInner = qRgb(35, 35, 35);
inline constexpr QRgb kSunkenBottomInner = qRgb(13, 13, 13);
inline constexpr QRgb kSunkenBottomOuter = qRgb(105, 105, 105);

// The application's UI face: "Segoe UI", or "Arial" where that face is not installed.
QString UiFontFamily();

// The dark palette: window RGB(60,60,60), base RGB(35,35,35), texts as above.
QPalette DarkPalette();

// Installs the palette and a new Style on the application (the application owns it).
void Apply(QApplication& application);

// The application-wide style over Fusion. It draws the command-bar theme's menu items,
// the docking containers' tabs, the flat dock separators and floating frames, and
// disabled text drawn once; everything else is Fusion's drawing with the dark palette.
class Style : public QProxyStyle {
 public:
  Style();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override;
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The tab bars QMainWindow makes for panes docked into one container; they get the
// docking-tab look (CRZTabPaintManager), tab views keep their own theme.
bool IsDockingTabBar(const QWidget* widget);

}  // namespace KitTheme
