#include "app/panes/engine/telemetry_panes.h"

#include "app/kit/markup_static.h"
#include "core/app_core.h"
#include "tracking/trackables/trackable.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QVBoxLayout>

namespace {

// The pane's one group box around its markup text, both growing with the pane.
CMarkupStatic* BuildInformationBox(QWidget* pane) {
  EnginePanes::ApplyPaneLook(pane);
  auto* outer = new QVBoxLayout(pane);
  outer->setContentsMargins(6, 6, 6, 6);
  auto* box = new QGroupBox(QStringLiteral("Real-Time Information"), pane);
  auto* inner = new QVBoxLayout(box);
  auto* text = new CMarkupStatic(box);
  inner->addWidget(text);
  outer->addWidget(box);
  return text;
}

}  // namespace

EnginePaneTexts::TrackableTelemetry TelemetryOf(const cTrackable& trackable, bool rightHanded) {
  const CSolveState& state = trackable.State();
  EnginePaneTexts::TrackableTelemetry t;
  t.name = QString::fromLocal8Bit(trackable.Settings().name,
                                  static_cast<int>(strnlen(trackable.Settings().name, sizeof(trackable.Settings().name))));
  t.tracked = state.tracked;
  t.markerCount = trackable.MarkerCount();
  for (int i = 0; i < t.markerCount && i < cTrackable::kMaxMarkers; ++i) t.foundMarkers += state.found[i] ? 1 : 0;
  t.framesUntracked = state.framesUntracked;
  t.x = state.x, t.y = state.y, t.z = state.z;
  t.yaw = state.yaw, t.pitch = state.pitch, t.roll = state.roll;
  t.meanError = state.meanError;
  return EnginePaneTexts::RightHanded(t, rightHanded);
}

cTrackablesTelemetryDialog::cTrackablesTelemetryDialog(cAppCore& core, QWidget* parent)
    : QWidget(parent), mCore(core), mText(BuildInformationBox(this)) {}

cTrackablesTelemetryDialog::~cTrackablesTelemetryDialog() = default;

void cTrackablesTelemetryDialog::UpdateInfo() {
  if (!mThrottle.Due(this)) return;
  const cTrackable* trackable = mCore.CurrentTrackable();
  mMarkup = trackable ? EnginePaneTexts::TrackableTelemetryMarkup(
                            TelemetryOf(*trackable, mCore.ApplicationSettings().rightHandedSystem != 0))
                      : EnginePaneTexts::NoSelectedTrackableMarkup();
  mText->SetMarkupText(mMarkup);
}

cFrameTelemetryDialog::cFrameTelemetryDialog(cAppCore& core, QWidget* parent)
    : QWidget(parent), mCore(core), mText(BuildInformationBox(this)) {}

cFrameTelemetryDialog::~cFrameTelemetryDialog() = default;

void cFrameTelemetryDialog::UpdateInfo() {
  if (!mThrottle.Due(this)) return;
  const cAppCoreStatistics& figures = mCore.Statistics();
  EnginePaneTexts::FrameStatistics s;
  s.cameraRate = figures.frameRate;
  s.displayRate = mDisplayRate ? mDisplayRate() : 0.0;
  s.markers2D = figures.objectCount;
  s.markers3D = mCore.MarkerCount();
  s.trackedTrackables = figures.trackedTrackables;
  const cTrackable* trackable = mCore.CurrentTrackable();
  if (trackable) {
    const EnginePaneTexts::TrackableTelemetry t =
        TelemetryOf(*trackable, mCore.ApplicationSettings().rightHandedSystem != 0);
    mMarkup = EnginePaneTexts::FrameInformationMarkup(s, &t);
  } else {
    mMarkup = EnginePaneTexts::FrameInformationMarkup(s, nullptr);
  }
  mText->SetMarkupText(mMarkup);
}
