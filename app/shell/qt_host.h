#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// Hosts a Qt tool panel inside a pane's own window (the "native parent"): the panel's
// widgets live in this widget, and keyboard focus, modality and activation stay
// consistent between them and the windows around the pane. A modal dialog opened from
// the panel disables the pane until it is hidden; Tab past the panel's last widget moves
// the focus out to the pane; a left press or double click in the top 25 pixels of a
// child reaches the pane (to drag it by its caption strip).
class QWinWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCaptionStrip = 25;

  // parent is required.
  explicit QWinWidget(QWidget* parent, Qt::WindowFlags flags = {});
  ~QWinWidget() override;

  QWidget* NativeParent() const { return mParent; }
  bool ParentDisabled() const { return mParentDisabled; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void Watch(QObject* child);
  QPointer<QWidget> mParent;
  QPointer<QWidget> mPreviousFocus;
  bool mParentDisabled = false;
};
