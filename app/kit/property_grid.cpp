/*
 * Shows a tree of property items as caption and value rows that the user can expand, select and
 * edit. Model indexes carry the item pointers, the view has the look paint each row, and the
 * delegate builds the editors and hands their text back to the items. After items are replaced,
 * the order is model reset, expansion copied from items to view, divider placed, item widgets laid
 * out. mUpdateDepth holds this back during a rebuild, and mSyncing marks expansion changes made by
 * the grid itself.
 */
#include "app/kit/property_grid.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {
// The least height of the description area; FitHelp grows it from here.
constexpr int kHelpHeight = 58;
constexpr int kMinValueWidth = 60;   // what the values keep when captions are long
constexpr int kDividerGrip = 3;      // pixels either side of the divider that drag it
}  // namespace

// ---- model: the item tree, two columns ----

class PropertyGridModel : public QAbstractItemModel {
 public:
  explicit PropertyGridModel(PropertyGrid* grid) : QAbstractItemModel(grid), mGrid(grid) {}

  // Every valid index is made by createIndex with the item as its internal pointer, so the cast
  // holds for both columns. The pointer is only good until the items are replaced, which is why
  // that happens inside Reset.
  static PropertyGridItem* ItemOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<PropertyGridItem*>(index.internalPointer()) : nullptr;
  }

  // A category has no parent, so its row is found by searching the grid's list; -1 means the grid
  // does not hold it.
  int RowOf(const PropertyGridItem* item) const {
    if (item->Parent()) return item->IndexInParent();
    for (int i = 0; i < mGrid->CategoryCount(); ++i) {
      if (mGrid->Category(i) == item) return i;
    }
    return -1;
  }

  // The way back from an item to the view. A null item or a category outside the grid gives an
  // empty index, which callers test with isValid.
  QModelIndex IndexOf(const PropertyGridItem* item, int column = 0) const {
    if (!item) return {};
    const int row = RowOf(item);
    if (row < 0) return {};
    return createIndex(row, column, const_cast<PropertyGridItem*>(item));
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (row < 0 || column < 0 || column > 1) return {};
    if (!parent.isValid()) {
      if (row >= mGrid->CategoryCount()) return {};
      return createIndex(row, column, mGrid->Category(row));
    }
    PropertyGridItem* up = ItemOf(parent);
    // Only column 0 carries children, here as in rowCount and parent, so the tree has one
    // consistent shape for the view.
    if (!up || parent.column() != 0 || row >= up->ChildCount()) return {};
    return createIndex(row, column, up->Child(row));
  }

  QModelIndex parent(const QModelIndex& child) const override {
    const PropertyGridItem* item = ItemOf(child);
    if (!item || !item->Parent()) return {};
    return IndexOf(item->Parent(), 0);
  }

  int rowCount(const QModelIndex& parent) const override {
    if (!parent.isValid()) return mGrid->CategoryCount();
    if (parent.column() != 0) return 0;
    return ItemOf(parent)->ChildCount();
  }

  int columnCount(const QModelIndex&) const override { return 2; }

  QVariant data(const QModelIndex& index, int role) const override {
    const PropertyGridItem* item = ItemOf(index);
    if (!item) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return index.column() == 0 ? item->Caption() : item->GetValue();
    if (role == Qt::ToolTipRole && index.column() == 0) return item->Description();
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    const PropertyGridItem* item = ItemOf(index);
    if (!item) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // An item with only a button counts as editable too, because its button appears only once the
    // in-place editor is open.
    if (index.column() == 1 && !item->IsCategory() && !item->IsReadOnly() &&
        (item->Flags() & (kItemHasEdit | kItemHasButton | kItemHasCombo))) {
      flags |= Qt::ItemIsEditable;
    }
    return flags;
  }

  // The item decides: the result of OnValueChanged is the result here. No dataChanged is emitted
  // at this point; a row is repainted through ItemChanged and RowChanged.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    PropertyGridItem* item = ItemOf(index);
    if (!item || role != Qt::EditRole || index.column() != 1) return false;
    // A refused text leaves the item as it was.
    return item->OnValueChanged(value.toString());
  }

  // Runs the change between the two reset signals, so the view drops its indexes before the items
  // behind them are freed. A null function just makes the view read everything again. The view
  // forgets its expansion on a reset, so callers that keep items must run SyncExpansion
  // afterwards.
  void Reset(const std::function<void()>& change) {
    beginResetModel();
    if (change) change();
    endResetModel();
  }

  void RowChanged(const PropertyGridItem* item) {
    const QModelIndex left = IndexOf(item, 0);
    if (left.isValid()) emit dataChanged(left, IndexOf(item, 1));
  }

 private:
  PropertyGrid* mGrid;
};

// ---- view: whole rows drawn by the look ----

class PropertyGridView : public QTreeView {
 public:
  explicit PropertyGridView(PropertyGrid* grid) : QTreeView(grid), mGrid(grid) {}

 protected:
  // Paints the row as one piece over the full viewport width, so the look draws caption, divider
  // and value together. Nothing is drawn while there is no look.
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const PropertyGridItem* item = PropertyGridModel::ItemOf(index);
    if (!item || !mGrid->GetPaintManager()) return;
    PropertyGridRowState state;
    state.rect = QRect(0, option.rect.top(), viewport()->width(), option.rect.height());
    state.divider = columnWidth(0);
    state.selected = selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
    state.focusInGrid = mGrid->HasFocusInside();
    state.hideSelection = mGrid->HideSelection();
    state.showButtonsAlways = mGrid->ShowInplaceButtonsAlways();
    // indexBelow gives the next row on show, passing over collapsed children, so the look learns
    // what is really drawn beneath this one.
    const QModelIndex below = indexBelow(index.sibling(index.row(), 0));
    const PropertyGridItem* next = PropertyGridModel::ItemOf(below);
    state.nextIsCategory = next && next->IsCategory();
    mGrid->GetPaintManager()->DrawItem(painter, item, state);
  }

  // Left empty because DrawItem paints the whole row, including any expand button.
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

 public:
  // The base class keeps state() protected; the grid needs the answer from outside.
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

 protected:

  // Tries the divider first, then the expand button, and only then the normal press. The first two
  // return early, so dragging or expanding neither selects the row nor opens an editor.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && OnDivider(event->position().toPoint())) {
      mDragging = true;
      return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    PropertyGridItem* item = PropertyGridModel::ItemOf(index);
    if (item && item->ChildCount() > 0 && mGrid->GetPaintManager() && event->button() == Qt::LeftButton) {
      const QRect row(0, visualRect(index).top(), viewport()->width(), visualRect(index).height());
      // The button's area is widened by two pixels on each side to make it easier to hit.
      if (mGrid->GetPaintManager()->ExpandButtonRect(item, row).adjusted(-2, -2, 2, 2).contains(event->position().toPoint())) {
        item->SetExpanded(!item->IsExpanded());
        return;
      }
    }
    QTreeView::mousePressEvent(event);
    // A click on the value part of an editable item opens its in-place editor.
    if (item && index.column() == 1 && (model()->flags(index) & Qt::ItemIsEditable) && event->button() == Qt::LeftButton) {
      // This comes after the base call, which has by then made the clicked row current.
      edit(index);
    }
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (mDragging) {
      mGrid->DragDivider(event->position().toPoint().x());
      return;
    }
    // Moves arrive without a pressed button because the constructor turns mouse tracking on.
    viewport()->setCursor(OnDivider(event->position().toPoint()) ? Qt::SplitHCursor : Qt::ArrowCursor);
    QTreeView::mouseMoveEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    // The press that began a drag never reached the base class, so its release is kept from it as
    // well.
    if (std::exchange(mDragging, false)) return;
    QTreeView::mouseReleaseEvent(event);
  }

  // With the divider at 150, x from 147 to 153 counts as a hit. Category rows never do, since
  // their caption spans both columns.
  bool OnDivider(const QPoint& point) const {
    const PropertyGridItem* item = PropertyGridModel::ItemOf(indexAt(point));
    return item && !item->IsCategory() && std::abs(point.x() - columnWidth(0)) <= kDividerGrip;
  }

  // Item widgets are placed from ItemRect, so they are laid out again once the base class has
  // moved the rows.
  void scrollContentsBy(int dx, int dy) override {
    QTreeView::scrollContentsBy(dx, dy);
    mGrid->RefreshLayout();
  }

  void updateGeometries() override {
    QTreeView::updateGeometries();
    mGrid->RefreshLayout();
  }

  void resizeEvent(QResizeEvent* event) override {
    QTreeView::resizeEvent(event);
    // The divider is a fraction of the width and must be placed again before the items' widgets,
    // which may take their left edge from it.
    mGrid->PlaceDivider();
    // Wrapped category captions take the rows' new width.
    if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
    mGrid->RefreshLayout();
  }

  void focusInEvent(QFocusEvent* event) override {
    QTreeView::focusInEvent(event);
    // The look receives focusInGrid with each row, so a focus change repaints them all.
    viewport()->update();
  }

  void focusOutEvent(QFocusEvent* event) override {
    QTreeView::focusOutEvent(event);
    viewport()->update();
  }

 private:
  PropertyGrid* mGrid;
  bool mDragging = false;
};

// ---- delegate: row heights and in-place editors ----

namespace {

// Measures rows and builds the editor for the value column. It paints nothing itself. A combo item
// gets a bare combo box; other items get a box holding a line edit, with a slider and a button
// when the item asks for them.
class PropertyGridDelegate : public QStyledItemDelegate {
 public:
  PropertyGridDelegate(PropertyGrid* grid, PropertyGridModel* model)
      : QStyledItemDelegate(grid), mGrid(grid), mModel(model) {}

  // The editor made last. The view deletes editors when they close, and the guarded pointer then
  // turns null by itself.
  QPointer<QWidget> editor;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const PropertyGridItem* item = PropertyGridModel::ItemOf(index);
    // Measured against the whole viewport rather than the cell, because the look draws across both
    // columns. Without an item or a look a row is 20 pixels high.
    const int height = item && mGrid->GetPaintManager() ? mGrid->GetPaintManager()->MeasureItem(item, mGrid->View()->viewport()->width()) : 20;
    return {option.rect.width(), height};
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    PropertyGridItem* item = PropertyGridModel::ItemOf(index);
    if (!item) return nullptr;
    // The widgets' handlers may run after the rows were rebuilt. A persistent index turns invalid
    // on a model reset, so current() then gives null instead of a pointer to a freed item.
    const QPersistentModelIndex persistent(index);
    auto current = [this, persistent]() -> PropertyGridItem* {
      return persistent.isValid() ? PropertyGridModel::ItemOf(persistent) : nullptr;
    };
    QWidget* widget = nullptr;
    if (item->Flags() & kItemHasCombo) {
      auto* combo = new QComboBox(parent);
      combo->setObjectName("propertyGridCombo");
      combo->addItems(item->Choices());
      // activated fires on a choice by the user and not on setCurrentIndex, so loading the value
      // does not commit it.
      connect(combo, &QComboBox::activated, this, [this, combo] {
        auto* self = const_cast<PropertyGridDelegate*>(this);
        emit self->commitData(combo);
        emit self->closeEditor(combo);
      });
      widget = combo;
    } else {
      auto* box = new QWidget(parent);
      box->setAutoFillBackground(true);
      auto* layout = new QHBoxLayout(box);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      auto* edit = new QLineEdit(box);
      edit->setObjectName("propertyGridEdit");
      edit->setFrame(false);
      // An item with a button but no edit flag still shows its value here, but it cannot be typed
      // over.
      edit->setReadOnly(!(item->Flags() & kItemHasEdit));
      layout->addWidget(edit, 1);
      box->setFocusProxy(edit);
      // Enter confirms and closes; leaving the edit confirms.
      connect(edit, &QLineEdit::returnPressed, this, [this, box] {
        // Enter emits returnPressed and then editingFinished, and closing can move the focus too.
        // The mark is set before the commit so that the text is committed once.
        if (box->property("closed").toBool()) return;
        box->setProperty("closed", true);
        auto* self = const_cast<PropertyGridDelegate*>(this);
        emit self->commitData(box);
        emit self->closeEditor(box, QAbstractItemDelegate::NoHint);
      });
      connect(edit, &QLineEdit::editingFinished, this, [this, box] {
        if (!box->property("closed").toBool()) emit const_cast<PropertyGridDelegate*>(this)->commitData(box);
      });
      if (const auto range = item->SliderRange()) {
        auto* slider = new QSlider(Qt::Horizontal, box);
        slider->setObjectName("propertyGridSlider");
        // Both ends of the range pass through Kit::SliderPosition, as does the value in
        // setEditorData, so that they share one scale.
        slider->setRange(Kit::SliderPosition(range->minimum, *range), Kit::SliderPosition(range->maximum, *range));
        edit->setMaximumWidth(60);
        layout->addWidget(slider, 2);
        // Slider moves are whole steps; each one goes through the value-changed path.
        connect(slider, &QSlider::valueChanged, this, [current, edit](int position) {
          // Position 7 is offered to the item as the text "7". If the item accepts, the edit shows
          // the value as the item now gives it; if it refuses, the edit keeps its text.
          if (PropertyGridItem* target = current()) {
            if (target->OnValueChanged(QString::number(position))) edit->setText(target->GetValue());
          }
        });
      }
      if (item->Flags() & kItemHasButton) {
        auto* button = new QToolButton(box);
        button->setObjectName("propertyGridButton");
        button->setText("...");
        // Without focus of its own, the button does not take it from the edit, which would commit
        // the text before the click is handled.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [current, box] {
          if (PropertyGridItem* target = current()) target->OnInplaceButtonDown(box);
        });
      }
      widget = box;
    }
    const_cast<PropertyGridDelegate*>(this)->editor = widget;
    return widget;
  }

  void setEditorData(QWidget* widget, const QModelIndex& index) const override {
    PropertyGridItem* item = PropertyGridModel::ItemOf(index);
    if (!item) return;
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // A value missing from the choices gives -1, which leaves the combo with nothing selected.
      combo->setCurrentIndex(combo->findText(item->GetValue()));
      return;
    }
    auto* edit = widget->findChild<QLineEdit*>();
    // The view calls this again when the row's data changes while the editor is open. The "loaded"
    // mark keeps what the user has typed and stops textChanged from being connected twice.
    if (!edit || edit->property("loaded").toBool()) return;
    edit->setText(item->GetValue());
    edit->setProperty("loaded", true);
    if (auto* slider = widget->findChild<QSlider*>()) {
      // Placing the slider would otherwise run its valueChanged handler and write a whole-step
      // value into the item just by opening the editor.
      const QSignalBlocker blocker(slider);
      const double value = item->GetValue().toDouble();
      if (const auto range = item->SliderRange()) slider->setValue(Kit::SliderPosition(value, *range));
    }
    // Text changes from here on reach the owner as code 4.
    const QPersistentModelIndex persistent(index);
    // Connected after the first setText, so loading the value is not reported as an edit.
    connect(edit, &QLineEdit::textChanged, this, [persistent](const QString& text) {
      if (PropertyGridItem* target = persistent.isValid() ? PropertyGridModel::ItemOf(persistent) : nullptr) {
        target->OnEditChanged(text);
      }
    });
  }

  void setModelData(QWidget* widget, QAbstractItemModel* model, const QModelIndex& index) const override {
    const PropertyGridItem* item = PropertyGridModel::ItemOf(index);
    if (!item) return;
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      text = combo->currentText();
    } else if (auto* edit = widget->findChild<QLineEdit*>()) {
      text = edit->text();
    }
    // Leaving an editor commits even when nothing was typed; an equal text stops here and the item
    // is not told.
    if (text == item->GetValue()) return;
    model->setData(index, text, Qt::EditRole);
  }

  void updateEditorGeometry(QWidget* widget, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Keeps clear of the divider on the left and leaves one pixel of the row above and below.
    widget->setGeometry(option.rect.adjusted(2, 1, 0, -1));
  }

  // Empty for the same reason as drawBranches.
  void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

 private:
  PropertyGrid* mGrid;
  PropertyGridModel* mModel;
};

}  // namespace

// ---- the grid ----

PropertyGrid::PropertyGrid(QWidget* parent) : QWidget(parent) {
  // The look comes first, since the view, the delegate and ApplyLookPalette all take their
  // measures or colours from it.
  mLook = std::make_unique<PropertyGridPaintManager>(this);
  mModel = new PropertyGridModel(this);
  mView = new PropertyGridView(this);
  mView->setModel(mModel);
  mView->setItemDelegate(new PropertyGridDelegate(this, mModel));
  mView->header()->hide();
  mView->setRootIsDecorated(false);
  // The look does the indenting; the view must not shift the cells as well.
  mView->setIndentation(0);
  mView->setUniformRowHeights(false);
  mView->setAllColumnsShowFocus(true);
  mView->setSelectionBehavior(QAbstractItemView::SelectRows);
  mView->setSelectionMode(QAbstractItemView::SingleSelection);
  mView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  mView->setFrameShape(QFrame::NoFrame);
  mView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Lets the view change the cursor over the divider before any button is pressed.
  mView->setMouseTracking(true);
  mHelp = new QLabel(this);
  mHelp->setObjectName("propertyGridHelp");
  mHelp->setWordWrap(true);
  mHelp->setTextFormat(Qt::RichText);
  mHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  mHelp->setMargin(4);
  mHelp->setFixedHeight(kHelpHeight);
  mHelp->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(mView, 1);
  layout->addWidget(mHelp);

  // Carries the user's expanding in the view over to the item. While mSyncing is set the change
  // came from the item, so it is not written back.
  connect(mView, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (PropertyGridItem* item = PropertyGridModel::ItemOf(index); item && !mSyncing) item->SetExpanded(true);
    RefreshLayout();
  });
  connect(mView, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (PropertyGridItem* item = PropertyGridModel::ItemOf(index); item && !mSyncing) item->SetExpanded(false);
    RefreshLayout();
  });
  // The selection model exists only after setModel, so this connection has to follow it.
  connect(mView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    UpdateHelp();
    mView->viewport()->update();
  });
  ApplyLookPalette();
}

PropertyGrid::~PropertyGrid() {
  // Items go before the view their widgets live in.
  mModel->Reset([this] { mCategories.clear(); });
}

QTreeView* PropertyGrid::View() const { return mView; }

// The grid keeps ownership; the returned pointer is good until ResetContent or the grid's end.
// Outside BeginUpdate each call resets the whole model, so larger builds belong between
// BeginUpdate and EndUpdate.
PropertyGridCategory* PropertyGrid::AddCategory(const QString& caption) {
  auto category = std::make_unique<PropertyGridCategory>(caption);
  PropertyGridCategory* added = category.get();
  added->SetGrid(this);
  mCategories.push_back(std::move(category));
  Rebuilt();
  return added;
}

PropertyGridItem* PropertyGrid::FindItem(const QString& caption) const {
  for (const auto& category : mCategories) {
    if (PropertyGridItem* found = category->FindItem(caption)) return found;
  }
  return nullptr;
}

// The order matters: the reset collapses the view, SyncExpansion opens and hides rows again, and
// only then are the row positions right for the items' widgets.
void PropertyGrid::Rebuilt() {
  if (mUpdateDepth > 0) return;   // EndUpdate shows the new rows at once
  mModel->Reset(nullptr);
  for (const auto& category : mCategories) SyncExpansion(category.get());
  PlaceDivider();
  RefreshLayout();
}

// Copies expansion, spanning and visibility from an item and everything below it to the view. The
// old mSyncing value is put back at the end, so a nested call does not clear the mark while its
// caller is still working.
void PropertyGrid::SyncExpansion(PropertyGridItem* item) {
  const bool wasSyncing = std::exchange(mSyncing, true);
  const QModelIndex index = mModel->IndexOf(item);
  if (index.isValid()) {
    mView->setExpanded(index, item->IsExpanded());
    if (item->IsCategory()) mView->setFirstColumnSpanned(index.row(), index.parent(), true);
    mView->setRowHidden(index.row(), index.parent(), !item->IsVisible());
  }
  for (int i = 0; i < item->ChildCount(); ++i) SyncExpansion(item->Child(i));
  mSyncing = wasSyncing;
}

// Calls may nest; only the outermost one records state, and each needs its own EndUpdate, or
// redraws stay off.
void PropertyGrid::BeginUpdate() {
  if (mUpdateDepth++ > 0) return;
  mKeptExpansion.clear();
  std::function<void(const PropertyGridItem*)> keep = [&](const PropertyGridItem* item) {
    // Keyed by path because the item objects are about to be replaced. Items with the same path
    // share one entry, which holds the state of the last one visited.
    if (item->ChildCount() > 0 || item->IsCategory()) mKeptExpansion.insert(item->Path(), item->IsExpanded());
    for (int i = 0; i < item->ChildCount(); ++i) keep(item->Child(i));
  };
  for (const auto& category : mCategories) keep(category.get());
  mKeptScroll = mView->verticalScrollBar()->value();
  setUpdatesEnabled(false);
}

void PropertyGrid::ResetContent() {
  // Ends an open editor while its item still exists.
  if (mView->IsEditing()) mView->setCurrentIndex({});
  mModel->Reset([this] { mCategories.clear(); });
  // A model reset clears the selection without currentChanged, so the description has to be
  // emptied by hand.
  UpdateHelp();
}

void PropertyGrid::EndUpdate() {
  // An EndUpdate without a BeginUpdate is ignored, and an inner one only lowers the depth.
  if (mUpdateDepth == 0 || --mUpdateDepth > 0) return;
  // Items that were there before the rebuild get back the expansion the user left them in.
  std::function<void(PropertyGridItem*)> restore = [&](PropertyGridItem* item) {
    const auto kept = mKeptExpansion.constFind(item->Path());
    // Sets the field directly, as the view has no matching rows yet; SyncExpansion shows the
    // result after the reset.
    if (kept != mKeptExpansion.constEnd()) item->mExpanded = *kept;
    for (int i = 0; i < item->ChildCount(); ++i) restore(item->Child(i));
  };
  for (const auto& category : mCategories) restore(category.get());
  mModel->Reset(nullptr);
  for (const auto& category : mCategories) SyncExpansion(category.get());
  // The rows are laid out now so that the scroll bar has its new range; otherwise setValue could
  // be cut to an old one. If the content became shorter, the position stops at the new end.
  mView->doItemsLayout();
  mView->verticalScrollBar()->setValue(mKeptScroll);
  setUpdatesEnabled(true);
  UpdateHelp();
  PlaceDivider();
  RefreshLayout();
}

// Takes ownership of the look; null brings back the standard one. The model is reset because row
// heights come from the look, and the divider is placed again because caption widths do.
void PropertyGrid::SetCustomTheme(std::unique_ptr<PropertyGridPaintManager> look) {
  if (!look) look = std::make_unique<PropertyGridPaintManager>(this);
  mLook = std::move(look);
  ApplyLookPalette();
  mModel->Reset(nullptr);
  for (const auto& category : mCategories) SyncExpansion(category.get());
  PlaceDivider();
  RefreshLayout();
}

// Copies each widget's palette and replaces only the roles the look sets, leaving the others as
// they were.
void PropertyGrid::ApplyLookPalette() {
  const auto& colors = mLook->GetColors();
  QPalette viewPalette = mView->palette();
  viewPalette.setColor(QPalette::Base, colors.face);
  viewPalette.setColor(QPalette::Window, colors.face);
  viewPalette.setColor(QPalette::Text, colors.fore);
  mView->setPalette(viewPalette);
  QPalette helpPalette = mHelp->palette();
  helpPalette.setColor(QPalette::Window, colors.helpBack);
  helpPalette.setColor(QPalette::WindowText, colors.helpFore);
  mHelp->setPalette(helpPalette);
  mView->viewport()->update();
}

void PropertyGrid::changeEvent(QEvent* event) {
  // The system colours changed: the look takes its colours again (its own values last).
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::StyleChange) {
    // The metrics are refreshed before the palettes are built from them. Those are set on the
    // child widgets, so the grid gets no further palette event from it.
    mLook->RefreshMetrics();
    ApplyLookPalette();
  }
  QWidget::changeEvent(event);
}

void PropertyGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitHelp();
  RefreshLayout();
}

void PropertyGrid::ShowHelp(bool show) { mHelp->setVisible(show); }

// Asks isHidden rather than isVisible, so the answer is right even before the grid itself is on
// screen.
bool PropertyGrid::IsHelpVisible() const { return !mHelp->isHidden(); }

void PropertyGrid::SetVariableItemsHeight(bool variable) {
  mVariableHeights = variable;
  // With uniform heights the view measures one row and uses that height for all.
  mView->setUniformRowHeights(!variable);
}

void PropertyGrid::SetShowInplaceButtonsAlways(bool always) {
  mButtonsAlways = always;
  mView->viewport()->update();
}

void PropertyGrid::SetHideSelection(bool hide) {
  mHideSelection = hide;
  mView->viewport()->update();
}

int PropertyGrid::GetDividerPos() const { return mView->columnWidth(0); }

// Replaces a divider dragged by the user, so that caption widths count again.
void PropertyGrid::SetViewDivider(double fraction) {
  mDividerFraction = std::clamp(fraction, 0.1, 0.9);
  mDividerDragged = false;
  PlaceDivider();
  RefreshLayout();
}

// Unless the user dragged it, the divider moves right for the widest visible caption, collapsed
// items included. At width 300 and fraction 0.5 it starts at 150; a caption needing 200 moves it
// to 200, and one needing 280 stops at 240, which leaves kMinValueWidth. A drag skips this and
// uses the fraction alone.
void PropertyGrid::PlaceDivider() {
  const int width = mView->viewport()->width();
  int divider = static_cast<int>(width * mDividerFraction);
  if (!mDividerDragged) {
    int need = 0;
    std::function<void(const PropertyGridItem*)> widest = [&](const PropertyGridItem* item) {
      if (!item->IsCategory() && item->IsVisible()) need = std::max(need, mLook->CaptionNeed(item));
      for (int i = 0; i < item->ChildCount(); ++i) widest(item->Child(i));
    };
    for (const auto& category : mCategories) widest(category.get());
    divider = std::max(divider, std::min(need, width - kMinValueWidth));
  }
  // However narrow the grid, the captions keep 40 pixels.
  divider = std::max(40, divider);
  if (divider != mView->columnWidth(0)) mView->setColumnWidth(0, divider);
}

void PropertyGrid::DragDivider(int x) {
  const int width = mView->viewport()->width();
  if (width <= 80) return;
  // Keeps 40 pixels for captions and 20 for values: at width 400 the fraction stays between 0.1
  // and 0.95. The width check above also keeps the lower bound below the upper one, which
  // std::clamp requires.
  mDividerFraction = std::clamp(static_cast<double>(x) / width, 40.0 / width, 1.0 - 20.0 / width);
  mDividerDragged = true;
  PlaceDivider();
  mView->viewport()->update();
  RefreshLayout();
}

void PropertyGrid::FitHelp() {
  // The description wraps to the grid's width and the area grows to show it whole.
  const int need = mHelp->heightForWidth(std::max(1, width()));
  // In a grid 400 high, a text needing 90 gets 90, one needing 250 stops at 200, and one needing
  // 30 gets kHelpHeight. That minimum wins even when it exceeds half the height.
  mHelp->setFixedHeight(std::max(kHelpHeight, std::min(need, height() / 2)));
}

// Null, or a category the grid does not hold, gives an empty index and so clears the current item.
void PropertyGrid::SelectItem(PropertyGridItem* item) {
  const QModelIndex index = mModel->IndexOf(item, 0);
  mView->setCurrentIndex(index);
  if (index.isValid()) mView->scrollTo(index);
}

PropertyGridItem* PropertyGrid::GetSelectedItem() const { return PropertyGridModel::ItemOf(mView->currentIndex()); }

QWidget* PropertyGrid::EditSelectedItem() {
  // Editing happens in column 1, whichever column is current. With nothing selected the index is
  // empty and the result is null.
  const QModelIndex index = mModel->IndexOf(GetSelectedItem(), 1);
  if (!index.isValid() || !(mModel->flags(index) & Qt::ItemIsEditable)) return nullptr;
  mView->setCurrentIndex(index);
  mView->edit(index);
  return ActiveEditor();
}

QWidget* PropertyGrid::ActiveEditor() const {
  // The cast relies on the delegate set in the constructor staying in place.
  auto* delegate = static_cast<PropertyGridDelegate*>(mView->itemDelegate());
  return mView->IsEditing() ? delegate->editor.data() : nullptr;
}

QRect PropertyGrid::ItemRect(const PropertyGridItem* item) const {
  const QModelIndex index = mModel->IndexOf(item, 0);
  if (!index.isValid()) return {};
  const QRect cell = mView->visualRect(index);
  // A hidden row, or one under a collapsed parent, has no cell; the empty result tells the item to
  // hide its widgets.
  if (cell.isEmpty()) return {};
  return QRect(0, cell.top(), mView->viewport()->width(), cell.height());
}

// Climbs from the focused widget through its parents, so an open editor counts as focus in the
// grid.
bool PropertyGrid::HasFocusInside() const {
  const QWidget* focus = QApplication::focusWidget();
  for (const QWidget* w = focus; w; w = w->parentWidget()) {
    if (w == this) return true;
  }
  return false;
}

void PropertyGrid::Notify(int code, PropertyGridItem* item) { emit GridNotify(code, item); }

void PropertyGrid::ItemChanged(PropertyGridItem* item) {
  // The model may not match the items during a rebuild, and EndUpdate resets it anyway.
  if (mUpdateDepth > 0) return;
  mModel->RowChanged(item);
}

// The opposite direction to the expanded and collapsed handlers: the item changed and the view
// follows. mSyncing keeps those handlers from calling SetExpanded on the item again.
void PropertyGrid::ItemExpansionChanged(PropertyGridItem* item) {
  if (mUpdateDepth > 0 || mSyncing) return;
  const QModelIndex index = mModel->IndexOf(item);
  if (index.isValid()) {
    const bool wasSyncing = std::exchange(mSyncing, true);
    mView->setExpanded(index, item->IsExpanded());
    mSyncing = wasSyncing;
  }
  RefreshLayout();
}

// Visits collapsed and hidden items too, since they have to take their widgets off the screen. It
// runs on every scroll and resize, so OnLayout should stay cheap.
void PropertyGrid::RefreshLayout() {
  if (mUpdateDepth > 0) return;
  std::function<void(PropertyGridItem*)> layOut = [&](PropertyGridItem* item) {
    item->OnLayout();
    for (int i = 0; i < item->ChildCount(); ++i) layOut(item->Child(i));
  };
  for (const auto& category : mCategories) layOut(category.get());
}

void PropertyGrid::UpdateHelp() {
  const PropertyGridItem* item = GetSelectedItem();
  if (!item) {
    mHelp->clear();
    return;
  }
  // The label shows rich text, so both parts are escaped; a caption such as "a<b" would otherwise
  // be read as a tag. The height is fitted afterwards because it depends on the new text.
  mHelp->setText(QString("<b>%1</b><br>%2").arg(item->Caption().toHtmlEscaped(), item->Description().toHtmlEscaped()));
  FitHelp();
}
