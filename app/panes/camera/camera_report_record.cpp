/*
 * Builds the cells of one report row and moves values between them and the record's settings.
 * CreateItems has to run first: until the eight cells exist, UpdateItems and ReadItems return
 * without doing anything and ToggleModeButton just answers tracking. UpdateItems asks
 * CameraPaneRules::CellsOf for captions, pictures and editability and writes them out, while
 * ReadItems takes the raw values back from the same cells. The number cells hold value and caption
 * apart, so a caption such as "ext" never costs the row its number. The record keeps plain
 * pointers to items that the model takes over.
 */
#include "app/panes/camera/camera_report_record.h"

#include "app/panes/camera/camera_pane_rules.h"
#include "app/panes/camera/camera_pictures.h"

#include <QtGui/QFont>

using namespace CameraReport;

namespace {
// The alpha bits are zero here; QColor::fromRgb ignores them and gives an opaque colour, which
// fromRgba would not.
constexpr QRgb kDisabledText = 0x3E3E3E;
constexpr QRgb kGroupText = 0xF5F5F5;
}  // namespace

// Two cells in the same state compare false both ways, which keeps this a valid strict ordering
// for the sort.
bool CMessageRecordItemCheck::operator<(const QStandardItem& other) const {
  return checkState() == Qt::Unchecked && other.checkState() != Qt::Unchecked;
}

// The group flag is read from this cell alone, so the comparison assumes that both cells belong to
// the same kind of row.
bool CRecordItemName::operator<(const QStandardItem& other) const {
  const bool group = data(kGroupFlag).toBool();
  return CameraPaneRules::CompareNames(group, text().toStdString(), other.text().toStdString()) < 0;
}

// QStandardItem treats the edit and display roles as one value; splitting them lets an editor open
// on the number while the view paints the caption.
QVariant CRecordItemText::data(int role) const {
  if (role == Qt::DisplayRole) return mCaption;
  if (role == Qt::EditRole) return mNumber;
  return QStandardItem::data(role);
}

// A successful write also resets the caption: "120" gives number 120 and caption "120". A special
// caption therefore has to be set after the number.
void CRecordItemText::setData(const QVariant& value, int role) {
  if (role == Qt::EditRole || role == Qt::DisplayRole) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok) return;  // a caption that is no number leaves the cell
    mNumber = number;
    mCaption = QString::number(number);
    emitDataChanged();
    return;
  }
  QStandardItem::setData(value, role);
}

void CRecordItemText::SetCaption(const QString& caption) {
  if (caption == mCaption) return;
  mCaption = caption;
  emitDataChanged();
}

// Moving the top edge leaves the bottom where it is, so a 40-pixel group cell keeps 18 pixels for
// its caption.
QRect CRecordItemText::AdjustCaptionRect(bool group, QRect cell) {
  cell.setTop(cell.top() + (group ? 22 : 2));
  return cell;
}

CCameraReportRecord::CCameraReportRecord(bool group) : mGroup(group) {}

QRect CCameraReportRecord::GetItemMetrics(bool group, int column, QRect cell) {
  if (!group) return cell;
  if (column == kEnabled) {
    cell.setTop(cell.top() + 2);
  } else if (column == kName) {
    // For a 40-pixel cell this gives a band 22 pixels high, starting 2 below the top, 26 pixels
    // further left and 320 further right than the column.
    cell.adjust(-26, 2, 320, -16);
  } else {
    cell.setTop(cell.top() + 20);
  }
  return cell;
}

QList<QStandardItem*> CCameraReportRecord::CreateItems() {
  // Only the pointers are dropped, not the items, since the model owns those.
  mItems.clear();
  auto* check = new CMessageRecordItemCheck;
  // Group rows have no check box.
  check->setCheckable(!mGroup);
  // A view draws a box as soon as a check state is stored, even on an item that is not checkable,
  // so a group's cell must never get one.
  if (!mGroup) check->setCheckState(mSettings.enabled ? Qt::Checked : Qt::Unchecked);
  auto* name = new CRecordItemName;
  name->setText(QString::fromStdString(mSettings.shortName));
  auto* status = new QStandardItem;
  status->setToolTip("Camera status");
  auto* mode = new QStandardItem;
  mode->setData(mSettings.mode, Qt::UserRole + 10);
  mode->setData(0, kButtonImage);
  mItems << check << name << status << mode;
  // The static casts in UpdateItems and ReadItems rely on these four columns being
  // CRecordItemText.
  for (int column = kFps; column <= kLed; ++column) mItems << new CRecordItemText;
  for (int column = 0; column < kColumnCount; ++column) {
    QStandardItem* item = mItems[column];
    item->setData(mSettings.id, kRecordId);
    item->setData(mGroup, kGroupFlag);
    item->setEditable(false);
    item->setTextAlignment(column <= kName ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter | Qt::AlignVCenter);
    // The flags are read after setEditable(false), so cells stay read-only until UpdateItems opens
    // them.
    Qt::ItemFlags flags = item->flags();
    if (mGroup) flags = (flags | Qt::ItemIsDropEnabled) & ~Qt::ItemIsDragEnabled;
    else flags = (flags | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled;
    item->setFlags(flags);
  }
  return mItems;
}

void CCameraReportRecord::UpdateItems(int childCount) {
  if (mItems.size() < kColumnCount) return;
  const CameraPaneRules::RowCells cells = CameraPaneRules::CellsOf(mSettings, mGroup, childCount);
  QStandardItem* check = mItems[kEnabled];
  if (mGroup) {
    check->setToolTip(" ");
  } else {
    check->setCheckState(mSettings.enabled ? Qt::Checked : Qt::Unchecked);
    check->setToolTip("Enable/disable camera");
  }
  mItems[kName]->setText(QString::fromStdString(cells.name));
  mItems[kStatus]->setData(cells.statusImage, Qt::UserRole + 10);
  mItems[kStatus]->setData(CameraPictures::ReportImage(cells.statusImage), Qt::DecorationRole);
  QStandardItem* mode = mItems[kMode];
  mode->setData(mSettings.mode, Qt::UserRole + 10);
  mode->setText(" ");
  mode->setToolTip("Toggle greyscale/tracking mode");
  // A negative picture index keeps the picture the cell already has, which the next line reads
  // back.
  if (cells.modeImage >= 0) mode->setData(cells.modeImage, kButtonImage);
  mode->setData(CameraPictures::ReportImage(mode->data(kButtonImage).toInt()), Qt::DecorationRole);

  auto* fps = static_cast<CRecordItemText*>(mItems[kFps]);
  // Number first, caption second: setData overwrites the caption with the plain number.
  fps->setData(mSettings.frameRate, Qt::EditRole);
  fps->SetCaption(QString::fromStdString(cells.fpsCaption));
  fps->setToolTip(QString::fromStdString(cells.fpsTooltip));
  const int values[] = {mSettings.exposure, mSettings.threshold, mSettings.illumination};
  const std::string captions[] = {cells.expCaption, cells.thrCaption, cells.ledCaption};
  for (int i = 0; i < 3; ++i) {
    // Both arrays must follow the column order from kExp on; i = 2 reaches kLed and the
    // illumination.
    auto* item = static_cast<CRecordItemText*>(mItems[kExp + i]);
    item->setData(values[i], Qt::EditRole);
    item->SetCaption(QString::fromStdString(captions[i]));
  }
  fps->setEditable(cells.fpsEditable);
  mItems[kExp]->setEditable(cells.expEditable);
  mItems[kThr]->setEditable(cells.thrEditable);
  mItems[kLed]->setEditable(cells.ledEditable);

  // Look: a disabled camera's row, a locked rate and the group caption.
  for (int column = 0; column < kColumnCount; ++column) {
    QStandardItem* item = mItems[column];
    // Left invalid, the colour clears an earlier one, so a re-enabled camera returns to the
    // default text colour.
    QVariant colour;
    if (!mGroup && !mSettings.enabled) colour = QColor::fromRgb(kDisabledText);
    else if (column == kFps && !cells.fpsEditable) colour = QColor::fromRgb(kDisabledText);
    else if (mGroup && column == kName) colour = QColor::fromRgb(kGroupText);
    item->setData(colour, Qt::ForegroundRole);
  }
  if (mGroup) {
    QFont font("Segoe UI Semibold");
    font.setPointSizeF(9.0);
    font.setWeight(QFont::Medium);
    mItems[kName]->setFont(font);
  }
}

void CCameraReportRecord::ReadItems() {
  if (mItems.size() < kColumnCount) return;
  // A group has no check state, and its name cell holds a caption made for display, so neither is
  // read back.
  if (!mGroup) {
    mSettings.enabled = mItems[kEnabled]->checkState() == Qt::Checked ? 1 : 0;
    mSettings.shortName = mItems[kName]->text().toStdString();
  }
  // The cell stores a picture index that lies 2 above the status: a stored 2 reads back as status
  // 0.
  mSettings.status = mItems[kStatus]->data(Qt::UserRole + 10).toInt() - 2;
  mSettings.mode = mItems[kMode]->data(Qt::UserRole + 10).toInt();
  mSettings.frameRate = static_cast<CRecordItemText*>(mItems[kFps])->Number();
  mSettings.exposure = static_cast<CRecordItemText*>(mItems[kExp])->Number();
  mSettings.threshold = static_cast<CRecordItemText*>(mItems[kThr])->Number();
  mSettings.illumination = static_cast<CRecordItemText*>(mItems[kLed])->Number();
}

// The picture decides, not the stored mode: picture 1 returns tracking and becomes 0, and any
// other value returns greyscale and becomes 1. Neither mSettings.mode nor the mode kept in the
// cell changes, so applying the result is up to the caller.
int CCameraReportRecord::ToggleModeButton() {
  if (mItems.size() < kColumnCount) return CameraRecordSettings::kModeTracking;
  QStandardItem* mode = mItems[kMode];
  const int image = mode->data(kButtonImage).toInt();
  // The picture shows the current mode; a press switches to the other one.
  const int newMode = image == 1 ? CameraRecordSettings::kModeTracking : CameraRecordSettings::kModeGreyscale;
  mode->setData(image == 1 ? 0 : 1, kButtonImage);
  mode->setData(CameraPictures::ReportImage(image == 1 ? 0 : 1), Qt::DecorationRole);
  return newMode;
}

QList<QStandardItem*> CDummyGroupRecord::CreateItems() const {
  QList<QStandardItem*> items;
  for (int column = 0; column < kColumnCount; ++column) {
    // These cells are not CRecordItemText, so the casts used for a normal row must not be applied
    // to them.
    QStandardItem* item = column < 2 ? new CRecordItemName : new QStandardItem(kCellText);
    item->setEditable(false);
    item->setData(true, kDummyGroup);
    item->setData(-1, kRecordId);
    // QStandardItem enables dragging and dropping by default, so both have to be cleared.
    item->setFlags(item->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled));
    items << item;
  }
  return items;
}
