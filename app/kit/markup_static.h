#pragma once

#include "app/kit/markup_translation.h"

#include <QtWidgets/QWidget>

#include <memory>

class QTextDocument;

// The static control through which information and status panes show formatted text. A
// pane hands it a whole markup string whenever the content changes (several do so on every
// refresh tick); the control keeps only the parsed document, lays it out against its
// current size at every paint and paints on the system menu colour. A text from which no
// element comes leaves the control showing only that colour.
class CMarkupStatic : public QWidget {
  Q_OBJECT

 public:
  explicit CMarkupStatic(QWidget* parent = nullptr);
  ~CMarkupStatic() override;

  // Replaces what the control shows; repaints on the next paint.
  void SetMarkupText(const QString& text);

  bool HasElement() const { return mDocument != nullptr; }
  const QTextDocument* Document() const { return mDocument.get(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kit::MarkupEnvironment Environment() const;
  void LayOut(int width) const;

  std::unique_ptr<QTextDocument> mDocument;   // the parsed element; none when empty
  Kit::MarkupTranslation mLayout;             // where the root places its content
};
