#include "modules/calibration/ui/ground_plane_dialog.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_theme.h"
#include "app/kit/task_dialog.h"
#include "app/kit/theme.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/ui/anchored_layout.h"
#include "modules/calibration/ui/calibration_catalogue.h"
#include "modules/calibration/ui/module_qv_calibration.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <climits>
#include <cstdint>
#include <string>

cQVGroundPlaneDialog::cQVGroundPlaneDialog(QWidget* parent) : cAnchoredPane(QSize(168, 184), parent) {
  RegisterCalibrationTaskDialogs();
  int stored = 0;
  if (cModuleInterface::Instance()->GetPersistentInt("GroundPlaneVertOffset", &stored)) mVerticalOffset = stored;

  auto* planeGroup = new QGroupBox(QStringLiteral("Ground Plane"), this);
  auto* label = new QLabel(QStringLiteral("Vertical Offset (mm)"), this);
  mOffsetEdit = new QLineEdit(this);
  mSetGroundPlane = new QPushButton(QStringLiteral("Set Ground Plane"), this);
  auto* volumeGroup = new QGroupBox(QStringLiteral("Capture Volume Translation"), this);
  mGrid = new PropertyGrid(this);
  mUndo = new QPushButton(QStringLiteral("Undo"), this);
  mApplyTranslation = new QPushButton(QStringLiteral("Apply Translation"), this);
  mSetGroundPlane->setObjectName("SetGroundPlane");
  mUndo->setObjectName("Undo");
  mApplyTranslation->setObjectName("ApplyTranslation");
  for (QPushButton* button : {mSetGroundPlane, mUndo, mApplyTranslation}) button->setAutoDefault(false);

  Layout().Add(planeGroup, QRect(3, 3, 160, 55), 0, 0, 1, 0);
  // Wider than the template's 64 units to the left, so the caption fits the UI face.
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Layout().Add(label, QRect(4, 21, 80, 8), 0.5, 0, 0.5, 0);
  Layout().Add(mOffsetEdit, QRect(88, 19, 52, 12), 0.5, 0, 0.5, 0);
  Layout().Add(mSetGroundPlane, QRect(48, 37, 76, 15), 0.5, 0, 0.5, 0);
  Layout().Add(volumeGroup, QRect(3, 62, 160, 107), 0, 0, 1, 0);
  Layout().Add(mGrid, QRect(8, 73, 143, 66), 0, 0, 1, 0);
  Layout().Add(mUndo, QRect(8, 150, 71, 14), 0, 0, 0, 0);
  Layout().Add(mApplyTranslation, QRect(82, 150, 71, 14), 1, 0, 1, 0);

  mGrid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(mGrid));
  mGrid->SetVariableItemsHeight(true);
  mGrid->ShowHelp(false);  // the template's grid is small: rows only
  connect(mSetGroundPlane, &QPushButton::clicked, this, [this] { OnSetGroundPlane(); });
  connect(mApplyTranslation, &QPushButton::clicked, this, [this] { OnApplyTranslation(); });
  connect(mUndo, &QPushButton::clicked, this, [this] { OnUndoTranslation(); });
  FitTemplate();
  FillTranslationFields();
}

cQVGroundPlaneDialog::~cQVGroundPlaneDialog() = default;

void cQVGroundPlaneDialog::FillTranslationFields() {
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  PropertyGridItem* category = mGrid->AddCategory(QStringLiteral("Capture Volume Translation (mm)"));
  category->AddChildItem(new PropertyGridItemDouble(QStringLiteral("X"), mX, {}, &mX));
  category->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Y"), mY, {}, &mY));
  category->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Z"), mZ, {}, &mZ));
  category->Expand();
  mGrid->EndUpdate();
  int stored = 0;
  if (cModuleInterface::Instance()->GetPersistentInt("GroundPlaneVertOffset", &stored)) mVerticalOffset = stored;
  mOffsetEdit->setText(QString::number(mVerticalOffset));
}

int cQVGroundPlaneDialog::ParseOffset(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > INT_MAX) value = INT_MAX;  // saturate; no wrap into a wrong offset
  }
  return static_cast<int>(negative ? -value : value);
}

bool cQVGroundPlaneDialog::SolverRunning() const {
  cCalibrationEngine* engine = mModule ? mModule->Options().engine : nullptr;
  return engine && engine->SolverRunning();
}

void cQVGroundPlaneDialog::OnSetGroundPlane() {
  if (!mModule) return;
  cCalibrationOptions& options = mModule->Options();
  const int applyResult = options.applyResult;
  const int group = options.cameraGroup;
  cModuleInterface* host = cModuleInterface::Instance();
  mVerticalOffset = ParseOffset(mOffsetEdit->text());
  host->SetPersistentInt("GroundPlaneVertOffset", mVerticalOffset);

  auto groundPlaneStep = [&] {
    host->SetGroundPlane(group);
    host->TranslateCaptureVolume(0.0, mVerticalOffset / 1000.0, 0.0, 0);
    host->OrderCamerasByAzimuth();
  };
  cCalibrationEngine* engine = options.engine;
  bool stopped = false;
  try {
    if (applyResult != 1) {
      groundPlaneStep();
    } else if (!engine || !engine->SolverRunning()) {
      groundPlaneStep();
      std::string& summary = mModule->ResultSummary();
      if (!summary.empty()) {
        host->RequestSaveCalibration(summary.data());
        summary.clear();
      }
      host->ApplyTrackingLayout();
    } else {
      engine->StopSolver();
      stopped = true;
      groundPlaneStep();
      for (int i = 0; i < engine->CameraCount(); ++i) engine->Camera(i)->GroundPlaneChanged();
      engine->SetGroundPlaneSet(true);
      engine->StartSolver();
    }
  } catch (...) {
    const uint64_t serial = engine ? engine->Serial() : 0;
    CRZTaskDialog dialog(this);
    dialog.CreateFromResource(kCalibrationTaskDialogs, QStringLiteral("SetQVGroundPlaneError"));
    dialog.DoModal();
    // The tick ran on under the notice: only the engine stopped here, if it is still
    // there, is started again (a reset or replaced one is left as it is now).
    engine = mModule->Options().engine;
    if (stopped && engine && engine->Serial() == serial) engine->StartSolver();
  }
}

void cQVGroundPlaneDialog::Translate(double sign) {
  if (SolverRunning()) {
    CRZTaskDialog dialog(this);
    dialog.CreateFromResource(kCalibrationTaskDialogs, QStringLiteral("SetQVTranslateError"));
    dialog.DoModal();
    return;
  }
  cModuleInterface::Instance()->TranslateCaptureVolume(sign * mX / 1000.0, sign * mY / 1000.0, sign * mZ / 1000.0, 0);
}

void cQVGroundPlaneDialog::OnApplyTranslation() { Translate(1.0); }

void cQVGroundPlaneDialog::OnUndoTranslation() { Translate(-1.0); }
