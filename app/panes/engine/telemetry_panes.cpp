/*
 * Feeds two live text panes, one for the current trackable and one for frame statistics. Both
 * build on cRealTimeInfoPane, which owns the text widget and displays the markup passed to Show.
 * Their UpdateInfo methods first ask the throttle whether an update is due, then collect figures
 * from the core and have EnginePaneTexts turn them into markup. TelemetryOf is the shared step
 * that copies a trackable's state into the plain record used for the text.
 */
#include "app/panes/engine/telemetry_panes.h"

#include "app/kit/markup_static.h"
#include "core/app_core.h"
#include "tracking/trackables/trackable.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QVBoxLayout>

cRealTimeInfoPane::cRealTimeInfoPane(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  EnginePanes::ApplyPaneLook(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  auto* box = new QGroupBox(QStringLiteral("Real-Time Information"), this);
  auto* inner = new QVBoxLayout(box);
  mText = new CMarkupStatic(box);
  inner->addWidget(mText);
  outer->addWidget(box);
}

// Keeps the markup in mMarkup as well as passing it to the widget.
void cRealTimeInfoPane::Show(const QString& markup) {
  mMarkup = markup;
  mText->SetMarkupText(mMarkup);
}

EnginePaneTexts::TrackableTelemetry TelemetryOf(const cTrackable& trackable, bool rightHanded) {
  const CSolveState& state = trackable.State();
  EnginePaneTexts::TrackableTelemetry t;
  // strnlen stops at the size of the array, so a name that fills it without a terminator is not
  // read past its end.
  t.name = QString::fromLocal8Bit(trackable.Settings().name,
                                  static_cast<int>(strnlen(trackable.Settings().name, sizeof(trackable.Settings().name))));
  t.tracked = state.tracked;
  t.markerCount = trackable.MarkerCount();
  // The loop is bounded by the marker count and by kMaxMarkers. Flags of found, missing, found
  // give foundMarkers 2 beside a markerCount of 3.
  for (int i = 0; i < t.markerCount && i < cTrackable::kMaxMarkers; ++i) t.foundMarkers += state.found[i] ? 1 : 0;
  t.framesUntracked = state.framesUntracked;
  t.x = state.x, t.y = state.y, t.z = state.z;
  t.yaw = state.yaw, t.pitch = state.pitch, t.roll = state.roll;
  t.meanError = state.meanError;
  // The handedness conversion comes last, on the finished record, so the trackable's own state is
  // untouched.
  return EnginePaneTexts::RightHanded(t, rightHanded);
}

cTrackablesTelemetryDialog::cTrackablesTelemetryDialog(cAppCore& core, QWidget* parent)
    : cRealTimeInfoPane(core, parent) {}

cTrackablesTelemetryDialog::~cTrackablesTelemetryDialog() = default;

void cTrackablesTelemetryDialog::UpdateInfo() {
  // When no update is due, the text already shown stays and no figures are gathered.
  if (!Throttle().Due(this)) return;
  const cTrackable* trackable = mCore.CurrentTrackable();
  Show(trackable ? EnginePaneTexts::TrackableTelemetryMarkup(
                       TelemetryOf(*trackable, mCore.ApplicationSettings().rightHandedSystem != 0))
                 : EnginePaneTexts::NoSelectedTrackableMarkup());
}

cFrameTelemetryDialog::cFrameTelemetryDialog(cAppCore& core, QWidget* parent) : cRealTimeInfoPane(core, parent) {}

cFrameTelemetryDialog::~cFrameTelemetryDialog() = default;

void cFrameTelemetryDialog::UpdateInfo() {
  if (!Throttle().Due(this)) return;
  const cAppCoreStatistics& figures = mCore.Statistics();
  EnginePaneTexts::FrameStatistics s;
  s.cameraRate = figures.frameRate;
  // The display rate comes from an optional callback and reads 0 when none is set.
  s.displayRate = mDisplayRate ? mDisplayRate() : 0.0;
  s.markers2D = figures.objectCount;
  s.markers3D = mCore.MarkerCount();
  s.trackedTrackables = figures.trackedTrackables;
  const cTrackable* trackable = mCore.CurrentTrackable();
  if (trackable) {
    const EnginePaneTexts::TrackableTelemetry t =
        TelemetryOf(*trackable, mCore.ApplicationSettings().rightHandedSystem != 0);
    // The record is passed by address and lives only to the end of this block. A null pointer, as
    // in the other branch, means there is no current trackable, and the frame figures are still
    // shown.
    Show(EnginePaneTexts::FrameInformationMarkup(s, &t));
  } else {
    Show(EnginePaneTexts::FrameInformationMarkup(s, nullptr));
  }
}
