#pragma once

#include <QtCore/QRect>
#include <QtCore/QSize>

#include <QtWidgets/QWidget>

#include <vector>

// Places a pane's controls as its dialog template does: each control has a rectangle in
// dialog units and four anchors, the fractions of the pane's growth beyond the template's
// size that move its left, top, right and bottom edges.
class cAnchoredLayout {
 public:
  explicit cAnchoredLayout(QSize templateUnits) : mTemplate(templateUnits) {}
  void Add(QWidget* control, QRect units, double left, double top, double right, double bottom);
  QSize TemplateSize() const { return ToPixels(QRect(QPoint(0, 0), mTemplate)).size(); }
  void Apply(QSize size) const;
  static QRect ToPixels(QRect units);

 private:
  struct Entry {
    QWidget* control;
    QRect units;
    double anchors[4];
  };
  QSize mTemplate;
  std::vector<Entry> mEntries;
};

// A pane built from a dialog template: its controls keep their anchors as it resizes, in
// the template's 8-point font of the application's UI face.
class cAnchoredPane : public QWidget {
 protected:
  cAnchoredPane(QSize templateUnits, QWidget* parent);
  cAnchoredLayout& Layout() { return mLayout; }
  void FitTemplate();  // the template's own size, controls placed
  void resizeEvent(QResizeEvent* event) override;

 private:
  cAnchoredLayout mLayout;
};
