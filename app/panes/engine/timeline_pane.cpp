/*
 * Builds the transport pane and turns button presses, slider moves and arrow keys into calls on
 * the core. The constructor creates the widgets, gives the buttons their pictures and tips, and
 * ends with a first RefreshStatus. From then on data runs two ways: the handlers pass commands to
 * the core without touching the readouts, and RefreshStatus reads the timeline and camera groups
 * back into the slider, labels and strip. mRefreshing keeps the two paths apart, since setting the
 * slider from code raises the same signal as a user's drag. The start, end and slider handlers
 * also clear the trackables' histories.
 */
#include "app/panes/engine/timeline_pane.h"

#include "app/kit/markup_static.h"
#include "app/kit/markup_translation.h"
#include "app/panes/engine/engine_pane_support.h"
#include "app/panes/engine/engine_pane_texts.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_track.h"
#include "tracking/trackables/trackable_list.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// The transport pictures (20 x 20), drawn once and registered under their ids.
QImage TransportPicture(int button) {
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it has to be cleared before anything is drawn over
  // part of it.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(210, 210, 210);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  // Fills a triangle 12 pixels high whose tip sits at mid-height (y = 10). left and right are its
  // horizontal extent whichever way it points, so left stays the smaller number.
  auto triangle = [&](double left, double right, bool pointsRight) {
    QPainterPath path;
    if (pointsRight) {
      path.moveTo(left, 4), path.lineTo(right, 10), path.lineTo(left, 16);
    } else {
      path.moveTo(right, 4), path.lineTo(left, 10), path.lineTo(right, 16);
    }
    path.closeSubpath();
    p.drawPath(path);
  };
  switch (button) {
    case cTimelineDialog::kToStart: p.drawRect(QRectF(4, 4, 2, 12)), triangle(6, 15, false); break;
    case cTimelineDialog::kPlayBackward: triangle(4, 15, false); break;
    case cTimelineDialog::kStop: p.drawRect(QRectF(5, 5, 10, 10)); break;
    case cTimelineDialog::kPlay: triangle(5, 16, true); break;
    case cTimelineDialog::kToEnd: triangle(5, 14, true), p.drawRect(QRectF(14, 4, 2, 12)); break;
    case cTimelineDialog::kRecord: p.setBrush(QColor(220, 50, 50)), p.drawEllipse(QRectF(4, 4, 12, 12)); break;
    case cTimelineDialog::kStepBack: p.drawRect(QRectF(4, 5, 2, 10)), triangle(7, 15, false); break;
    case cTimelineDialog::kStepForward: triangle(5, 13, true), p.drawRect(QRectF(14, 5, 2, 10)); break;
  }
  return image;
}

// Picture ids in the order of the Button enum.
constexpr int kPictureOffset[cTimelineDialog::kButtonCount] = {0, 1, 2, 5, 3, 4, 6, 7};
// Indexed by Button like the table above, so a change to the enum's order has to be made in both.
const char* const kToolTips[cTimelineDialog::kButtonCount] = {"To Start", "Play Backwards", "Stop", "Record",
                                                              "Play", "To End", "Step Back", "Step Forward"};

// The label needs autoFillBackground, or the grey Window colour would not be painted. Its text
// stands only until the first RefreshStatus.
QLabel* ValueStatic(QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("0.00s"), parent);
  label->setAlignment(Qt::AlignCenter);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  return label;
}

}  // namespace

cTimelineDialog::cTimelineDialog(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  EnginePanes::ApplyPaneLook(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(4);

  mSlider = new QSlider(Qt::Horizontal, this);
  mSlider->setRange(0, kSliderRange);
  mSlider->setTickPosition(QSlider::NoTicks);
  outer->addWidget(mSlider);

  auto* transport = new QHBoxLayout;
  transport->addStretch();
  for (int b : {kToStart, kPlayBackward, kStop, kRecord, kPlay, kToEnd}) {
    auto* button = new QPushButton(this);
    mButtons[b] = button;
    transport->addWidget(button);
  }
  transport->addStretch();
  outer->addLayout(transport);

  auto* readouts = new QGridLayout;
  // Puts a caption above its value in one grid column and stores the value label through the
  // pointer, so RefreshStatus can reach it later. Columns 1 and 3 are left for the step buttons,
  // which span both rows.
  auto addReadout = [&](int column, const QString& caption, QLabel** value) {
    auto* label = new CMarkupStatic(this);
    label->SetMarkupText(EnginePaneTexts::TimelineLabelMarkup(caption));
    label->setMinimumHeight(16);
    readouts->addWidget(label, 0, column);
    *value = ValueStatic(this);
    readouts->addWidget(*value, 1, column);
  };
  addReadout(0, QStringLiteral("LENGTH"), &mLength);
  mButtons[kStepBack] = new QPushButton(this);
  readouts->addWidget(mButtons[kStepBack], 0, 1, 2, 1, Qt::AlignCenter);
  addReadout(2, QStringLiteral("POS"), &mPosition);
  mButtons[kStepForward] = new QPushButton(this);
  readouts->addWidget(mButtons[kStepForward], 0, 3, 2, 1, Qt::AlignCenter);
  addReadout(4, QStringLiteral("SIZE"), &mSize);
  outer->addLayout(readouts);

  mStrip = new CMarkupStatic(this);
  mStrip->setMinimumHeight(20);
  outer->addWidget(mStrip);
  outer->addStretch();

  // Runs after all eight buttons exist, as it dereferences each one. A picture is registered only
  // if its id is not yet known, so a second pane reuses the first one's. Record, for example, has
  // enum value 3 and offset 5, which gives id 63005.
  for (int b = 0; b < kButtonCount; ++b) {
    const int id = kFirstImage + kPictureOffset[b];
    if (!Kit::MarkupImageManager::Find(id)) Kit::MarkupImageManager::Register(id, TransportPicture(b));
    QPushButton* button = mButtons[b];
    button->setIcon(QIcon(QPixmap::fromImage(*Kit::MarkupImageManager::Find(id))));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(40, 26);
    button->setToolTip(QString::fromLatin1(kToolTips[b]));
    // Tab can reach a button but a click does not move the focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(this);
  }
  mSlider->installEventFilter(this);

  connect(mButtons[kToStart], &QPushButton::clicked, this, [this] { OnToStart(); });
  connect(mButtons[kPlayBackward], &QPushButton::clicked, this, [this] { OnPlayBackward(); });
  connect(mButtons[kStop], &QPushButton::clicked, this, [this] { OnStop(); });
  connect(mButtons[kRecord], &QPushButton::clicked, this, [this] { OnRecord(); });
  connect(mButtons[kPlay], &QPushButton::clicked, this, [this] { OnPlay(); });
  connect(mButtons[kToEnd], &QPushButton::clicked, this, [this] { OnToEnd(); });
  connect(mButtons[kStepBack], &QPushButton::clicked, this, [this] { OnStepBack(); });
  connect(mButtons[kStepForward], &QPushButton::clicked, this, [this] { OnStepForward(); });
  // Connected after setRange, and silent while RefreshStatus is setting the value, so only moves
  // that did not come from a refresh reach the core.
  connect(mSlider, &QSlider::valueChanged, this, [this](int value) {
    if (!mRefreshing) OnSliderMoved(value);
  });
  setFocusPolicy(Qt::StrongFocus);
  RefreshStatus();
}

cTimelineDialog::~cTimelineDialog() = default;

QString cTimelineDialog::LengthText() const { return mLength->text(); }
QString cTimelineDialog::PositionText() const { return mPosition->text(); }
QString cTimelineDialog::SizeText() const { return mSize->text(); }

void cTimelineDialog::RefreshStatus() {
  cTimeline* timeline = mCore.Timeline();
  const double fraction = timeline ? timeline->PositionFraction() : 0.0;
  // setValue emits valueChanged before it returns, so the flag needs to cover just this call. The
  // cast drops the remainder: a fraction of 0.33339 becomes 3333. Without the flag that rounded
  // value would go back to the core as a seek to 0.3333 and clear the histories.
  mRefreshing = true;
  mSlider->setValue(static_cast<int>(fraction * kSliderRange));
  mRefreshing = false;

  const double start = timeline ? timeline->StartTime() : 0.0;
  const double length = timeline ? timeline->EndTime() - start : 0.0;
  const EnginePaneTexts::TimelineReadouts texts =
      EnginePaneTexts::FormatTimelineReadouts(length, fraction, timeline ? timeline->MemoryUsage() : 0);
  mLength->setText(texts.length);
  mPosition->setText(texts.position);
  mSize->setText(texts.size);

  const int groups = mCore.SyncGroupCount();
  std::vector<EnginePaneTexts::StripCell> cells;
  // One cell is pushed per group even when the group or its track is missing, so cell i stays
  // group i and the tip below can index the cells by group.
  for (int i = 0; i < groups; ++i) {
    EnginePaneTexts::StripCell cell;
    if (SyncGroup* group = mCore.SyncGroupByIndex(i)) {
      cell.background = EnginePaneTexts::StripCellColor(group->GetSettings().cameraColor, groups);
    }
    // Tracks are paired with groups by index. With no timeline, no length or too few tracks, the
    // cell keeps its default frame.
    if (length > 0 && timeline && i < timeline->TrackCount()) {
      if (const cTimelineTrack* track = timeline->Track(i)) {
        // The fraction is turned back into a time on the track: start 2, length 10 and fraction
        // 0.25 look up 4.5. A negative index is shown as frame 0.
        cell.frame = std::max(0, track->FindIndex(start + length * fraction));
      }
    }
    cells.push_back(cell);
  }
  mStripMarkup = groups > 0 ? EnginePaneTexts::TimelineStripMarkup(cells) : QString();
  mStrip->SetMarkupText(mStripMarkup);
  // The coloured cells carry no words of their own: the tip says what they count.
  QStringList tip;
  if (groups > 0) tip << "Frame at the playback position, per camera group:";
  // Groups are numbered from 1 here, so cell 0 reads as camera group 1. With no groups the tip is
  // empty.
  for (int i = 0; i < groups; ++i) tip << QString("Camera group %1: frame %2").arg(i + 1).arg(cells[static_cast<size_t>(i)].frame);
  mStrip->setToolTip(tip.join('\n'));
}

QString cTimelineDialog::StripToolTip() const { return mStrip->toolTip(); }

// Called after a jump in position; playing and stepping leave the histories alone. Does nothing if
// the core has no trackable list.
void cTimelineDialog::ClearHistories() {
  if (cTrackableList* list = mCore.Trackables()) list->ClearHistories();
}

void cTimelineDialog::OnToStart() {
  mCore.SeekToStart();
  ClearHistories();
}

void cTimelineDialog::OnPlayBackward() { mCore.PlayBackward(); }

// Ends in live mode in either case; the seek to the start comes first, and only if a recording is
// running.
void cTimelineDialog::OnStop() {
  if (mCore.IsTimelineRecording()) mCore.SeekToStart();
  mCore.GoLive();
}

// Works as a toggle: a press during a recording takes the same two steps as OnStop and returns
// before any question is asked.
void cTimelineDialog::OnRecord() {
  if (mCore.IsTimelineRecording()) {
    mCore.SeekToStart();
    mCore.GoLive();
    return;
  }
  cTimeline* timeline = mCore.Timeline();
  const bool append = mCore.ApplicationSettings().startRecordMode != 0;
  // The question comes up only when there is a take to lose: a timeline with a length other than
  // 0, and startRecordMode 0. Any answer but 101 leaves the take as it is.
  if (timeline && timeline->Length() != 0 && !append) {
    if (EnginePanes::ShowTaskDialog(this, QStringLiteral("OnTimelineOverwrite")) != 101) return;
  }
  mCore.StartRecording();
}

void cTimelineDialog::OnPlay() { mCore.PlayForward(); }

void cTimelineDialog::OnToEnd() {
  mCore.SeekToEnd();
  ClearHistories();
}

void cTimelineDialog::OnStepBack() { mCore.StepBackward(); }

void cTimelineDialog::OnStepForward() { mCore.StepForward(); }

void cTimelineDialog::OnSliderMoved(int value) {
  // The cast comes before the division, as integer division would give 0 for every value below
  // 10000. A slider value of 2500 asks for 0.25.
  mCore.SetPlaybackPosition(static_cast<double>(value) / kSliderRange);
  ClearHistories();
}

// Left and Right move one step, Up and Down ten, with Up going backwards. Other keys return false,
// so the caller can pass them on.
bool cTimelineDialog::HandleKey(int key) {
  int steps = 0;
  bool forward = true;
  switch (key) {
    case Qt::Key_Left: steps = 1, forward = false; break;
    case Qt::Key_Up: steps = 10, forward = false; break;
    case Qt::Key_Right: steps = 1; break;
    case Qt::Key_Down: steps = 10; break;
    default: return false;
  }
  cTimeline* timeline = mCore.Timeline();
  // The mode is checked once, before the steps. When not paused the key is still reported as
  // handled, so it does not fall through to the focused widget.
  if (timeline && timeline->Mode() == cTimeline::kModePaused) {
    for (int i = 0; i < steps; ++i) forward ? mCore.StepForward() : mCore.StepBackward();
  }
  return true;
}

// Installed on the slider and the buttons, which see keys before the pane does. Otherwise an arrow
// key would change the slider's value or move the focus between buttons instead of stepping.
bool cTimelineDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event)->key())) return true;
  return QWidget::eventFilter(watched, event);
}

void cTimelineDialog::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event->key())) QWidget::keyPressEvent(event);
}
