/*
 * Translates markup to HTML, loads it into a QTextDocument and paints that document over the
 * widget's own background. SetMarkupText builds the document and keeps the translation's fills,
 * alignment and scroll offset in mLayout, which paintEvent combines with the current size. If
 * translation fails there is no document, and only the background is painted.
 */
#include "app/kit/markup_static.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtCore/QUrl>

CMarkupStatic::CMarkupStatic(QWidget* parent) : QWidget(parent) {
  // Everything is painted here; the background is never erased separately.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CMarkupStatic::~CMarkupStatic() = default;

Kit::MarkupEnvironment CMarkupStatic::Environment() const {
  Kit::MarkupEnvironment environment;
  environment.controlColor = palette().color(QPalette::Window);
  environment.windowColor = palette().color(QPalette::Base);
  environment.fontFamily = font().family();
  return environment;
}

void CMarkupStatic::SetMarkupText(const QString& text) {
  // Dropped first, so a failed translation cannot leave the previous text showing.
  mDocument.reset();
  Kit::MarkupTranslation translation = Kit::TranslateMarkup(text, Environment());
  if (translation.ok) {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    QFont documentFont = font();
    documentFont.setPixelSize(12);
    document->setDefaultFont(documentFont);
    QImage spacer(1, 1, QImage::Format_ARGB32);
    spacer.fill(Qt::transparent);
    // Images are registered before setHtml, so the document finds them by URL when it lays out the
    // HTML. Ids the manager cannot find are skipped.
    document->addResource(QTextDocument::ImageResource, QUrl(Kit::MarkupSpacerUrl()), spacer);
    for (const int id : translation.imageIds) {
      if (const auto image = Kit::MarkupImageManager::Find(id)) {
        document->addResource(QTextDocument::ImageResource, QUrl(Kit::MarkupImageUrl(id)), *image);
      }
    }
    document->setHtml(translation.html);
    mDocument = std::move(document);
  }
  mLayout = std::move(translation);
  mLayout.html.clear();   // the document holds what is needed; no copy of the text is kept
  LayOut(width());
  update();
}

void CMarkupStatic::LayOut(int width) const {
  // At least 1, because a negative text width would turn off wrapping in QTextDocument.
  if (mDocument) mDocument->setTextWidth(std::max(1, width));
}

QSize CMarkupStatic::sizeHint() const {
  if (!mDocument) return QWidget::sizeHint();
  return mDocument->documentLayout()->documentSize().toSize();
}

void CMarkupStatic::paintEvent(QPaintEvent* event) {
  // Qt's backing store already double-buffers the paint, so rapid refreshes do not flicker.
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (!mDocument) return;
  for (const auto& fill : mLayout.fills) painter.fillRect(rect().marginsRemoved(fill.inset), fill.color);
  // Wrapping decides the content height, so the layout must match the current width before the
  // height is read.
  LayOut(width());
  const double contentHeight = mDocument->documentLayout()->documentSize().height();
  double top = 0;
  if (mLayout.vertical == Kit::MarkupVerticalAlignment::kCenter) {
    // A height of 100 with content of 40 gives a top of 30; content of 140 would give -20, so it
    // is held at 0 and the first lines stay in view.
    top = std::max(0.0, (height() - contentHeight) / 2);
  } else if (mLayout.vertical == Kit::MarkupVerticalAlignment::kBottom) {
    top = std::max(0.0, height() - contentHeight);
  }
  top += mLayout.scrollOffset;
  painter.translate(0, top);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  // The clip is in document coordinates, so the painter's shift is undone: with top at 30, an
  // exposed y of 50 becomes 20.
  context.clip = QRectF(event->rect()).translated(0, -top);
  mDocument->documentLayout()->draw(&painter, context);
}
