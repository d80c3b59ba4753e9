/*
 * Tracks a three-marker wand as it moves through the volume and shows its smoothed length and
 * error, so the accuracy of the calibration can be read off directly. While the pane is visible, a
 * frame runs in a fixed order: rebuild the wand model if the refresh interval has passed, feed the
 * markers to a private trackable list, solve, store the two end markers in a ring, then let the
 * panel read the solved state back from the module. The 3D view draws the ring as coloured lines.
 * The smoothed length is one file-wide value, shared by all instances.
 */
#include "modules/spanrigcalibration/ui/accuracy_wand.h"

#include "core/modules/module_factory.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/ui/module_qv_calibration.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

cModuleSource<cModuleAccuracyWand> gSource;
constexpr int kFirstCalibrationModule = 7;
float gFilteredLength = 0.0f;

float Distance(const Marker& a, const Marker& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// The body is empty because the call itself matters: a reference from another unit makes the
// linker keep this object file, and gSource with it, when it comes from a static library.
void LinkModuleAccuracyWand() {}

// ---------------------------------------------------------------------------------------
// Panel

cQTAccuracyWandGui::cQTAccuracyWandGui(cModuleAccuracyWand* module, QWidget* parent)
    : QMainWindow(parent), mModule(module) {
  setWindowFlags(Qt::Widget);  // a panel inside the pane, not a window of its own
  setObjectName(QStringLiteral("cQTAccuracyWandGui"));
  resize(360, 608);
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralWidget"));
  auto* layout = new QVBoxLayout(central);
  layout->setObjectName(QStringLiteral("verticalLayout"));
  layout->setSpacing(6);
  layout->setContentsMargins(11, 11, 11, 11);
  layout->addItem(new QSpacerItem(20, 155, QSizePolicy::Minimum, QSizePolicy::Expanding));
  mLabel = new QLabel(central);
  mLabel->setObjectName(QStringLiteral("label"));
  mWandLength = new QLabel(central);
  mWandLength->setObjectName(QStringLiteral("labelWandLength"));
  mLabel3 = new QLabel(central);
  mLabel3->setObjectName(QStringLiteral("label_3"));
  mWandError = new QLabel(central);
  mWandError->setObjectName(QStringLiteral("labelWandError"));
  for (QLabel* label : {mLabel, mWandLength, mLabel3, mWandError}) layout->addWidget(label);
  // The figures fit themselves to the panel's width; they never make the panel wider.
  for (QLabel* figure : {mWandLength, mWandError}) figure->setMinimumWidth(1);
  layout->addItem(new QSpacerItem(20, 155, QSizePolicy::Minimum, QSizePolicy::Expanding));
  setCentralWidget(central);
  retranslateUi();
  // Nothing shows until the first ShowMeasurement chooses between the search message and the
  // figures.
  for (QLabel* label : {mLabel, mLabel3, mWandLength, mWandError}) label->hide();
}

void cQTAccuracyWandGui::retranslateUi() {
  setWindowTitle(QStringLiteral("cQTAccuracyWandGui"));
  mLabel->setText(QStringLiteral("<html><body><p align=center><span style=font-size:12pt;>Wand Length</span></p></body></html>"));
  mLabel3->setText(QStringLiteral(
      "<html><body><p><span style=font-size:8pt;></span></p><p><span style=font-size:12pt;></span></p>"
      "<p align=center><span style=font-size:12pt;>Wand Error</span></p></body></html>"));
}

void cQTAccuracyWandGui::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslateUi();
}

// Both FrameUpdate and UpdatePane come here, and a call with a tracked wand advances the filter by
// one step. The rate of calls therefore sets how quickly the figure settles.
void cQTAccuracyWandGui::ShowMeasurement() {
  if (!mModule || !mModule->PaneVisible()) return;
  cTrackable* wand = mModule->Wand();
  if (!wand || !wand->State().tracked) {
    mLabel->hide();
    mLabel3->hide();
    mWandLength->show();
    mWandError->hide();
    // The cast truncates, so 0.1 is added first: a product of 499.99997 still reads as 500 and not
    // 499.
    const int millimetres = static_cast<int>(mModule->WandLength() * 1000.0f + 0.1f);
    mWandLength->setText(QString::asprintf(
        "<html><body><hr><br><p align=center><span style=font-size:12pt;>Searching for %dmm<br>3-Marker "
        "Wand</p><br><hr></body></html>",
        millimetres));
    mFiguresShown = false;
    return;
  }
  mLabel->show();
  mLabel3->show();
  const CSolveState& state = wand->State();
  // Markers 0 and 2 are the wand's ends because RefreshWand places them at x = 0 and x = wand
  // length; marker 1 lies between them and is not measured.
  const float filtered = cModuleAccuracyWand::Filter(Distance(state.matched[0], state.matched[2]));
  // The end markers' distance where the solved pose expects them: a rigid pose keeps the
  // model's own distance, so it is taken from the model.
  const Marker* first = wand->GetMarker(0);
  const Marker* third = wand->GetMarker(2);
  float nominal = first && third ? Distance(*first, *third) : 0.0f;
  // A missing or zero-length model would divide by zero below, so the nominal length falls back to
  // 1 m.
  if (nominal == 0.0f) nominal = 1.0f;
  mLengthFigure = filtered * 1000.0f;
  // The sign is dropped, so short and long read alike: 0.495 m or 0.505 m against a nominal 0.5 m
  // both give 1.00 %.
  mErrorFigure = std::fabs(filtered / nominal - 1.0f) * 100.0f;
  mFiguresShown = true;
  ShowFigures();
  mWandLength->show();
  mWandError->show();
}

void cQTAccuracyWandGui::ShowFigures() {
  const QString length = QString::asprintf("%.1f mm", mLengthFigure);
  const QString error = QString::asprintf("%.2f %%", mErrorFigure);
  // 36 points unless the wider figure would not fit the panel: then as large as fits.
  const QMargins margins = centralWidget()->layout()->contentsMargins();
  const int room = std::max(1, width() - margins.left() - margins.right() - 4);
  QFont font = mWandLength->font();
  font.setPointSizeF(36.0);
  const QFontMetricsF metrics(font);
  const double widest = std::max(metrics.horizontalAdvance(length), metrics.horizontalAdvance(error));
  // Both figures share one size, set by the wider text. With 334 pixels of room and a text 400
  // wide at 36 points, 36 * 334 / 400 = 30.06 is floored to 30. Below 6 points the text stops
  // shrinking.
  mFigurePoints = widest > room ? std::max(6.0, std::floor(36.0 * room / widest)) : 36.0;
  const auto figure = [this](const QString& text) {
    return QString("<html><body><p align=center><span style=font-size:%1pt;>%2</p></body></html>")
        .arg(mFigurePoints)
        .arg(text.toHtmlEscaped());
  };
  mWandLength->setText(figure(length));
  mWandError->setText(figure(error));
}

void cQTAccuracyWandGui::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Refits the stored figures only. Calling ShowMeasurement here would push another step through
  // the filter on each resize.
  if (mFiguresShown) ShowFigures();
}

// ---------------------------------------------------------------------------------------
// Module

cModuleAccuracyWand::cModuleAccuracyWand() : mTrackables(std::make_unique<cTrackableList>()) {}

void cModuleAccuracyWand::SetSolveClock(std::function<double()> clock) { mTrackables->SetClock(std::move(clock)); }

// The QPointer turns null if a Qt parent has already destroyed the panel, which makes this delete
// harmless in either order of destruction.
cModuleAccuracyWand::~cModuleAccuracyWand() { delete mPanel.data(); }

float cModuleAccuracyWand::FilteredLength() { return gFilteredLength; }

float cModuleAccuracyWand::Filter(float measured) {
  // Starting from zero, a steady 0.5 m wand gives 0.025, then 0.04875, and comes within 1 % of its
  // length after about 90 steps.
  gFilteredLength = 0.05f * measured + 0.95f * gFilteredLength;
  return gFilteredLength;
}

bool cModuleAccuracyWand::PaneVisible() const { return mPanel && mPanel->isVisible(); }

void* cModuleAccuracyWand::CreatePane(void* parent) {
  if (!mPanel) {
    mPanel = new cQTAccuracyWandGui(this, static_cast<QWidget*>(parent));
    mPanel->show();  // shown with its parent
  }
  // Converted to QWidget* before it becomes void*, so a caller must cast back to exactly that
  // type.
  return static_cast<QWidget*>(mPanel.data());
}

void cModuleAccuracyWand::RefreshWand() {
  auto* calibration =
      dynamic_cast<cModuleQVCalibration*>(cModuleInterface::Instance()->ModuleByID(kFirstCalibrationModule));
  // Without the calibration module the previous wand, length and tolerance stay in use.
  if (!calibration) return;
  const cCalibrationOptions& options = calibration->Options();
  // The option is divided by 1000 because Draw3D compares the tolerance with distances in metres.
  mTolerance = static_cast<float>(options.wandErrorDisplayLimit / 1000.0);
  mWandLength = static_cast<float>(options.wandLength);
  if (mWand) {
    // The list holds no trackable but this wand, so its index is 0. The pointer is cleared at
    // once, so that a failed add below leaves null and not a stale wand.
    mTrackables->RemoveTrackable(0);
    mWand = nullptr;
  }
  Marker model[3] = {};
  model[1].x = static_cast<float>(options.centreOffset);
  model[2].x = mWandLength;
  auto wand = std::make_unique<cTrackable>(3, model, true);
  // Ownership is given up only if the list accepts the wand. Otherwise the unique_ptr deletes it,
  // mWand stays null and FrameUpdate stops early until a later refresh succeeds.
  if (mTrackables->AddTrackable(wand.get())) mWand = wand.release();
}

void cModuleAccuracyWand::FrameUpdate(double, int markerCount, Marker* markers) {
  if (!PaneVisible()) {
    // Hiding the pane discards the samples, so the 3D view starts empty when it is shown again.
    mSampleCount = 0;
    mWriteIndex = 0;
    return;
  }
  if (mRefreshTimer.Elapsed() > mRefreshSeconds) {
    mRefreshTimer.Start();
    RefreshWand();
  }
  if (!mWand) return;
  mTrackables->BeginFrame();
  for (int i = 0; i < markerCount && markers; ++i) mTrackables->AddMarker(markers[i]);
  mTrackables->Solve();
  const CSolveState& state = mWand->State();
  if (state.tracked) {
    // The count stops at 250 while the write index wraps from 249 to 0, so a full ring overwrites
    // its oldest pair.
    if (mSampleCount < kSamples) ++mSampleCount;
    mRingA[mWriteIndex] = state.matched[0];
    mRingB[mWriteIndex] = state.matched[2];
    mWriteIndex = (mWriteIndex + 1) % kSamples;
    mLastSeen.Start();
  } else if (mLastSeen.Elapsed() > mLossSeconds) {
    // Shorter dropouts keep the samples; they are cleared only once the wand has been unseen for
    // longer than mLossSeconds.
    mSampleCount = 0;
    mWriteIndex = 0;
  }
  if (mPanel) mPanel->ShowMeasurement();
}

void cModuleAccuracyWand::UpdatePane() {
  if (mPanel) mPanel->ShowMeasurement();
}

void cModuleAccuracyWand::Draw3D() {
  if (mSampleCount == 0) return;
  glEnable(GL_BLEND);
  glBegin(GL_LINES);
  for (int i = 0; i < mSampleCount; ++i) {
    const float d = Distance(mRingA[i], mRingB[i]) - mWandLength;
    // Both limits are exclusive. With a 0.5 m wand and a tolerance of 0.001, a pair 0.5005 m apart
    // is drawn in translucent blue and one 0.502 m apart in solid red. Stored pairs are judged by
    // the current settings, so a changed option recolours them.
    if (-mTolerance < d && d < mTolerance) {
      glColor4f(0.0f, 0.0f, 1.0f, 0.3f);
    } else {
      glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    }
    glVertex3f(mRingA[i].x, mRingA[i].y, mRingA[i].z);
    glVertex3f(mRingB[i].x, mRingB[i].y, mRingB[i].z);
  }
  glEnd();
  glDisable(GL_BLEND);
}
