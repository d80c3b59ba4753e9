/*
 * Supplies the three-marker side of the shared ground plane pane: it lays out the controls, adds
 * the vertical offset box and answers the base pane's hooks from the module's options and engine.
 * The offset is parsed and stored in BeforeGroundPlane and used in AfterPlaneSet, so the hooks
 * must run in that order. SetModule has to come before any hook that reaches the engine.
 */
#include "modules/calibration/ui/ground_plane_dialog.h"

#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/ui/calibration_catalogue.h"
#include "modules/calibration/ui/module_qv_calibration.h"

#include "app/kit/property_grid.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <climits>
#include <string>

cQVGroundPlaneDialog::cQVGroundPlaneDialog(QWidget* parent)
    : cWandGroundPlanePane(QSize(168, 184), kCalibrationTaskDialogs, parent) {
  RegisterCalibrationTaskDialogs();
  int stored = 0;
  // With nothing stored, the member keeps its initial 55 mm.
  if (cModuleInterface::Instance()->GetPersistentInt("GroundPlaneVertOffset", &stored)) mVerticalOffset = stored;

  auto* label = new QLabel(QStringLiteral("Vertical Offset (mm)"), this);
  mOffsetEdit = new QLineEdit(this);
  setTabOrder(mOffsetEdit, mSetGroundPlane);  // the template's order: the offset, then its button

  Layout().Add(mPlaneGroup, QRect(3, 3, 160, 55), 0, 0, 1, 0);
  // Wider than the template's 64 units to the left, so the caption fits the UI face.
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Layout().Add(label, QRect(4, 21, 80, 8), 0.5, 0, 0.5, 0);
  Layout().Add(mOffsetEdit, QRect(88, 19, 52, 12), 0.5, 0, 0.5, 0);
  Layout().Add(mSetGroundPlane, QRect(48, 37, 76, 15), 0.5, 0, 0.5, 0);
  Layout().Add(mVolumeGroup, QRect(3, 62, 160, 107), 0, 0, 1, 0);
  Layout().Add(mGrid, QRect(8, 73, 143, 66), 0, 0, 1, 0);
  Layout().Add(mUndo, QRect(8, 150, 71, 14), 0, 0, 0, 0);
  Layout().Add(mApplyTranslation, QRect(82, 150, 71, 14), 1, 0, 1, 0);
  FitTemplate();
  // Needs mOffsetEdit to exist already. Called from a constructor, the virtual call runs this
  // class's version.
  FillTranslationFields();
}

cQVGroundPlaneDialog::~cQVGroundPlaneDialog() = default;

void cQVGroundPlaneDialog::SetModule(cModuleQVCalibration* module) {
  // Set before AttachModule, so the overrides can already reach the module if they are called from
  // there.
  mModule = module;
  AttachModule(module);
}

void cQVGroundPlaneDialog::FillTranslationFields() {
  cWandGroundPlanePane::FillTranslationFields();
  int stored = 0;
  // Reads the stored value again, so text typed but not yet used for a ground plane is replaced.
  if (cModuleInterface::Instance()->GetPersistentInt("GroundPlaneVertOffset", &stored)) mVerticalOffset = stored;
  mOffsetEdit->setText(QString::number(mVerticalOffset));
}

int cQVGroundPlaneDialog::ParseOffset(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  size_t i = 0;
  bool negative = false;
  // One sign at most is taken: "-55mm" gives -55 and "12.7" gives 12, but "+-5" gives 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    // Clamping after every digit keeps the next value * 10 + 9 well inside long long. The negative
    // limit is -INT_MAX, not INT_MIN.
    if (value > INT_MAX) value = INT_MAX;  // saturate; no wrap into a wrong offset
  }
  return static_cast<int>(negative ? -value : value);
}

cWandGroundPlanePane::PlaneSettings cQVGroundPlaneDialog::Settings() {
  const cCalibrationOptions& options = mModule->Options();
  return {options.applyResult, options.cameraGroup};
}

void cQVGroundPlaneDialog::BeforeGroundPlane() {
  mVerticalOffset = ParseOffset(mOffsetEdit->text());
  cModuleInterface::Instance()->SetPersistentInt("GroundPlaneVertOffset", mVerticalOffset);
}

void cQVGroundPlaneDialog::AfterPlaneSet() {
  // Millimetres to metres along y: 55 becomes 0.055. The divisor is a double, so the fraction is
  // not lost to integer division.
  cModuleInterface::Instance()->TranslateCaptureVolume(0.0, mVerticalOffset / 1000.0, 0.0, 0);
}

// StartSolver, StopSolver, CamerasMoved and EngineSerial use the engine unchecked, so this must be
// true before they are called.
bool cQVGroundPlaneDialog::HasEngine() { return mModule && mModule->Options().engine != nullptr; }

uint64_t cQVGroundPlaneDialog::EngineSerial() { return mModule->Options().engine->Serial(); }

bool cQVGroundPlaneDialog::SolverRunning() { return HasEngine() && mModule->Options().engine->SolverRunning(); }

void cQVGroundPlaneDialog::StopSolver() { mModule->Options().engine->StopSolver(); }

void cQVGroundPlaneDialog::CamerasMoved() {
  cCalibrationEngine* engine = mModule->Options().engine;
  for (int i = 0; i < engine->CameraCount(); ++i) engine->Camera(i)->GroundPlaneChanged();
  engine->SetGroundPlaneSet(true);
}

void cQVGroundPlaneDialog::StartSolver() { mModule->Options().engine->StartSolver(); }
