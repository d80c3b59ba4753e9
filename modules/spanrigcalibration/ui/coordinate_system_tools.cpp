/*
 * Provides a docked panel that sets or resets the ground plane and shifts the capture volume by
 * typed offsets. The panel keeps no calibration state: its button slots read the text fields when
 * needed and pass the request to the calibration module's interface. Input that cannot be used, or
 * a ground plane that cannot be set, ends in a notice which scripted runs can answer. The module
 * itself only creates the panel, hands it out as the pane and destroys it.
 */
#include "modules/spanrigcalibration/ui/coordinate_system_tools.h"

#include "app/kit/scripted_answers.h"
#include "core/modules/module_factory.h"
#include "modules/calibration/module_interface.h"

#include <QtCore/QEvent>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

cModuleSource<cModuleCoordinateSystemTools> gSource;

constexpr double kLargestMillimetres = 1.0e6;  // 1 km: nothing a capture volume moves by

// A modal notice that scripted runs answer instead of a user.
void Notice(QWidget* parent, const QString& text, const QString& informative) {
  ScriptedAnswers::Question question;
  question.kind = QStringLiteral("MessageBox");
  // The message text doubles as the key of the question, so rewording a notice also changes the
  // key that scripted answers see.
  question.key = text;
  question.text = text;
  question.content = informative;
  question.choices = {QMessageBox::Ok};
  // An answered question returns before a box is built. Otherwise exec blocks until the user
  // dismisses the notice.
  if (ScriptedAnswers::Ask(question)) return;
  QMessageBox box(parent);
  box.setStyleSheet(QStringLiteral("background-color: rgb(32,32,32);"));
  box.setText(text);
  box.setInformativeText(informative);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace

// Deliberately empty: referring to it from another unit pulls this object file, and the gSource
// registration in it, out of a static library at link time.
void LinkModuleCoordinateSystemTools() {}

cQTCoordinateGui::cQTCoordinateGui(QWidget* parent) : QMainWindow(parent) {
  setWindowFlags(Qt::Widget);  // a panel inside the pane, not a window of its own
  setObjectName(QStringLiteral("cQTCoordinateGui"));
  resize(270, 565);
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralWidget"));
  auto* outer = new QHBoxLayout(central);
  outer->setSpacing(4);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(central);
  scroll->setObjectName(QStringLiteral("scrollArea"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFrameShadow(QFrame::Plain);
  scroll->setLineWidth(0);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the contents follow the width of the scroll area, which matters because the horizontal
  // scroll bar is switched off.
  scroll->setWidgetResizable(true);
  // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
  auto* contents = new QWidget();
  contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
  contents->setGeometry(0, 0, 269, 564);
  auto* contentsLayout = new QHBoxLayout(contents);
  contentsLayout->setSpacing(5);
  contentsLayout->setContentsMargins(5, 5, 5, 5);
  auto* column = new QVBoxLayout();
  column->setSpacing(6);

  mPlaneGroup = new QGroupBox(contents);
  mPlaneGroup->setObjectName(QStringLiteral("groupBox_2"));
  mPlaneGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* planeRow = new QHBoxLayout(mPlaneGroup);
  planeRow->setSpacing(6);
  planeRow->setContentsMargins(11, 11, 11, 11);
  mSetGroundPlane = new QPushButton(mPlaneGroup);
  mSetGroundPlane->setObjectName(QStringLiteral("SetGroundPlaneButton"));
  mResetGroundPlane = new QPushButton(mPlaneGroup);
  mResetGroundPlane->setObjectName(QStringLiteral("ResetGroundPlaneButton"));
  planeRow->addWidget(mSetGroundPlane);
  planeRow->addWidget(mResetGroundPlane);
  column->addWidget(mPlaneGroup);

  mVolumeGroup = new QGroupBox(contents);
  mVolumeGroup->setObjectName(QStringLiteral("groupBox"));
  mVolumeGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  auto* volume = new QVBoxLayout(mVolumeGroup);
  volume->setSpacing(6);
  volume->setContentsMargins(11, 11, 11, 11);
  // Index 0, 1, 2 means X, Y, Z throughout: retranslateUi labels the rows in this order and
  // Translate reads the fields in it.
  const char* fieldNames[3] = {"XAxisTranslate", "YAxisTranslate", "ZAxisTranslate"};
  const char* labelNames[3] = {"XLabel", "label_4", "label"};
  for (int axis = 0; axis < 3; ++axis) {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    mLabels[axis] = new QLabel(mVolumeGroup);
    mLabels[axis]->setObjectName(QString::fromLatin1(labelNames[axis]));
    mLabels[axis]->setMinimumWidth(75);
    mFields[axis] = new QLineEdit(mVolumeGroup);
    mFields[axis]->setObjectName(QString::fromLatin1(fieldNames[axis]));
    mFields[axis]->setStyleSheet(QStringLiteral("background-color: rgb(64, 64, 64);"));
    row->addWidget(mLabels[axis]);
    row->addWidget(mFields[axis]);
    volume->addLayout(row);
  }
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(6);
  mUndo = new QPushButton(mVolumeGroup);
  mUndo->setObjectName(QStringLiteral("UndoTranslateButton"));
  mApplyTranslation = new QPushButton(mVolumeGroup);
  mApplyTranslation->setObjectName(QStringLiteral("ApplyTranslationButton"));
  buttons->addWidget(mUndo);
  buttons->addWidget(mApplyTranslation);
  volume->addLayout(buttons);
  column->addWidget(mVolumeGroup);
  // The expanding spacer takes up spare height, which keeps both groups at the top of the panel.
  column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  contentsLayout->addLayout(column);
  scroll->setWidget(contents);
  outer->addWidget(scroll);
  setCentralWidget(central);

  for (QGroupBox* group : {mPlaneGroup, mVolumeGroup}) group->setStyleSheet(QStringLiteral("color: rgb(234, 234, 234);"));
  // A style sheet on a group also applies to its children, so the buttons need their own black
  // text to override the light grey set above.
  for (QPushButton* button : {mSetGroundPlane, mResetGroundPlane, mUndo, mApplyTranslation}) {
    button->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0);"));
  }
  // Must come after the widgets are built, since it dereferences the groups, labels and buttons.
  retranslateUi();
  connect(mSetGroundPlane, &QPushButton::clicked, this, &cQTCoordinateGui::pressedSetGroundPlaneButton);
  connect(mResetGroundPlane, &QPushButton::clicked, this, &cQTCoordinateGui::pressedResetGroundPlaneButton);
  connect(mApplyTranslation, &QPushButton::clicked, this, &cQTCoordinateGui::pressedTranslationButton);
  connect(mUndo, &QPushButton::clicked, this, &cQTCoordinateGui::pressedUndoButton);
}

void cQTCoordinateGui::retranslateUi() {
  setWindowTitle(QStringLiteral("cQTCoordinateGui"));
  mPlaneGroup->setTitle(QStringLiteral("Ground Plane"));
  mSetGroundPlane->setText(QStringLiteral("Set Ground Plane"));
  mResetGroundPlane->setText(QStringLiteral("Reset Ground Plane"));
  mVolumeGroup->setTitle(QStringLiteral("Capture Volume Translation"));
  mLabels[0]->setText(QStringLiteral("X (mm)"));
  mLabels[1]->setText(QStringLiteral("Y (mm)"));
  mLabels[2]->setText(QStringLiteral("Z (mm)"));
  mUndo->setText(QStringLiteral("Undo"));
  mApplyTranslation->setText(QStringLiteral("Apply Translation"));
}

void cQTCoordinateGui::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslateUi();
}

std::optional<double> cQTCoordinateGui::ParseMillimetres(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return 0.0;
  bool ok = false;
  const double millimetres = trimmed.toDouble(&ok);
  if (!ok || !std::isfinite(millimetres) || std::fabs(millimetres) > kLargestMillimetres) return std::nullopt;
  // The division is done in float, so the result carries float precision although it is returned
  // as a double.
  return static_cast<double>(static_cast<float>(millimetres) / 1000.0f);
}

void cQTCoordinateGui::pressedSetGroundPlaneButton() {
  // Exceptions must not leave a slot, as Qt does not support throwing through its event loop.
  // Whatever the cause of the failure, the user gets the same notice.
  try {
    cModuleInterface::Instance()->SetGroundPlane(0);
  } catch (...) {
    Notice(this, QStringLiteral("Unable to set ground plane."),
           QStringLiteral("Please make sure you have 3 markers in view, or the 3 ground plane markers selected."));
  }
}

// No earlier ground plane is remembered here; the reset asks for the calibration to be loaded from
// the camera again.
void cQTCoordinateGui::pressedResetGroundPlaneButton() { cModuleInterface::Instance()->LoadCalibrationFromCamera(); }

// Reads the three fields before moving anything, so the shift is applied as a whole or not at all.
// With 100, blank and -50 in the fields, Apply passes 0.1, 0 and -0.05 metres, and Undo passes the
// same amounts negated.
void cQTCoordinateGui::Translate(double sign) {
  double metres[3] = {};
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<double> value = ParseMillimetres(mFields[axis]->text());
    if (!value) {
      // A typo must not move the calibrated volume: nothing moves, the entry stays for editing.
      mFields[axis]->setFocus();
      mFields[axis]->selectAll();
      Notice(this, QStringLiteral("Unable to translate capture volume."),
             QStringLiteral("Enter the offsets as numbers of millimetres."));
      // Stops at the first bad field, so a second typo is reported only on the next press.
      return;
    }
    metres[axis] = sign * *value;
  }
  cModuleInterface::Instance()->TranslateCaptureVolume(metres[0], metres[1], metres[2], 0);
}

void cQTCoordinateGui::pressedTranslationButton() { Translate(1.0); }

// There is no history of moves. If 100 was applied and the field then edited to 40, Undo moves
// back 40 mm and leaves the volume 60 mm from where it began.
void cQTCoordinateGui::pressedUndoButton() { Translate(-1.0); }

// If a Qt parent has already deleted the panel, the QPointer is null and this does nothing.
cModuleCoordinateSystemTools::~cModuleCoordinateSystemTools() { delete mPanel.data(); }

void* cModuleCoordinateSystemTools::CreatePane(void* parent) {
  // Later calls ignore the parent argument and return the existing panel; a new one is built only
  // if the old one has been destroyed.
  if (!mPanel) {
    mPanel = new cQTCoordinateGui(static_cast<QWidget*>(parent));
    mPanel->show();  // shown with its parent
  }
  // The cast to QWidget* fixes which type the untyped pointer stands for, and the receiver has to
  // cast back to the same one.
  return static_cast<QWidget*>(mPanel.data());
}
