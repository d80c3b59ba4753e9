#pragma once

#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>

// Stands in for the 3D document view until the views are built: the dark view
// background with its caption and the engine's live figures, redrawn on every tick, so
// the window visibly follows the engine. The views replace it through the main window's
// central widget.
class cViewportStandIn : public QWidget {
  Q_OBJECT
 public:
  explicit cViewportStandIn(QWidget* parent = nullptr);
  // The lines drawn under the caption, asked at every paint.
  void SetFigures(std::function<QStringList()> figures) { mFigures = std::move(figures); }
  uint64_t PaintCount() const { return mPaints; }
  QStringList Figures() const { return mFigures ? mFigures() : QStringList(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QStringList()> mFigures;
  uint64_t mPaints = 0;
};
