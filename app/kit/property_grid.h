#pragma once

#include "app/kit/property_grid_items.h"
#include "app/kit/property_grid_theme.h"

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QLabel;
class QTreeView;
class PropertyGridModel;
class PropertyGridView;

// A property grid: categories of items in two columns (caption | value), an in-place
// editor for the value of the current item, an optional description area below, and a
// look (PropertyGridPaintManager) it owns. Owners listen to GridNotify(code, item) with
// the codes of PropertyGridNotification. Panes rebuild a grid from scratch between
// BeginUpdate and EndUpdate, which keeps which items were expanded and the scroll
// position. UI thread only.
class PropertyGrid : public QWidget {
  Q_OBJECT

 public:
  explicit PropertyGrid(QWidget* parent = nullptr);
  ~PropertyGrid() override;

  PropertyGridCategory* AddCategory(const QString& caption);
  int CategoryCount() const { return static_cast<int>(mCategories.size()); }
  PropertyGridItem* Category(int index) const { return mCategories.at(index).get(); }
  PropertyGridItem* FindItem(const QString& caption) const;   // first match, depth first

  // Remembers expansion and scroll position and holds redraws; the builder then empties
  // the grid (ResetContent) and adds items; EndUpdate gives remembered items their kept
  // expansion and restores the scroll position.
  void BeginUpdate();
  void EndUpdate();
  void ResetContent();
  bool IsUpdating() const { return mUpdateDepth > 0; }

  void SetCustomTheme(std::unique_ptr<PropertyGridPaintManager> look);
  PropertyGridPaintManager* GetPaintManager() const { return mLook.get(); }

  void ShowHelp(bool show);
  bool IsHelpVisible() const;
  void SetVariableItemsHeight(bool variable);   // rows take the look's heights (default on)
  void SetShowInplaceButtonsAlways(bool always);
  bool ShowInplaceButtonsAlways() const { return mButtonsAlways; }
  void SetHideSelection(bool hide);
  bool HideSelection() const { return mHideSelection; }
  int GetDividerPos() const;
  // Where the divider sits, as a fraction of the grid's width (0.5 unless set). It moves
  // right as far as the widest caption needs while the values keep some room; the user
  // may drag it anywhere.
  void SetViewDivider(double fraction);
  double ViewDivider() const { return mDividerFraction; }

  void SelectItem(PropertyGridItem* item);
  PropertyGridItem* GetSelectedItem() const;
  // Opens the in-place editor of the selected item; its widget, or null.
  QWidget* EditSelectedItem();
  QWidget* ActiveEditor() const;

  QTreeView* View() const;
  QLabel* HelpArea() const { return mHelp; }
  QRect ItemRect(const PropertyGridItem* item) const;   // in View()->viewport() coordinates
  bool HasFocusInside() const;

  // Called by items.
  void Notify(int code, PropertyGridItem* item);
  void ItemChanged(PropertyGridItem* item);   // repaint its row
  void ItemExpansionChanged(PropertyGridItem* item);
  void RefreshLayout();                        // lets items place their widgets
  void Rebuilt();                              // the items changed wholesale

 signals:
  void GridNotify(int code, PropertyGridItem* item);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class PropertyGridModel;
  friend class PropertyGridView;
  void SyncExpansion(PropertyGridItem* item);
  void UpdateHelp();
  void ApplyLookPalette();
  void PlaceDivider();
  void FitHelp();
  void DragDivider(int x);

  std::vector<std::unique_ptr<PropertyGridCategory>> mCategories;
  std::unique_ptr<PropertyGridPaintManager> mLook;
  PropertyGridModel* mModel = nullptr;
  PropertyGridView* mView = nullptr;
  double mDividerFraction = 0.5;
  bool mDividerDragged = false;   // the user's place is kept as it is
  QLabel* mHelp = nullptr;
  int mUpdateDepth = 0;
  bool mSyncing = false;
  bool mButtonsAlways = false;
  bool mHideSelection = false;
  bool mVariableHeights = true;
  QHash<QString, bool> mKeptExpansion;
  int mKeptScroll = 0;
};
