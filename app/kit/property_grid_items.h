#pragma once

#include "app/kit/property_grid_values.h"

#include <QtCore/QString>
#include <QtGui/QIcon>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PropertyGrid;
class QWidget;

// Notification codes a grid sends its owner (PropertyGrid::GridNotify), with the item.
enum PropertyGridNotification : int {
  kPropertyGridValueChanged = 3,    // an item's value changed
  kPropertyGridEditChanged = 4,     // the text of an item's in-place edit changed
  kPropertyGridButtonPressed = 5,   // an item's in-place button was pressed
};

// In-place controls an item offers when it is edited.
enum PropertyGridItemFlags : unsigned {
  kItemHasEdit = 1u,     // an in-place edit
  kItemHasButton = 2u,   // an in-place "..." button
  kItemHasCombo = 4u,    // a drop-down list of choices
};

// One row of a property grid: a caption, a value shown as text and children. The grid
// owns its items; values go through the item's rules (SetValue) and a refused text leaves
// the item unchanged. UI thread only.
class PropertyGridItem {
 public:
  explicit PropertyGridItem(const QString& caption, const QString& value = {});
  virtual ~PropertyGridItem();
  PropertyGridItem(const PropertyGridItem&) = delete;
  PropertyGridItem& operator=(const PropertyGridItem&) = delete;

  // Takes ownership of `item` (created with new) and returns it.
  template <class Item>
  Item* AddChildItem(Item* item) {
    AdoptChild(std::unique_ptr<PropertyGridItem>(item));
    return item;
  }

  PropertyGridItem* Parent() const { return mParent; }
  int ChildCount() const { return static_cast<int>(mChildren.size()); }
  PropertyGridItem* Child(int index) const { return mChildren.at(index).get(); }
  int IndexInParent() const;
  // Categories sit at level 0; each step down adds one.
  int IndentLevel() const;
  PropertyGridItem* FindItem(const QString& caption);   // this item or a descendant
  QString Path() const;                                 // captions from the top, for state kept across rebuilds

  virtual bool IsCategory() const { return false; }

  const QString& Caption() const { return mCaption; }
  void SetCaption(const QString& caption) { mCaption = caption; }
  const QString& Description() const { return mDescription; }
  void SetDescription(const QString& description) { mDescription = description; }
  bool IsReadOnly() const { return mReadOnly; }
  void SetReadOnly(bool readOnly);
  bool IsExpanded() const { return mExpanded; }
  void Expand();
  void Collapse();
  void SetExpanded(bool expanded);
  bool IsVisible() const { return mVisible; }
  virtual void SetVisible(bool visible);
  const QIcon& ValuePicture() const { return mValuePicture; }
  void SetValuePicture(const QIcon& picture) { mValuePicture = picture; }
  // A colour the item asks its row background to have; the program's look ignores it.
  std::optional<QColor> BackColor() const { return mBackColor; }
  void SetBackColor(const QColor& color) { mBackColor = color; }
  // A colour for the caption and value text, before the read-only grey; none by default.
  std::optional<QColor> TextColor() const { return mTextColor; }
  void SetTextColor(std::optional<QColor> color) { mTextColor = color; }

  unsigned Flags() const { return mFlags; }
  void SetFlags(unsigned flags) { mFlags = flags; }

  // The value as the row shows it.
  const QString& GetValue() const { return mValue; }
  // Sets the value from a text through the item's rules; false (and nothing changes) when
  // the rules refuse it. No notification.
  virtual bool SetValue(const QString& text);
  // The value-changed path a user's edit takes: sets the value and, when accepted, tells the
  // grid's owner (code 3) even if the text is the same. False when refused.
  bool OnValueChanged(const QString& text);

  // Choices of a drop-down, in order.
  virtual QStringList Choices() const { return {}; }
  // Range of an in-place slider, when the item has one.
  virtual std::optional<Kit::ValueRange> SliderRange() const { return std::nullopt; }
  // The in-place "..." button was pressed; by default the owner hears code 5.
  virtual void OnInplaceButtonDown(QWidget* editor);
  // The in-place edit's text changed (code 4 to the owner).
  void OnEditChanged(const QString& text);

  // Called by the grid whenever it lays out its rows (after rebuilds, expansion and
  // scrolling), so that items with widgets of their own place them.
  virtual void OnLayout() {}

  PropertyGrid* Grid() const;
  bool IsSelected() const;

 protected:
  void Notify(int code);
  // Sets the shown text without rules (subclasses format their typed values here).
  void SetValueText(const QString& text) { mValue = text; }

 private:
  friend class PropertyGrid;
  void AdoptChild(std::unique_ptr<PropertyGridItem> item);
  void SetGrid(PropertyGrid* grid);

  QString mCaption;
  QString mValue;
  QString mDescription;
  QIcon mValuePicture;
  std::optional<QColor> mBackColor;
  std::optional<QColor> mTextColor;
  bool mReadOnly = false;
  bool mExpanded = false;
  bool mVisible = true;
  unsigned mFlags = kItemHasEdit;
  PropertyGridItem* mParent = nullptr;
  PropertyGrid* mGrid = nullptr;
  std::vector<std::unique_ptr<PropertyGridItem>> mChildren;
};

class PropertyGridCategory : public PropertyGridItem {
 public:
  explicit PropertyGridCategory(const QString& caption);
  bool IsCategory() const override { return true; }
  bool SetValue(const QString&) override { return false; }
};

// Whole numbers; bound items write accepted values into their variable.
class PropertyGridItemNumber : public PropertyGridItem {
 public:
  PropertyGridItemNumber(const QString& caption, int value = 0, int* bound = nullptr);
  int GetNumber() const { return mNumber; }
  bool SetNumber(int value);
  void SetSlider(double minimum, double maximum);   // an in-place slider; its range bounds the value
  std::optional<Kit::ValueRange> SliderRange() const override { return mRange; }
  bool SetValue(const QString& text) override;

 private:
  int mNumber = 0;
  int* mBound = nullptr;
  std::optional<Kit::ValueRange> mRange;
};

class PropertyGridItemDouble : public PropertyGridItem {
 public:
  PropertyGridItemDouble(const QString& caption, double value = 0, const QString& format = {}, double* bound = nullptr);
  double GetDouble() const { return mDouble; }
  bool SetDouble(double value);
  void SetSlider(double minimum, double maximum);
  std::optional<Kit::ValueRange> SliderRange() const override { return mRange; }
  bool SetValue(const QString& text) override;
  const QString& Format() const { return mFormat; }

 private:
  double mDouble = 0;
  QString mFormat;
  double* mBound = nullptr;
  std::optional<Kit::ValueRange> mRange;
};

class PropertyGridItemBool : public PropertyGridItem {
 public:
  PropertyGridItemBool(const QString& caption, bool value = false, bool* bound = nullptr);
  bool GetBool() const { return mBool; }
  void SetBool(bool value);
  QStringList Choices() const override { return {"True", "False"}; }
  bool SetValue(const QString& text) override;

 private:
  bool mBool = false;
  bool* mBound = nullptr;
};

class PropertyGridItemEnum : public PropertyGridItem {
 public:
  PropertyGridItemEnum(const QString& caption, int value = 0, int* bound = nullptr);
  void AddConstraint(const QString& text, int value);
  // Drops every choice; the value stays and shows blank until a choice matches it.
  void RemoveAllConstraints();
  const QList<Kit::EnumConstraint>& Constraints() const { return mConstraints; }
  int GetEnum() const { return mEnum; }
  // Any value is held; one that matches no constraint shows blank (cameras that differ).
  void SetEnum(int value);
  QStringList Choices() const override;
  bool SetValue(const QString& text) override;

 private:
  int mEnum = 0;
  int* mBound = nullptr;
  QList<Kit::EnumConstraint> mConstraints;
};

// A packed 0x00BBGGRR colour; its fourth byte survives edits.
class PropertyGridItemColor : public PropertyGridItem {
 public:
  PropertyGridItemColor(const QString& caption, uint32_t packed = 0, uint32_t* bound = nullptr);
  uint32_t GetColor() const { return mPacked; }
  void SetColor(uint32_t packed);
  bool SetValue(const QString& text) override;
  // Opens the colour chooser (or asks the scripted answerer, kind "ChooseColor").
  void OnInplaceButtonDown(QWidget* editor) override;

 private:
  uint32_t mPacked = 0;
  uint32_t* mBound = nullptr;
};
