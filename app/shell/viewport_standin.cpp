/*
 * Paints a flat dark panel with a caption bar and, once a figures callback is set, the text lines
 * it returns.
 */
#include "app/shell/viewport_standin.h"

#include <QtGui/QPainter>

cViewportStandIn::cViewportStandIn(QWidget* parent) : QWidget(parent) {
  // Qt skips erasing the background, so each paint must fill the whole rect itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(320, 240);
}

void cViewportStandIn::paintEvent(QPaintEvent*) {
  ++mPaints;
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x3C, 0x3C, 0x3C));   // the view background 0x3C3C3C
  painter.fillRect(QRect(0, 0, width(), 22), QColor(0x2A, 0x2A, 0x2A));
  painter.setPen(QColor(0xEB, 0xEB, 0xEB));
  painter.drawText(QRect(8, 0, width() - 16, 22), Qt::AlignVCenter | Qt::AlignLeft, "Perspective View");
  if (!mFigures) return;
  int y = 40;
  painter.setPen(QColor(0xC0, 0xC0, 0xC0));
  for (const QString& line : mFigures()) {
    painter.drawText(QPoint(16, y), line);
    y += painter.fontMetrics().height() + 2;
  }
}
