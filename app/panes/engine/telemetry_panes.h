#pragma once

#include "app/panes/engine/engine_pane_support.h"
#include "app/panes/engine/engine_pane_texts.h"

#include <QtWidgets/QWidget>

#include <functional>

class cAppCore;
class cTrackable;
class CMarkupStatic;

// The selected trackable as the real-time panes show it (the "Right Handed System" flip
// applied).
EnginePaneTexts::TrackableTelemetry TelemetryOf(const cTrackable& trackable, bool rightHanded);

// The one markup text of a real-time pane in its "Real-Time Information" box, rebuilt by
// the pane's UpdateInfo at most once per throttle interval while the pane is visible.
class cRealTimeInfoPane : public QWidget {
  Q_OBJECT

 public:
  const QString& Markup() const { return mMarkup; }
  CMarkupStatic* Text() const { return mText; }
  EnginePanes::cUpdateThrottle& Throttle() { return mThrottle; }

 protected:
  cRealTimeInfoPane(cAppCore& core, QWidget* parent);
  void Show(const QString& markup);

  cAppCore& mCore;

 private:
  CMarkupStatic* mText = nullptr;
  QString mMarkup;
  EnginePanes::cUpdateThrottle mThrottle;
};

// The "Real-Time Info" tab: the engine's selected trackable in large text (name, tracked
// state, position in millimetres, orientation in degrees, mean marker error). UpdateInfo
// runs on every tick of the main window and rebuilds at most 20 times a second while the
// tab is visible. UI thread only.
class cTrackablesTelemetryDialog : public cRealTimeInfoPane {
  Q_OBJECT

 public:
  cTrackablesTelemetryDialog(cAppCore& core, QWidget* parent = nullptr);
  ~cTrackablesTelemetryDialog() override;

  void UpdateInfo();
};

// The "Frame Info" pane: the engine's frame statistics (camera and display frame rates,
// 2D and 3D markers, tracked trackables) and, with a trackable selected, its summary.
// The display rate is the main window's tick rate, asked of the window through a
// provider (0 without one). UI thread only.
class cFrameTelemetryDialog : public cRealTimeInfoPane {
  Q_OBJECT

 public:
  cFrameTelemetryDialog(cAppCore& core, QWidget* parent = nullptr);
  ~cFrameTelemetryDialog() override;

  void SetDisplayRateProvider(std::function<double()> provider) { mDisplayRate = std::move(provider); }
  void UpdateInfo();

 private:
  std::function<double()> mDisplayRate;
};
