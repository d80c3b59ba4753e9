#pragma once

#include <QtWidgets/QWidget>

class CRZDockingPane;

// Base of dialogs that fill a docking pane completely and draw their own title band at the
// top in place of the pane's caption. The docking panes give such a pane no caption, no
// sunken frame and, when floating, a caption-less frame; in return the band behaves like
// the pane's caption: pressing in it and moving drags the pane out to float, a double
// click toggles between docked and floating. A plain widget stands for the modeless
// dialog (a QDialog would hide itself on Escape).
class CDockingHostDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDefaultTitleBandHeight = 25;
  static constexpr const char* kWindowText = "DockingHost";

  explicit CDockingHostDialog(QWidget* parent = nullptr);
  ~CDockingHostDialog() override;

  int TitleBandHeight() const { return mTitleBandHeight; }

 protected:
  void SetTitleBandHeight(int height) { mTitleBandHeight = height; }
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  CRZDockingPane* Container() const;  // the docking pane around it, or null

  int mTitleBandHeight = kDefaultTitleBandHeight;
  bool mBandPressed = false;
};
