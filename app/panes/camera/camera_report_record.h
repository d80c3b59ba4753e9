#pragma once

#include "app/panes/camera/camera_record_settings.h"

#include <QtGui/QStandardItem>

#include <QtCore/QList>
#include <QtCore/QRect>

#include <string>

// One row of the camera pane's report: a camera group or a camera, with the settings the
// row shows (current) and the ones a preset replaced (saved custom), and the row's cells
// as items of the report's model. The pane keeps the records by id; the model's cells
// carry the id (kRecordId) so events find their record. UI thread only.
namespace CameraReport {
inline constexpr int kRecordId = Qt::UserRole + 1;     // int, on every cell of a row
inline constexpr int kGroupFlag = Qt::UserRole + 2;    // bool, on every cell of a row
inline constexpr int kButtonImage = Qt::UserRole + 3;  // int, MOD cell: 0 tracking, 1 greyscale
inline constexpr int kDummyGroup = Qt::UserRole + 4;   // bool, on every cell of a dummy group row
enum Column : int { kEnabled = 0, kName, kStatus, kMode, kFps, kExp, kThr, kLed, kColumnCount };
}  // namespace CameraReport

// Check cell: unchecked rows sort before checked ones.
class CMessageRecordItemCheck : public QStandardItem {
 public:
  bool operator<(const QStandardItem& other) const override;
};

// Name cell: camera rows sort by their number, group rows by text.
class CRecordItemName : public QStandardItem {
 public:
  bool operator<(const QStandardItem& other) const override;
};

// Number cells (FPS, EXP, THR, LED): the number is the edit value, the caption ("- -",
// "ext" or the number) what is shown.
class CRecordItemText : public QStandardItem {
 public:
  // Where a number cell's caption goes in its cell: below a group row's caption band, or
  // 2 pixels down in a camera row.
  static QRect AdjustCaptionRect(bool group, QRect cell);

  QVariant data(int role) const override;
  void setData(const QVariant& value, int role) override;
  void SetCaption(const QString& caption);
  int Number() const { return mNumber; }

 private:
  int mNumber = 0;
  QString mCaption;
};

class CCameraReportRecord {
 public:
  explicit CCameraReportRecord(bool group);

  // The row's cells in column order (the model takes them over).
  QList<QStandardItem*> CreateItems();
  // Writes the current settings into the cells; `childCount` for a group's caption.
  void UpdateItems(int childCount);
  // Reads the cells back into the current settings.
  void ReadItems();
  QStandardItem* Item(int column) const { return mItems.value(column, nullptr); }
  // Flips the MOD button's picture; the new mode (1 tracking, 0 greyscale).
  int ToggleModeButton();
  // Where the report draws a cell of a row: a group row has its caption in a band across
  // the top of its 40-pixel row, reaching over the cells to its right (the caller clips
  // it to each cell it paints), and its other cells in the lower part.
  static QRect GetItemMetrics(bool group, int column, QRect cell);

  bool mGroup;
  int mPreset = 3;                 // "Custom"
  CameraRecordSettings mSettings;  // current
  CameraRecordSettings mCustom;    // saved custom

 private:
  QList<QStandardItem*> mItems;
};

// A row of eight cells that the pane shows merged into one across the report (two empty
// name cells, six text cells). Nothing adds it today; the pane merges any it finds.
class CDummyGroupRecord {
 public:
  static constexpr const char* kCellText = "test string";
  QList<QStandardItem*> CreateItems() const;

  std::string mText;
};
