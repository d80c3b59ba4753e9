/*
 * Shows the cameras of the core's sync groups as a two-level report, with a header of picture and
 * sliders above it and a property grid below. Each row has a record in mRecords, keyed by camera
 * id or by kGroupIdBase plus the group's index, and the model items carry that id back to it.
 * RefreshCameraList rebuilds rows and records from the core, while Refresh only re-reads values
 * from the cameras. User edits, selections and drops come in through the OnReport handlers, go to
 * the core or cameras, and are then read back. mBusy is raised around the pane's own changes to
 * model and selection so that they are not taken for user input.
 */
#include "app/panes/camera/camera_pane.h"

#include "app/kit/gradient_label.h"
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/slider_ctrl.h"
#include "app/kit/splitter.h"
#include "app/panes/camera/camera_pictures.h"
#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>

#include <algorithm>
#include <set>

using namespace CameraReport;
using CameraPaneRules::kGroupIdBase;

namespace {

// Not the KitTheme constant of the same name: 0x232323 is RGB(35,35,35), while that one is
// RGB(60,60,60). The value has no alpha byte, so it is always turned into a colour with
// QColor::fromRgb, which ignores alpha and gives an opaque one.
constexpr QRgb kPaneBackground = 0x232323;
constexpr QRgb kLabelText = 0xB4B4B4;
constexpr int kSplitterNumber = 115;

// The report's look with the rows' own cell metrics. A group row's caption reaches over
// the cells to its right: each cell of the row paints its own share of it, so a cell
// repainted alone keeps the caption whole.
class CCameraReportLook : public CXTPCustomDrawReportPaintManager {
 public:
  using CXTPCustomDrawReportPaintManager::CXTPCustomDrawReportPaintManager;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool group = index.data(kGroupFlag).toBool();
    const int column = index.column();
    const auto* view = qobject_cast<const QTreeView*>(option.widget);
    // The caption needs the view to find the name cell, so without a tree view, or on a dummy
    // group row, the plain drawing is used.
    if (index.data(kDummyGroup).toBool() || !view) {
      CXTPCustomDrawReportPaintManager::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem cell(option);
    if (column >= kFps && column <= kLed) cell.rect = CRecordItemText::AdjustCaptionRect(group, option.rect);
    else cell.rect = CCameraReportRecord::GetItemMetrics(group, column, option.rect);
    if (!group) {
      CXTPCustomDrawReportPaintManager::paint(painter, cell, index);
      return;
    }
    // The name cell of a group row is left out here because its text is the caption painted below.
    if (column != kName) CXTPCustomDrawReportPaintManager::paint(painter, cell, index);
    const QModelIndex name = index.sibling(index.row(), kName);
    QStyleOptionViewItem caption(option);
    // The caption's place is worked out from the name cell, not from the cell being painted, so
    // every cell of the row draws it at the same spot. If the name cell starts at 50 and the cell
    // being painted covers 150 to 180, the text is still laid out from the name cell and only the
    // part inside 150 to 180 appears.
    caption.rect = CCameraReportRecord::GetItemMetrics(true, kName, view->visualRect(name));
    painter->save();
    // Intersecting keeps whatever clip the view has already set; replacing it could paint outside
    // the area under repaint.
    painter->setClipRect(option.rect, Qt::IntersectClip);
    CXTPCustomDrawReportPaintManager::paint(painter, caption, name);
    painter->restore();
  }
};

QString UiFace() {
  // The design's face, or Arial where it is not installed.
  static const QString face = QFontDatabase::hasFamily("Segoe UI") ? QString("Segoe UI") : QString("Arial");
  return face;
}

void StyleLabel(CGradientLabel* label, int tenthsOfPoint) {
  label->mTextColour = QColor::fromRgb(kLabelText);
  // Equal top and bottom colours turn the gradient into a flat fill that blends with the pane.
  label->mTopColour = label->mBottomColour = QColor::fromRgb(kPaneBackground);
  label->SetLabelFont(UiFace(), tenthsOfPoint, 400);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Report and model

CCameraReport::CCameraReport(CCameraPane* pane, QWidget* parent) : CRZReportControl(parent), mPane(pane) {}

// A press on the MOD cell does not reach the base class, so the normal click selection does not
// happen either. CCameraPane::OnReportItemButton selects the row itself.
void CCameraReport::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && index.isValid() && index.column() == kMode) {
    // The MOD cell is a button: a press toggles, it does not start a drag.
    emit ItemButtonClicked(index, event->modifiers());
    event->accept();
    return;
  }
  CRZReportControl::mousePressEvent(event);
}

// The order of the tests decides: an editable cell goes to the base class, which can open its
// editor; the MOD cell swallows the event; everything else, the empty area included, asks the pane
// for camera views.
void CCameraReport::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && (model()->flags(index) & Qt::ItemIsEditable)) return CRZReportControl::mouseDoubleClickEvent(event);
  if (index.isValid() && index.column() == kMode) return event->accept();
  mPane->OnReportDblClick();
  event->accept();
}

void CCameraReport::contextMenuEvent(QContextMenuEvent* event) {
  mPane->ShowPresetPopup(event->globalPos());
  event->accept();
}

void CCameraReport::resizeEvent(QResizeEvent* event) {
  CRZReportControl::resizeEvent(event);
  FitNameColumn();
}

// Gives the name column the width the other visible columns leave over, but no less than its
// caption, its longest camera name and 80 pixels. With a viewport of 400, others at 230 and a
// least width of 120 it gets 170; with a viewport of 300 only 70 is left, so it gets 120 and the
// report scrolls sideways.
void CCameraReport::FitNameColumn() {
  constexpr int kLeastNameWidth = 80;
  int others = 0;
  for (int column = 0; column < kColumnCount; ++column) {
    if (column == kName || isColumnHidden(column)) continue;
    // The font is final only once the report is shown: a caption still fits.
    if (columnWidth(column) < header()->sectionSizeHint(column)) setColumnWidth(column, header()->sectionSizeHint(column));
    others += columnWidth(column);
  }
  // Camera names fit; a group row's caption is drawn across the cells to its right instead.
  int names = 0;
  // Camera rows sit one level down, and a decorated root adds one more step of indentation. The
  // size hint covers only the cell's content, so the indent is added to it.
  const int indent = indentation() * (rootIsDecorated() ? 2 : 1);
  for (int row = 0; row < model()->rowCount(); ++row) {
    const QModelIndex group = model()->index(row, 0);
    for (int child = 0; child < model()->rowCount(group); ++child)
      names = std::max(names, sizeHintForIndex(model()->index(child, kName, group)).width() + indent);
  }
  const int least = std::max({kLeastNameWidth, header()->sectionSizeHint(kName), names});
  setColumnWidth(kName, std::max(least, viewport()->width() - others));
}

// Sorting comes back by name, ascending, whatever column was sorted before the drag. The drop
// action is passed on unchanged.
Qt::DropAction CCameraReport::ExecDrag(QDrag& drag) {
  // Sorting is off for the drag, so rows stay where the user sees them.
  setSortingEnabled(false);
  const Qt::DropAction action = CRZReportControl::ExecDrag(drag);
  setSortingEnabled(true);
  sortByColumn(kName, Qt::AscendingOrder);
  return action;
}

CCameraReportModel::CCameraReportModel(CCameraPane* pane) : QStandardItemModel(pane), mPane(pane) {}

// False goes back even when the pane has moved rows, which tells the view that the model inserted
// nothing.
bool CCameraReportModel::dropMimeData(const QMimeData*, Qt::DropAction, int row, int, const QModelIndex& parent) {
  // The pane moves rows and cameras itself; the report must not insert copies.
  mPane->OnReportDrop(parent, row);
  return false;
}

// ---------------------------------------------------------------------------------------
// Properties group

CPropGroup::CPropGroup(QWidget* parent) : QWidget(parent) {
  setObjectName("PropGroup");
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(kPaneBackground));
  setPalette(palette);
  mTitle = new CGradientLabel("Properties", this);
  mTitle->setObjectName("PropGroupLabel");
  mTitle->SetLabelFont(UiFace(), 100, 600);
  mTitle->mTextColour = QColor(255, 255, 255);
  mItemLabel = new CGradientLabel(this);
  mItemLabel->setObjectName("PropertyItemLabel");
  StyleLabel(mItemLabel, 90);
  mGrid = new PropertyGrid(this);
  // The paint manager is built for this grid and handed over to it, so the grid owns it.
  mGrid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(mGrid));
  mGrid->ShowHelp(false);
  mGrid->SetVariableItemsHeight(true);
}

// The item label lies on top of the title, which spans the full width, so it has to be raised to
// stay visible. The grid takes the height below 25 pixels and stops at zero when the group is
// squeezed smaller.
void CPropGroup::resizeEvent(QResizeEvent*) {
  mTitle->setGeometry(0, -2, width(), 25);
  mItemLabel->setGeometry(90, -1, 160, 25);
  mItemLabel->raise();
  mGrid->setGeometry(0, 25, width(), std::max(0, height() - 25));
}

// ---------------------------------------------------------------------------------------
// The pane

CCameraPane::CCameraPane(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  setObjectName("CameraPane");
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(kPaneBackground));
  setPalette(palette);

  // The order of construction matters. LayoutPane uses the toolbar, labels and sliders without
  // checking them, while it does check for the report and splitter, which come later.
  // RefreshCameraList runs last because it needs the report with its model and may call
  // LayoutPane.
  CreateToolBar();
  CreateHeader();

  mReport = new CCameraReport(this, nullptr);
  mModel = new CCameraReportModel(this);
  mModel->setColumnCount(kColumnCount);
  mModel->setHorizontalHeaderLabels({"Enabled", "Name", "Status", "MOD", "FPS", "EXP", "THR", "LED"});
  mReport->setModel(mModel);
  auto* look = new CCameraReportLook(this);
  look->SetSelectTextOnEdit(true);
  mReport->SetPaintManager(look);
  mReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
  mReport->setSelectionBehavior(QAbstractItemView::SelectRows);
  mReport->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
  mReport->setIconSize(QSize(16, 16));
  mReport->EnableDragDrop("CustomDrawReport");
  // A column is never narrower than its caption: in this font "Status" and "MOD" need
  // more than their designed widths. The report scrolls sideways when the pane is narrow.
  const int widths[] = {50, 80, 30, 30, 40, 40, 40, 40};
  for (int column = 0; column < kColumnCount; ++column)
    mReport->setColumnWidth(column, std::max(widths[column], mReport->header()->sectionSizeHint(column)));
  mReport->header()->setSectionResizeMode(kName, QHeaderView::Interactive);
  mReport->header()->setStretchLastSection(false);
  mReport->setSortingEnabled(true);
  mReport->sortByColumn(kName, Qt::AscendingOrder);

  // mBusy is a counter, not a flag: sections nest, and the end of an inner one must not let events
  // through while an outer one is still at work. Changes the pane makes itself are dropped here;
  // otherwise writing a camera's value into a cell would send it back to the camera.
  connect(mModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
    if (!mBusy) OnReportValueChanged(item);
  });
  // The selection model is created by setModel, so this must come after it. Giving the report
  // another model later would leave this connection on the old selection model.
  connect(mReport->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection&) {
            if (mBusy) return;
            // A group row only alone; camera rows together.
            std::vector<QModelIndex> added;
            for (const QModelIndex& index : selected.indexes())
              if (index.column() == 0) added.push_back(index);
            // These describe the rows that were selected before this change; the newly added ones
            // are skipped here and judged one at a time below.
            bool hasGroup = false, hasCameras = false;
            const QModelIndexList all = mReport->selectionModel()->selectedRows(0);
            for (const QModelIndex& index : all) {
              if (std::find(added.begin(), added.end(), index) != added.end()) continue;
              (index.data(kGroupFlag).toBool() ? hasGroup : hasCameras) = true;
            }
            // select() would enter this handler again for each row taken back. With mBusy raised,
            // OnReportSelChanged runs once, on the final selection.
            ++mBusy;
            for (const QModelIndex& index : added) {
              const bool group = index.data(kGroupFlag).toBool();
              if (!CameraPaneRules::MayAddToSelection(hasGroup, hasCameras, group)) {
                mReport->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
                continue;
              }
              (group ? hasGroup : hasCameras) = true;
            }
            --mBusy;
            OnReportSelChanged();
          });
  connect(mReport, &CCameraReport::ItemButtonClicked, this, &CCameraPane::OnReportItemButton);
  connect(mReport, &CRZReportControl::LayoutRequested, this, [this] { LayoutPane(); });

  mPropGroup = new CPropGroup(nullptr);
  connect(mPropGroup->Grid(), &PropertyGrid::GridNotify, this,
          [this](int code, PropertyGridItem* item) { OnPropertyGridNotify(code, item); });

  mSplitter = new CSSplitter();
  mSplitter->CreateSplitter(CSSplitter::kStacked, this, mReport, mPropGroup, kSplitterNumber, QRect(0, 0, 200, 200),
                            30, 30);
  mSplitter->SetSplitPosition(10);
  // The button takes its first state from the splitter, which may differ from what the position
  // just set suggests.
  if (QAction* toggle = ToolbarAction(kToggleProperties)) toggle->setChecked(!mSplitter->BottomCollapsed());

  RefreshCameraList();
}

CCameraPane::~CCameraPane() {
  ++mBusy;  // no events of the model while the children go
}

// Returns null for a command that add() in CreateToolBar has not registered, so callers check
// before use.
QAction* CCameraPane::ToolbarAction(int command) const {
  auto found = mActions.find(command);
  return found == mActions.end() ? nullptr : found->second;
}

PropertyGrid* CCameraPane::Grid() const { return mPropGroup->Grid(); }

void CCameraPane::CreateToolBar() {
  mToolBar = new QToolBar(this);
  mToolBar->setObjectName("CameraPaneToolBar");
  mToolBar->setIconSize(QSize(16, 16));
  mToolBar->setStyleSheet("QToolBar { background: rgb(47,47,47); border: 0; } QLabel { color: rgb(170,170,170); }");
  auto add = [this](int command, const QString& tip) {
    QAction* action = mToolBar->addAction(CameraPictures::ToolbarIcon(command), tip);
    mActions[command] = action;
    return action;
  };
  QAction* toggle = add(kToggleProperties, "Properties");
  toggle->setCheckable(true);
  // triggered comes from user actions and not from setChecked, so OnToggleProperties can set the
  // check mark without calling itself again.
  connect(toggle, &QAction::triggered, this, [this] { OnToggleProperties(); });
  connect(add(kAddGroup, "Add Group"), &QAction::triggered, this, [this] { OnAddGroup(); });
  connect(add(kRemoveGroup, "Remove Group"), &QAction::triggered, this, [this] { OnRemoveGroup(); });
  mToolBar->addWidget(new QLabel("Preset :", mToolBar));
  mPresetChooser = new QComboBox(mToolBar);
  for (const char* name : CameraPaneRules::kPresetNames) mPresetChooser->addItem(name);
  mPresetChooser->setCurrentIndex(CameraPaneRules::kCustom);
  mPresetChooser->setMinimumWidth(70);
  mToolBar->addWidget(mPresetChooser);
  // activated fires when the user picks an entry, not on setCurrentIndex, so the chooser can be
  // updated from code without applying a preset.
  connect(mPresetChooser, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { OnPresetSelected(index); });
}

void CCameraPane::CreateHeader() {
  for (int i = 0; i <= 8; ++i) mPictures[static_cast<size_t>(i)] = CameraPictures::ModelPicture(i);
  mGhost = CameraPictures::Ghost();
  mNameLabel = new CGradientLabel(this);
  mNameLabel->setObjectName("CameraLabel");
  StyleLabel(mNameLabel, 80);
  const char* captions[] = {"FPS", "EXP", "THR", "LED"};
  for (int i = 0; i < 4; ++i) {
    mSliders[i] = new CRZSliderCtrl(Qt::Vertical, this);
    mSliders[i]->setInvertedAppearance(true);  // position 0 (the maximum value) at the top
    mSliders[i]->setObjectName(QString("%1Slider").arg(captions[i]));
    // Each connection captures its own i, which tells OnSliderMoved which of FPS, EXP, THR and LED
    // moved. valueChanged also fires when code sets the slider, not only when the user drags it.
    connect(mSliders[i], &QSlider::valueChanged, this, [this, i] { OnSliderMoved(i); });
    mValueLabels[i] = new CGradientLabel(this);
    StyleLabel(mValueLabels[i], 80);
    mCaptions[i] = new CGradientLabel(captions[i], this);
    mCaptions[i]->setObjectName(QString("%1Label").arg(captions[i]));
    StyleLabel(mCaptions[i], 90);
  }
}

void CCameraPane::resizeEvent(QResizeEvent*) { LayoutPane(); }

// The toolbar is sized first because everything below is placed from its height. With a toolbar of
// 25 the splitter starts at 2 * 25 + 116 = 166, so a pane 500 high leaves it 334; a pane shorter
// than that start gives it zero height.
void CCameraPane::LayoutPane() {
  const int width = this->width();
  mToolBar->setGeometry(0, 0, width, mToolBar->sizeHint().height());
  const int toolbarHeight = mToolBar->height();
  LayoutHeader(width, toolbarHeight);
  const int top = 2 * toolbarHeight + 116;
  if (mSplitter) mSplitter->setGeometry(0, top, width, std::max(0, height() - top));
}

void CCameraPane::LayoutHeader(int width, int t) {
  const bool scrollBar = mReport && mReport->verticalScrollBar()->isVisible();
  // The sliders are aligned to the right edge and move 16 pixels left to clear the report's scroll
  // bar. In a pane 300 wide x is 140, putting them at 140, 180, 220 and 260; with the scroll bar
  // shown x is 124.
  const int x = width - (scrollBar ? 176 : 160);
  mNameLabel->setGeometry(5, t + 118, 120, 16);
  const int sliderX[] = {x, x + 40, x + 80, x + 120};
  const int captionX[] = {x - 2, x + 38, x + 76, x + 118};
  const int valueX[] = {x, x + 40, x + 80, x + 122};
  const int valueW[] = {30, 35, 30, 30};
  for (int i = 0; i < 4; ++i) {
    mSliders[i]->setGeometry(sliderX[i], t + 18, 35, 100);
    mCaptions[i]->setGeometry(captionX[i], t + 110, 40, 30);
    mValueLabels[i]->setGeometry(valueX[i], t + 10, valueW[i], 12);
  }
}

void CCameraPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgb(kPaneBackground));
  // Index 0 stands for no current picture, in which case the previous one stays on show. The clamp
  // keeps the array access in range whatever the index is.
  const int index = mPictureIndex != 0 ? mPictureIndex : mPreviousPictureIndex;
  const QPixmap& picture = mPictures[static_cast<size_t>(std::clamp(index, 0, kMaxPictures - 1))];
  // A toolbar of 32 pushes the picture down by 7. A toolbar lower than 25 would pull it up, which
  // the std::max calls below prevent.
  const int top = kPictureY + (mToolBar ? mToolBar->height() - 25 : 0);  // below a toolbar taller than designed
  if (!picture.isNull()) painter.drawPixmap(kPictureX, std::max(kPictureY, top), picture);
  if (mNothingSelected) painter.drawPixmap(kPictureX, std::max(kPictureY, top), mGhost);
}

// A scripted answer takes the place of the message box. The box is modal, so code that holds mBusy
// lowers it before calling this, as OnReportDrop does.
void CCameraPane::Warn(const QString& text) {
  ScriptedAnswers::Question question;
  question.kind = "MessageBox";
  question.key = "Camera Panel";
  question.title = "Camera Panel";
  question.text = text;
  question.choices = {1};
  if (ScriptedAnswers::Ask(question)) return;
  QMessageBox::warning(this, "Camera Panel", text);
}

// ---------------------------------------------------------------------------------------
// Records

void CCameraPane::MergeDummyGroupRows() {
  // Sets the span by row number, and clears it on ordinary rows too, so it has to run again
  // whenever rows are rebuilt or sorted.
  for (int row = 0; row < mModel->rowCount(); ++row) {
    const bool dummy = mModel->index(row, 0).data(kDummyGroup).toBool();
    mReport->setFirstColumnSpanned(row, QModelIndex(), dummy);
  }
}

// mRecords owns the record. The pointer lasts until RefreshCameraList clears the map or
// OnReportDrop replaces the entry, so it must not be kept across either; the id can be.
CCameraReportRecord* CCameraPane::RecordById(int id) const {
  auto found = mRecords.find(id);
  return found == mRecords.end() ? nullptr : found->second.get();
}

QModelIndex CCameraPane::IndexOfRecord(int id, int column) const {
  const CCameraReportRecord* record = RecordById(id);
  if (!record || !record->Item(column)) return {};
  return record->Item(column)->index();
}

int CCameraPane::ChildCount(const CCameraReportRecord& record) const {
  QStandardItem* first = record.Item(0);
  return first ? first->rowCount() : 0;
}

// Null for an unknown id and for a group row, whose first item has no parent.
CCameraReportRecord* CCameraPane::ParentRecordOf(int cameraId) const {
  const CCameraReportRecord* record = RecordById(cameraId);
  if (!record || !record->Item(0) || !record->Item(0)->parent()) return nullptr;
  return RecordById(record->Item(0)->parent()->data(kRecordId).toInt());
}

// Returns the rate lock value for external sync, or 0 without a camera manager or with sync mode
// 0. Callers use the result as a yes or no as well.
int CCameraPane::ExternalSync() const {
  Visorium::CameraManager* manager = Visorium::CameraManager::Existing();
  if (!manager) return 0;
  Visorium::SyncSettings settings;
  manager->GetSyncSettings(settings);
  return settings.mMode != 0 ? CameraRecordSettings::kRateExternalSync : 0;
}

// out.id must be set before the call, because it decides whether the settings are worked out for a
// camera row or a group row. The callers here fill in the id first for that reason.
bool CCameraPane::ComputePresetSettings(Visorium::Camera* camera, int preset, CameraRecordSettings& out) const {
  if (!camera) return false;
  return CameraPaneRules::ComputePresetSettings(CameraPaneRules::FactsOf(*camera), preset, !CameraPaneRules::IsGroupRowId(out.id), out);
}

// Without a camera the selection supplies one: the first selected camera, or else the first camera
// of the selected group. If neither exists the result is 0, which makes paintEvent fall back to
// the previous picture.
int CCameraPane::PictureIndexFor(Visorium::Camera* camera) const {
  if (!camera) {
    SyncGroup* group = nullptr;
    std::vector<TrackerCamera*> cameras;
    if (GetSelection(group, cameras)) {
      if (!cameras.empty()) camera = cameras.front()->Camera();
      else if (group && group->CameraCount() > 0) camera = group->Camera(0)->Camera();
    }
  }
  return camera ? CameraPaneRules::PictureIndexFor(camera->Revision(), camera->Variant()) : 0;
}

// Rebuilds everything from the core, so record pointers and model indexes taken earlier are
// invalid afterwards. What must outlive the rebuild, the second group's settings and the
// selection, is saved first.
void CCameraPane::RefreshCameraList() {
  // 1. The second group's template.
  if (mGroupTemplateSet && RecordById(kGroupIdBase + 1)) {
    // The second group's current settings are taken over before its record is destroyed, so
    // changes made to them survive the rebuild. Until a template exists, the branch below tries to
    // derive one from the first group that has a usable camera.
    mGroupTemplate = RecordById(kGroupIdBase + 1)->mSettings;
  } else if (!mGroupTemplateSet) {
    for (int j = 0; j < mCore.SyncGroupCount(); ++j) {
      SyncGroup* group = mCore.SyncGroupByIndex(j);
      if (!group || group->CameraCount() == 0 || !group->Camera(0)->Camera()) continue;
      CameraRecordSettings fresh;
      fresh.id = kGroupIdBase + 1;
      ComputePresetSettings(group->Camera(0)->Camera(), CameraPaneRules::kVelmora, fresh);
      mGroupTemplate = fresh;
      mGroupTemplateSet = true;
      break;
    }
  }

  // 2. The selected rows, by id, in selection order.
  std::vector<int> remembered;
  // Ids are kept rather than indexes, since removing the rows invalidates the indexes.
  for (const QModelIndex& index : mReport->selectionModel()->selectedRows(0))
    remembered.push_back(index.data(kRecordId).toInt());

  // 3. Everything goes.
  ++mBusy;
  mModel->removeRows(0, mModel->rowCount());
  mRecords.clear();

  // 4. Group rows with their camera rows.
  bool firstCamera = true;
  bool anyCamera = false;
  for (int j = 0; j < mCore.SyncGroupCount(); ++j) {
    SyncGroup* group = mCore.SyncGroupByIndex(j);
    if (!group) continue;
    auto groupRecord = std::make_unique<CCameraReportRecord>(true);
    CameraRecordSettings& gs = groupRecord->mSettings;
    // The id encodes the group's index, and other methods get the index back by subtracting
    // kGroupIdBase. It also keeps groups apart from cameras in the shared map.
    gs.id = kGroupIdBase + j;
    gs.status = 0;
    gs.displayName = CameraPaneRules::GroupDisplayName(j);
    gs.shortName = CameraPaneRules::GroupShortName(j);
    // Only the first two groups get settings here: the first from its leading camera, the second
    // from the template with the mode forced to greyscale. A later group without settings takes
    // them from the first camera dropped into it (OnReportDrop).
    if (j == 0) {
      gs.master = true;
      if (group->CameraCount() > 0 && group->Camera(0)->Camera()) {
        ComputePresetSettings(group->Camera(0)->Camera(), CameraPaneRules::kTracking, gs);
        gs.settingsSet = true;
      }
    } else if (j == 1) {
      mGroupTemplate.CopySettingsTo(gs);
      gs.mode = CameraRecordSettings::kModeGreyscale;
      gs.settingsSet = true;
    }
    QList<QStandardItem*> groupItems = groupRecord->CreateItems();
    for (QStandardItem* item : groupItems) item->setData(true, ReportRole::kGroupHeader);
    mModel->appendRow(groupItems);
    groupRecord->mCustom = groupRecord->mSettings;
    // The raw pointer stays valid after the move, because the map takes over the same heap object.
    // The camera rows below are attached through it.
    CCameraReportRecord* groupRow = groupRecord.get();
    mRecords[gs.id] = std::move(groupRecord);

    for (int k = 0; k < group->CameraCount(); ++k) {
      TrackerCamera* tracker = group->Camera(k);
      Visorium::Camera* camera = tracker ? tracker->Camera() : nullptr;
      // A camera id already in the map is skipped, so a camera listed twice keeps the row from its
      // first group.
      if (!camera || mRecords.count(camera->CameraID())) continue;
      auto record = std::make_unique<CCameraReportRecord>(false);
      CameraRecordSettings& s = record->mSettings;
      s.id = camera->CameraID();
      ComputePresetSettings(camera, CameraPaneRules::kTracking, s);
      s.displayName = camera->Name();
      s.shortName = std::to_string(CameraPaneRules::DeviceNumber(*camera));
      s.status = 0;
      s.revision = camera->Revision();
      s.enabled = tracker->IsSynchronized() ? 1 : 0;
      // Taken after the fields above are filled in, so the custom settings start out complete,
      // with names and id.
      record->mCustom = s;
      groupRow->Item(0)->appendRow(record->CreateItems());
      if (firstCamera) {
        // The first camera's picture is remembered as the fallback that paintEvent shows when
        // there is no current one.
        mPreviousPictureIndex = CameraPaneRules::PictureIndexFor(camera->Revision(), camera->Variant());
        firstCamera = false;
      }
      anyCamera = true;
      mRecords[s.id] = std::move(record);
    }
  }

  // 5. Shown, expanded and in name order.
  for (auto& [id, record] : mRecords) record->UpdateItems(ChildCount(*record));
  mReport->expandAll();
  mReport->sortByColumn(kName, Qt::AscendingOrder);
  MergeDummyGroupRows();
  --mBusy;

  // 6.
  Refresh();
  // New rows can bring up the report's scroll bar, and LayoutHeader places the sliders according
  // to it.
  if (anyCamera) LayoutPane();

  // 7. The remembered rows again; the first row when none is left.
  ++mBusy;
  QItemSelectionModel* selection = mReport->selectionModel();
  // A camera or group that has gone gives an invalid index and is passed over. mBusy is raised, so
  // this does not reach OnReportSelChanged; the header and grid are updated explicitly below
  // instead.
  for (int id : remembered) {
    const QModelIndex index = IndexOfRecord(id);
    if (index.isValid()) selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  if (!selection->hasSelection() && mModel->rowCount() > 0) {
    selection->select(mModel->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->setCurrentIndex(mModel->index(0, 0), QItemSelectionModel::NoUpdate);
  }
  --mBusy;
  UpdateHeader();
  RebuildPropertyGrid();
}

// Copies the camera's live values into the record and its cells. UpdateItems changes model items,
// so the caller must hold mBusy, as RefreshRecords does, or the values would come back as user
// edits.
void CCameraPane::UpdateRecordFromCamera(CCameraReportRecord& record, Visorium::Camera& camera, int externalSync) {
  CameraRecordSettings& s = record.mSettings;
  // External sync overrides the record's own rate lock. When it ends, only a lock it had set is
  // replaced: revisions 11 and 21 go to the group's rate, others become free, and any other lock
  // stays as it was.
  if (externalSync) {
    s.frameRateLock = CameraRecordSettings::kRateExternalSync;
  } else if (s.frameRateLock == CameraRecordSettings::kRateExternalSync) {
    s.frameRateLock = (s.revision == 11 || s.revision == 21) ? CameraRecordSettings::kRateThroughGroup
                                                            : CameraRecordSettings::kRateFree;
  }
  s.frameRate = camera.EffectiveFrameRate();
  s.exposure = camera.Exposure();
  s.threshold = camera.Threshold();
  s.illumination = camera.Intensity();
  s.mode = CameraPaneRules::ModeOfVideoType(camera.VideoType());
  s.revision = camera.Revision();
  s.exposureMax = camera.MaximumExposure();
  s.aec = camera.AEC() ? 1 : 0;
  if (TrackerCamera* tracker = mCore.CameraByID(s.id)) s.enabled = tracker->IsSynchronized() ? 1 : 0;
  record.UpdateItems(0);
}

void CCameraPane::UpdateGroupRecords(int externalSync) {
  for (auto& [id, record] : mRecords) {
    if (!record->mGroup) continue;
    // The children come from the report's tree and not from the core, so the group row sums up the
    // cameras shown beneath it.
    std::vector<const CameraRecordSettings*> children;
    QStandardItem* first = record->Item(0);
    for (int row = 0; first && row < first->rowCount(); ++row) {
      if (const CCameraReportRecord* child = RecordById(first->child(row)->data(kRecordId).toInt()))
        children.push_back(&child->mSettings);
    }
    CameraPaneRules::AggregateGroup(record->mSettings, children, externalSync);
    record->UpdateItems(static_cast<int>(children.size()));
  }
}

// Cameras are read first and groups second, because a group's values are aggregated from the
// records of its cameras. Rows are neither added nor removed.
void CCameraPane::RefreshRecords() {
  ++mBusy;
  const int externalSync = ExternalSync();
  for (int j = 0; j < mCore.SyncGroupCount(); ++j) {
    SyncGroup* group = mCore.SyncGroupByIndex(j);
    for (int k = 0; group && k < group->CameraCount(); ++k) {
      Visorium::Camera* camera = group->Camera(k) ? group->Camera(k)->Camera() : nullptr;
      if (!camera) continue;
      CCameraReportRecord* record = RecordById(camera->CameraID());
      if (record && !record->mGroup && ChildCount(*record) == 0) UpdateRecordFromCamera(*record, *camera, externalSync);
    }
  }
  UpdateGroupRecords(externalSync);
  --mBusy;
}

// The light counterpart of RefreshCameraList: rows, records and selection stay in place and only
// values and drawing are renewed.
void CCameraPane::Refresh() {
  RefreshRecords();
  mReport->viewport()->update();
  RebuildPropertyGrid();
  UpdateHeader();
  update();
}

// Carries the selection from the core to the report, the reverse of OnReportSelChanged. With mBusy
// down, clearing the report's selection would call that handler, which deselects all cameras and
// would wipe out the very state being copied.
void CCameraPane::SyncSelectionFromEngine() {
  ++mBusy;
  mReport->selectionModel()->clearSelection();
  if (mModel->rowCount() > 0) {
    for (int j = 0; j < mCore.SyncGroupCount(); ++j) {
      SyncGroup* group = mCore.SyncGroupByIndex(j);
      for (int k = 0; group && k < group->CameraCount(); ++k) {
        TrackerCamera* tracker = group->Camera(k);
        if (!tracker || !tracker->IsSelected() || !tracker->Camera()) continue;
        const QModelIndex index = IndexOfRecord(tracker->Camera()->CameraID());
        if (index.isValid())
          mReport->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      }
    }
  }
  --mBusy;
  Refresh();
}

// ---------------------------------------------------------------------------------------
// Selection

std::vector<CCameraReportRecord*> CCameraPane::SelectedRows() const {
  std::vector<CCameraReportRecord*> rows;
  // The selection model returns rows in no useful order, so they are sorted by their position on
  // screen.
  QModelIndexList indexes = mReport->selectionModel()->selectedRows(0);
  // Row order, top to bottom as shown.
  std::sort(indexes.begin(), indexes.end(), [this](const QModelIndex& a, const QModelIndex& b) {
    return mReport->visualRect(a).top() < mReport->visualRect(b).top();
  });
  for (const QModelIndex& index : indexes)
    if (CCameraReportRecord* record = RecordById(index.data(kRecordId).toInt())) rows.push_back(record);
  return rows;
}

// Selected cameras come from the core and take precedence: group is set only when no camera is
// selected and a group row is. A group row whose three cameras are all unselected gives that
// group, an empty list and true. False means there is neither.
bool CCameraPane::GetSelection(SyncGroup*& group, std::vector<TrackerCamera*>& cameras) const {
  group = nullptr;
  cameras.clear();
  for (int j = 0; j < mCore.SyncGroupCount(); ++j) {
    SyncGroup* each = mCore.SyncGroupByIndex(j);
    for (int k = 0; each && k < each->CameraCount(); ++k)
      if (each->Camera(k) && each->Camera(k)->IsSelected()) cameras.push_back(each->Camera(k));
  }
  if (!cameras.empty()) return true;
  for (CCameraReportRecord* record : SelectedRows()) {
    if (!record->mGroup) continue;
    group = mCore.SyncGroupByIndex(record->mSettings.id - kGroupIdBase);
    if (group) return true;
  }
  return false;
}

// Unlike GetSelection this goes by the report's rows and replaces a group row with all the cameras
// under it. A camera reached twice, by its own row and by its group's, is listed once.
std::vector<TrackerCamera*> CCameraPane::CollectSelectedCameras() const {
  std::vector<TrackerCamera*> cameras;
  auto add = [&](int id) {
    TrackerCamera* camera = mCore.CameraByID(id);
    if (camera && std::find(cameras.begin(), cameras.end(), camera) == cameras.end()) cameras.push_back(camera);
  };
  for (CCameraReportRecord* record : SelectedRows()) {
    if (!record->mGroup) {
      add(record->mSettings.id);
      continue;
    }
    QStandardItem* first = record->Item(0);
    for (int row = 0; first && row < first->rowCount(); ++row) add(first->child(row)->data(kRecordId).toInt());
  }
  return cameras;
}

CCameraReportRecord* CCameraPane::SelectedRecord() const {
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  if (!GetSelection(group, cameras)) return nullptr;
  // With no camera selected the core's current group is used; OnReportSelChanged sets it when a
  // group row is selected.
  if (cameras.empty()) return RecordById(mCore.CurrentSyncGroupIndex() + kGroupIdBase);
  Visorium::Camera* camera = cameras.front()->Camera();
  return camera ? RecordById(camera->CameraID()) : nullptr;
}

SyncGroup* CCameraPane::GroupOfSelection(const std::vector<TrackerCamera*>& cameras, SyncGroup* group) const {
  if (group) return group;
  return cameras.empty() ? nullptr : cameras.front()->Group();
}

// ---------------------------------------------------------------------------------------
// Report events

void CCameraPane::AfterRowChange() {
  // The core is notified before the values are read back from the cameras, so the report ends up
  // showing what they hold and not what was typed.
  mCore.NotifySyncGroupSettingsChanged();
  UpdateHeader();
  RefreshRecords();
  mReport->viewport()->update();
  RebuildPropertyGrid();
}

void CCameraPane::OnReportValueChanged(QStandardItem* item) {
  CCameraReportRecord* record = RecordById(item->data(kRecordId).toInt());
  if (!record) return;
  ++mBusy;
  // Moves the edited cell into mSettings, which the switch below reads. Only the edited column is
  // sent on; the MOD column has no case here because OnReportItemButton handles it.
  record->ReadItems();
  --mBusy;
  const CameraRecordSettings& s = record->mSettings;
  switch (item->column()) {
    case kEnabled: SetEnabled(s.enabled != 0); break;
    case kFps: SetFrameRate(s.frameRate); break;
    case kExp: SetExposure(s.exposure); break;
    case kThr: SetThreshold(s.threshold); break;
    case kLed: SetIntensity(s.illumination); break;
    default: break;
  }
  if (record->mGroup) RefreshRecords();
  AfterRowChange();
}

void CCameraPane::OnReportSelChanged() {
  // The core's selection is rebuilt from nothing each time, so an empty report selection leaves no
  // camera selected.
  mCore.DeselectAllCameras();
  std::vector<CCameraReportRecord*> rows = SelectedRows();
  if (rows.size() == 1) {
    CCameraReportRecord* row = rows.front();
    if (row->mGroup) mCore.SelectSyncGroup(row->mSettings.id - kGroupIdBase);
    else if (TrackerCamera* camera = mCore.CameraByID(row->mSettings.id)) camera->SetSelected(true);
  } else if (rows.size() > 1) {
    // Several rows mean cameras only, so group rows are taken out of the selection. mBusy keeps
    // these calls from starting the handler again. The list holds records, not indexes, so
    // deselecting does not disturb the loops.
    ++mBusy;
    for (CCameraReportRecord* row : rows) {
      if (row->mGroup && row->Item(0))
        mReport->selectionModel()->select(row->Item(0)->index(),
                                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    --mBusy;
    for (CCameraReportRecord* row : rows) {
      if (row->mGroup) continue;
      if (TrackerCamera* camera = mCore.CameraByID(row->mSettings.id)) camera->SetSelected(true);
    }
  }
  UpdateHeader();
  RebuildPropertyGrid();
}

void CCameraPane::OnReportItemButton(const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
  CCameraReportRecord* record = RecordById(index.data(kRecordId).toInt());
  if (!record) return;
  // Without Shift the pressed row becomes the only selection, in the core and in the report,
  // before the mode changes. With Shift the present selection is left alone.
  if (!(modifiers & Qt::ShiftModifier)) {
    mCore.DeselectAllCameras();
    if (TrackerCamera* camera = mCore.CameraByID(record->mSettings.id)) camera->SetSelected(true);
    ++mBusy;
    mReport->selectionModel()->select(record->Item(0)->index(),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    --mBusy;
    if (record->mGroup) mCore.SelectSyncGroup(record->mSettings.id - kGroupIdBase);
  }
  ++mBusy;
  record->ReadItems();
  // Flips the mode in the record and returns the new one, which SetVideoMode then sends out.
  // ReadItems comes first so that the toggle starts from what the cells show.
  const int mode = record->ToggleModeButton();
  --mBusy;
  SetVideoMode(mode, -1);
  ++mBusy;
  record->UpdateItems(ChildCount(*record));
  --mBusy;
  AfterRowChange();
}

// Moves the selected camera rows into the target group, in the core first and then in the report.
// Group rows in the selection are ignored, and false means that nothing was moved.
bool CCameraPane::OnReportDrop(const QModelIndex& target, int row) {
  std::vector<CCameraReportRecord*> dropped;
  for (CCameraReportRecord* record : SelectedRows())
    if (!record->mGroup) dropped.push_back(record);
  if (dropped.empty()) return false;
  if (ExternalSync()) {
    Warn("Cameras may only belong to a single sync group when external sync is present.");
    return false;
  }
  // A drop on empty space has no target record and is refused below. In a group with three cameras
  // only row 3 is accepted; a place between its cameras is not.
  CCameraReportRecord* targetRecord = target.isValid() ? RecordById(target.data(kRecordId).toInt()) : nullptr;
  // Onto a group row only (the report names the group's end as the place).
  if (!targetRecord || !targetRecord->mGroup || row != mModel->itemFromIndex(target.sibling(target.row(), 0))->rowCount())
    return false;
  QStandardItem* targetItem = targetRecord->Item(0);
  const int targetIndex = targetRecord->mSettings.id - kGroupIdBase;
  bool processed = false;
  ++mBusy;
  for (CCameraReportRecord* record : dropped) {
    QStandardItem* item = record->Item(0);
    QStandardItem* parent = item ? item->parent() : nullptr;
    // Cameras already in the target group stay where they are, so dropping them on their own group
    // changes nothing.
    if (!parent || parent == targetItem) continue;
    processed = true;
    // Copied because the record is destroyed further down, before the new one is built.
    CameraRecordSettings saved = record->mSettings;
    CameraRecordSettings savedCustom = record->mCustom;
    const int preset = record->mPreset;
    const int id = saved.id;
    TrackerCamera* tracker = mCore.CameraByID(id);
    if (tracker) {
      // The core moves the camera before the report's row is touched, so a refused move leaves the
      // row in its old group. mBusy is lowered while the warning is open, and the loop then goes
      // on with the next camera.
      try {
        mCore.MoveCameraToSyncGroup(tracker, targetIndex);
      } catch (const char* text) {
        --mBusy;
        Warn(text);
        ++mBusy;
        continue;
      }
      if (Visorium::Camera* camera = tracker->Camera()) {
        CameraRecordSettings& ts = targetRecord->mSettings;
        // A group with settings imposes them on the arriving camera; one without takes over the
        // camera's. When several cameras are dropped into such a group, the first supplies the
        // settings and the others receive the group's.
        if (ts.settingsSet) {
          camera->SetExposure(ts.exposure);
          camera->SetFrameRate(ts.frameRate);
          camera->SetThreshold(ts.threshold);
          camera->SetIntensity(ts.illumination);
          if (ts.mode == CameraRecordSettings::kModeTracking) {
            camera->SetVideoType(ts.trackingVideoType);
          } else {
            camera->SetVideoType(ts.greyscaleVideoType);
            camera->SetMJPEGQuality(ts.mjpegQuality);
          }
        } else {
          saved.CopySettingsTo(ts);
          ts.settingsSet = true;
        }
      }
    }
    // The row moves with its settings: a new record in the target group.
    mRecords.erase(id);
    parent->removeRow(item->row());
    auto moved = std::make_unique<CCameraReportRecord>(false);
    moved->mSettings = saved;
    moved->mCustom = savedCustom;
    moved->mPreset = preset;
    targetItem->appendRow(moved->CreateItems());
    mRecords[id] = std::move(moved);
    RecordById(id)->UpdateItems(0);
    --mBusy;
    // Runs for each camera, so the group's values include this one before the next is handled.
    RefreshRecords();
    ++mBusy;
  }
  --mBusy;
  // Sorting, notifying the core and refreshing are done once for the whole drop.
  if (processed) {
    mReport->expand(targetItem->index());
    mReport->sortByColumn(kName, Qt::AscendingOrder);
    mCore.NotifySyncGroupsChanged();
    Refresh();
  }
  return processed;
}

void CCameraPane::OnReportDblClick() {
  SyncGroup* group = nullptr;
  std::vector<TrackerCamera*> cameras;
  // Only selected cameras get a view request of their own. With a group row selected, or nothing
  // at all, views of all cameras are requested.
  if (GetSelection(group, cameras) && !cameras.empty()) {
    for (TrackerCamera* camera : cameras) camera->SetViewRequest(true);
  } else {
    mCore.RequestAllCameraViews();
  }
}

void CCameraPane::ShowPresetPopup(const QPoint& globalPosition) {
  if (CollectSelectedCameras().empty()) return;
  QMenu menu(this);
  // The order in the menu is independent of the preset numbers. Each action carries its preset as
  // data, so entries can be rearranged without affecting which one is applied.
  const std::pair<int, int> entries[] = {{117, CameraPaneRules::kTracking},
                                         {119, CameraPaneRules::kVelmora},
                                         {118, CameraPaneRules::kPreview},
                                         {120, CameraPaneRules::kCustom}};
  for (const auto& [command, preset] : entries)
    menu.addAction(CameraPaneRules::kPresetNames[preset])->setData(preset);
  QAction* action = ScriptedAnswers::RunMenu(menu, "Camera Presets", globalPosition);
  // A menu closed without a choice gives -1, which the range test below rejects.
  const int chosen = action ? action->data().toInt() : -1;
  if (chosen >= 0 && chosen <= CameraPaneRules::kCustom) ApplyPreset(chosen);
}

void CCameraPane::OnToggleProperties() {
  QAction* toggle = ToolbarAction(kToggleProperties);
  // The splitter's state decides, not the button's check mark, which is then set to match. This
  // keeps the two together even if the pane was collapsed some other way.
  if (!mSplitter->BottomCollapsed()) {
    mSplitter->HideBottomPane();
    if (toggle) toggle->setChecked(false);
  } else {
    mSplitter->ShowBottomPane();
    if (toggle) toggle->setChecked(true);
  }
}

void CCameraPane::OnAddGroup() {
  mCore.CreateSyncGroup();  // refused past 16 groups
  RefreshCameraList();
}

void CCameraPane::OnRemoveGroup() {
  std::vector<CCameraReportRecord*> rows = SelectedRows();
  if (rows.size() != 1 || !rows.front()->mGroup) return;
  // Exactly one selected group row is needed to get here. The system groups, index 0 and 1, are
  // refused before the camera count is looked at, so they give their own message even when full.
  const int index = rows.front()->mSettings.id - kGroupIdBase;
  SyncGroup* group = mCore.SyncGroupByIndex(index);
  if (!group) return;
  if (index == 0 || index == 1) return Warn("System groups cannot be removed.");
  if (group->CameraCount() > 0) return Warn("Remove all cameras from the selected group first.");
  mCore.RemoveSyncGroup(group, false);
  // Group ids follow from positions in the core, so the rows are rebuilt to give the remaining
  // groups ids that match their index.
  RefreshCameraList();
}
