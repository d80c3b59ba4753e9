#pragma once

#include <QtWidgets/QWidget>

class cAppCore;
class CMarkupStatic;
class QLabel;
class QPushButton;
class QSlider;

// The "Record and Playback" pane: transport buttons over the engine's timeline, a position
// slider, the take's length, position and size, and one cell per camera group with the
// group's current frame. The pane holds no timeline state: every button calls the engine,
// and RefreshStatus shows the timeline as it is (the main window calls it on the tick after
// the engine reports a timeline or camera-group change). A take is never overwritten by a
// new recording without the user's answer. UI thread only.
class cTimelineDialog : public QWidget {
  Q_OBJECT

 public:
  // Button ids of the transport, for the window's commands and for tests.
  enum Button { kToStart, kPlayBackward, kStop, kRecord, kPlay, kToEnd, kStepBack, kStepForward, kButtonCount };
  static constexpr int kSliderRange = 10000;
  static constexpr int kFirstImage = 63000;   // the transport pictures' ids

  cTimelineDialog(cAppCore& core, QWidget* parent = nullptr);
  ~cTimelineDialog() override;

  void RefreshStatus();

  QPushButton* TransportButton(Button button) const { return mButtons[button]; }
  QSlider* Slider() const { return mSlider; }
  QString LengthText() const;
  QString PositionText() const;
  QString SizeText() const;
  CMarkupStatic* Strip() const { return mStrip; }
  const QString& StripMarkup() const { return mStripMarkup; }
  QString StripToolTip() const;

  // The actions, as the buttons run them.
  void OnToStart();
  void OnPlayBackward();
  void OnStop();
  void OnRecord();
  void OnPlay();
  void OnToEnd();
  void OnStepBack();
  void OnStepForward();
  void OnSliderMoved(int value);
  // Arrow keys step while paused; the four of them are always taken by the pane.
  bool HandleKey(int key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ClearHistories();

  cAppCore& mCore;
  QSlider* mSlider = nullptr;
  QPushButton* mButtons[kButtonCount] = {};
  QLabel* mLength = nullptr;
  QLabel* mPosition = nullptr;
  QLabel* mSize = nullptr;
  CMarkupStatic* mStrip = nullptr;
  QString mStripMarkup;
  bool mRefreshing = false;
};
