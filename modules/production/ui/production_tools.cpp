/*
 * Runs a frame-rate test: it counts the frames that FrameUpdate receives, works out their rate,
 * and reports by text and tones whether that rate lies in the accepted window. The start button
 * arms the module by clearing its count and setting its running flag; from then on FrameUpdate
 * drives the test and ends it itself. The settings live twice, in the module and in the dialog's
 * fields that the grid edits. Grid changes are copied to the module, while creating the pane or
 * loading settings copies them the other way. The module outlives a closed pane, so it checks for
 * a dialog before each use.
 */
#include "modules/production/ui/production_tools.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/property_grid_theme.h"
#include "camera/util/serializer.h"
#include "core/modules/module_factory.h"
#include "platform/tones.h"

#include <QtCore/QPointer>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <cmath>

namespace {

constexpr int kGridChanged = 3;
constexpr int kRateFrames = 20;          // the rate is figured on every 20th frame
constexpr double kEndMargin = 0.1;       // seconds before the test length that end it

QString Q(const char* text) { return QString::fromLatin1(text); }

// Only differences of this value are used, so its origin is irrelevant. A steady clock keeps a
// change of the system time from distorting a running test.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

cProductionToolsDialog::cProductionToolsDialog(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* box = new QGroupBox(Q("Metronel"), this);
  auto* boxLayout = new QVBoxLayout(box);
  auto* buttons = new QHBoxLayout;
  mStart = new QPushButton(Q("Start Test"), box);
  mStart->setDefault(true);
  mReset = new QPushButton(Q("Reset"), box);
  mReset->hide();
  buttons->addWidget(mStart);
  buttons->addStretch(1);
  buttons->addWidget(mReset);
  boxLayout->addLayout(buttons);
  mStatus = new QLabel(box);
  boxLayout->addWidget(mStatus);
  layout->addWidget(box);
  mGrid = new PropertyGrid(this);
  mGrid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(mGrid));
  layout->addWidget(mGrid, 1);
  // Two buttons of the form that do nothing; kept hidden.
  auto* nothing = new QPushButton(Q("Nothing Good"), this);
  nothing->hide();
  auto* applyResult = new QPushButton(Q("Apply Result"), this);
  applyResult->setEnabled(false);
  applyResult->hide();

  SetStatusText(Q("Status: Ready"));
  connect(mStart, &QPushButton::clicked, this, [this] { OnStartTest(); });
  connect(mReset, &QPushButton::clicked, this, [this] { OnReset(); });
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
}

cProductionToolsDialog::~cProductionToolsDialog() = default;

// Each item gets its starting value and the address of a dialog field, so the fields must hold the
// current settings before this is called.
void cProductionToolsDialog::BuildSettingsGrid() {
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  PropertyGridCategory* category = mGrid->AddCategory(Q("Metronel Production Test Settings"));
  category->Expand();
  category->AddChildItem(new PropertyGridItemDouble(Q("Test Length (sec)"), mTestLength, {}, &mTestLength));
  category->AddChildItem(new PropertyGridItemDouble(Q("Low Rate (fps)"), mLowRate, {}, &mLowRate));
  category->AddChildItem(new PropertyGridItemDouble(Q("High Rate (fps)"), mHighRate, {}, &mHighRate));
  mGrid->EndUpdate();
}

int cProductionToolsDialog::OnGridNotify(int code, PropertyGridItem*) {
  // Copies all three values whichever one changed. FrameUpdate reads the module's settings at each
  // check, so an edit also affects a test already running.
  if (code == kGridChanged && mModule) {
    mModule->Settings() = {mTestLength, mLowRate, mHighRate};
  }
  return 0;
}

void cProductionToolsDialog::OnStartTest() {
  SetStatusText(Q("Status: Testing Metronel"));
  if (mModule) {
    mModule->RestartStopwatch();
    // A count of zero makes the next FrameUpdate restart the stopwatch, so the wait between the
    // click and the first frame does not lower the rate.
    mModule->ResetFrameCount();
    mModule->SetRunning(true);
  }
  BuildSettingsGrid();
}

void cProductionToolsDialog::OnReset() {
  SetStatusText(Q("Status: Ready"));
  if (mModule) mModule->SetRunning(false);
  BuildSettingsGrid();
}

void cProductionToolsDialog::SetStatusText(const QString& text) { mStatus->setText(text); }

void cProductionToolsDialog::ShowTestStatus(float rate, float seconds, bool finished, bool passed) {
  const char* format = !finished ? "Testing: (%.2f FPS) Time: %.1f sec"
                       : passed  ? "Results: %.2f FPS over %.1f sec --> Success"
                                 : "Results: %.2f FPS over %.1f sec --> Failure";
  SetStatusText(QString::asprintf(format, static_cast<double>(rate), static_cast<double>(seconds)));
}

// --- the module ---

struct cModuleProductionTools::PaneHold {
  QPointer<cProductionToolsDialog> dialog;   // the window may go with its dock first
};

// The clock must be set before RestartStopwatch calls it, since calling an empty std::function
// throws.
cModuleProductionTools::cModuleProductionTools() : mPane(new PaneHold), mClock(SteadySeconds) {
  RestartStopwatch();
}

cModuleProductionTools::~cModuleProductionTools() {
  // The QPointer turns null if the parent has already destroyed the dialog, and deleting null does
  // nothing. A dialog still alive must go here because it holds a plain pointer to this module.
  delete mPane->dialog.data();
  delete mPane;
}

cProductionToolsDialog* cModuleProductionTools::Dialog() const { return mPane->dialog.data(); }

void* cModuleProductionTools::CreatePane(void* parent) {
  // A repeated call returns the existing pane and ignores the new parent. If the old pane was
  // destroyed, a new one is filled from the module's settings.
  if (!mPane->dialog) {
    mPane->dialog = new cProductionToolsDialog(static_cast<QWidget*>(parent));
    mPane->dialog->SetModule(this);
    mPane->dialog->mTestLength = mSettings.testLength;
    mPane->dialog->mLowRate = mSettings.lowRate;
    mPane->dialog->mHighRate = mSettings.highRate;
    mPane->dialog->BuildSettingsGrid();
  }
  return mPane->dialog.data();
}

void cModuleProductionTools::FrameUpdate(double, int, Marker*) {
  if (!mRunning) return;
  if (mFrameCount == 0) RestartStopwatch();   // the time base starts at the first frame
  ++mFrameCount;
  if (mFrameCount % kRateFrames != 0) return;
  const double elapsed = Elapsed();
  // No time passed gives no rate rather than an infinite one.
  const float rate = elapsed > 0.0 ? static_cast<float>((mFrameCount - 1) / elapsed) : 0.0f;
  cProductionToolsDialog* dialog = Dialog();
  if (dialog) dialog->ShowTestStatus(rate, static_cast<float>(Elapsed()), false, false);
  // Checks come only every 20 frames, so the margin avoids waiting for one more block. With 60 s
  // at 100 fps, frame 5980 at 59.79 s continues, and frame 6000 at 59.99 s ends the test.
  if (Elapsed() + kEndMargin < mSettings.testLength) return;

  // Compared in single precision, like the rate, so that a rate of exactly the bound passes.
  const bool passed = static_cast<float>(mSettings.lowRate) <= rate && rate <= static_cast<float>(mSettings.highRate);
  if (passed) {
    Platform::Beep(1000, 100);
    Platform::Beep(1200, 50);
    Platform::Beep(1000, 100);
  } else {
    // Falls from 1000 to 60 in steps of 20, which makes 48 short tones before the long one.
    for (int frequency = 1000; frequency > 50; frequency -= 20) Platform::Beep(frequency, 10);
    Platform::Beep(50, 500);
  }
  if (dialog) dialog->ShowTestStatus(rate, static_cast<float>(Elapsed()), true, passed);
  mRunning = false;
}

// The record is three doubles without a tag, so LoadSettings must read them in this same order.
void cModuleProductionTools::SaveSettings(Core::cSerializer& stream) {
  stream.WriteDouble(mSettings.testLength);
  stream.WriteDouble(mSettings.lowRate);
  stream.WriteDouble(mSettings.highRate);
}

void cModuleProductionTools::LoadSettings(Core::cSerializer& stream) {
  const double length = stream.ReadDouble();
  const double low = stream.ReadDouble();
  const double high = stream.ReadDouble();
  // A damaged blob must not leave a test that never ends or never passes.
  if (std::isfinite(length) && std::isfinite(low) && std::isfinite(high)) mSettings = {length, low, high};
  if (cProductionToolsDialog* dialog = Dialog()) {
    dialog->mTestLength = mSettings.testLength;
    dialog->mLowRate = mSettings.lowRate;
    dialog->mHighRate = mSettings.highRate;
    dialog->BuildSettingsGrid();
  }
}

namespace {
cModuleSource<cModuleProductionTools> sProductionToolsSource;
}

// An empty body is enough: the reference alone makes a linker take this object file from a static
// library, and the registration object above comes with it.
void LinkProductionToolsModule() {}
