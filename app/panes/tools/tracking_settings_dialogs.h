#pragma once

#include "camera/modules/module_linear_wand.h"
#include "camera/modules/module_projection.h"
#include "camera/modules/module_vector.h"
#include "camera/modules/module_vector_processing.h"

#include <QtWidgets/QDialog>

class cAppCore;
class CMarkupStatic;
class PropertyGrid;
class PropertyGridItem;
class PropertyGridItemBool;
class PropertyGridItemDouble;
class PropertyGridItemEnum;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The three modal dialogs that set up the tracking one camera does on its own, opened from
// the camera's context menu with the camera's id. Each keeps a copy of its module's
// settings: the linear-wand and projection dialogs hand it over on "Apply"; the vector
// dialog hands it over on every change (and "Cancel" does not undo). A camera that is
// gone leaves the controls empty and the buttons only close. UI thread only.

class CLinearTrackSettings : public QDialog {
  Q_OBJECT

 public:
  CLinearTrackSettings(cAppCore& core, QWidget* parent = nullptr);
  void SetCameraID(int id);   // loads the camera's settings into the controls

  void OnEnable();
  void accept() override;     // "Apply"

  QCheckBox* EnableBox() const { return mEnable; }
  QLineEdit* OffsetEdit() const { return mOffset; }
  QLineEdit* LengthEdit() const { return mLength; }
  QPushButton* ApplyButton() const { return mApply; }
  QPushButton* CancelButton() const { return mCancel; }

 private:
  cAppCore& mCore;
  int mCameraID = -1;
  Visorium::cModuleLinearWandSettings mSettings;
  QCheckBox* mEnable;
  QLineEdit* mOffset;
  QLineEdit* mLength;
  CMarkupStatic* mPicture;
  QPushButton* mApply;
  QPushButton* mCancel;
};

class CProjectionTrackSettings : public QDialog {
  Q_OBJECT

 public:
  CProjectionTrackSettings(cAppCore& core, QWidget* parent = nullptr);
  void SetCameraID(int id);

  void OnEnable();
  void accept() override;     // "Apply"

  QCheckBox* EnableBox() const { return mEnable; }
  QLineEdit* SizeEdit() const { return mSize; }
  QPushButton* ApplyButton() const { return mApply; }
  QPushButton* CancelButton() const { return mCancel; }

 private:
  cAppCore& mCore;
  int mCameraID = -1;
  Visorium::cModuleProjectionSettings mSettings;
  QCheckBox* mEnable;
  QLineEdit* mSize;
  QPushButton* mApply;
  QPushButton* mCancel;
};

class CVectorTrackSettings : public QDialog {
  Q_OBJECT

 public:
  CVectorTrackSettings(cAppCore& core, QWidget* parent = nullptr);
  void SetCameraID(int id);

  void OnEnable();
  void OnRecenter();
  void accept() override;     // "OK": applies once more

  QCheckBox* EnableBox() const { return mEnable; }
  PropertyGrid* Grid() const { return mGrid; }
  QPushButton* RecenterButton() const { return mRecenter; }
  QPushButton* OkButton() const { return mOk; }
  QPushButton* CancelButton() const { return mCancel; }

 private:
  void BuildGrid();
  void OnGridNotify(int code, PropertyGridItem* item);
  void ApplySettings();

  cAppCore& mCore;
  int mCameraID = -1;
  Visorium::cModuleVectorSettings mVector;
  Visorium::cModuleVectorProcessingSettings mProcessing;
  int32_t mArrangement = 0;
  int32_t mHighlight = 0;
  QCheckBox* mEnable;
  CMarkupStatic* mPicture;
  PropertyGrid* mGrid;
  QPushButton* mRecenter;
  QPushButton* mOk;
  QPushButton* mCancel;
  PropertyGridItemBool* mOrvista = nullptr;
  PropertyGridItemBool* mShowPivot = nullptr;
  PropertyGridItemBool* mShowProcessed = nullptr;
  PropertyGridItemBool* mReplace = nullptr;
  PropertyGridItemEnum* mArrangementItem = nullptr;
  PropertyGridItemEnum* mHighlightItem = nullptr;
  PropertyGridItemDouble* mDistances[3] = {};
  PropertyGridItemDouble* mPivot[3] = {};
};
