#pragma once

#include "core/modules/application_module.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

#include <optional>

class QLineEdit;
class QPushButton;

// The coordinate-system panel: sets camera group 0's ground plane from three markers,
// restores the calibration stored on the connected device, and shifts the capture
// volume by an offset typed in millimetres (Undo shifts it back by what the fields hold).
class cQTCoordinateGui : public QMainWindow {
  Q_OBJECT

 public:
  explicit cQTCoordinateGui(QWidget* parent = nullptr);

  QPushButton* SetGroundPlaneButton() const { return mSetGroundPlane; }
  QPushButton* ResetGroundPlaneButton() const { return mResetGroundPlane; }
  QPushButton* ApplyTranslationButton() const { return mApplyTranslation; }
  QPushButton* UndoTranslateButton() const { return mUndo; }
  QLineEdit* Field(int axis) const { return mFields[axis]; }

  // A field's millimetres as metres: empty is 0; anything but one finite number within
  // +-1000 m (surrounding blanks allowed) is refused.
  static std::optional<double> ParseMillimetres(const QString& text);

 public slots:
  void pressedSetGroundPlaneButton();
  void pressedResetGroundPlaneButton();
  void pressedTranslationButton();
  void pressedUndoButton();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslateUi();
  void Translate(double sign);

  QPushButton* mSetGroundPlane = nullptr;
  QPushButton* mResetGroundPlane = nullptr;
  QPushButton* mApplyTranslation = nullptr;
  QPushButton* mUndo = nullptr;
  QLineEdit* mFields[3] = {};
  class QGroupBox* mPlaneGroup = nullptr;
  class QGroupBox* mVolumeGroup = nullptr;
  class QLabel* mLabels[3] = {};
};

// "Coordinate System Tools" (module 13): a docked pane holding the panel; no tracking
// state, nothing saved in the project.
class cModuleCoordinateSystemTools : public cApplicationModule {
 public:
  static constexpr int kModuleID = 13;

  ~cModuleCoordinateSystemTools() override;
  const char* ModuleName() override { return "Coordinate System Tools"; }
  int ModuleID() override { return kModuleID; }
  bool HasPane() override { return true; }
  bool PaneVisibleAtStart() override { return false; }
  void* CreatePane(void* parent) override;  // the same panel on every call
  int PaneWidth() override { return 260; }
  int PaneHeight() override { return 360; }
  cQTCoordinateGui* Panel() { return mPanel; }

 private:
  QPointer<cQTCoordinateGui> mPanel;
};

void LinkModuleCoordinateSystemTools();
