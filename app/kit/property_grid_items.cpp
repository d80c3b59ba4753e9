/*
 * Keeps the tree of rows behind a property grid and the typed values they hold. A user's text
 * enters through OnValueChanged, goes to the kind's own SetValue, is parsed there and handed to
 * the typed setter, which stores the value, copies it to the bound variable if there is one,
 * reformats the shown text and tells the grid to refresh. Only after that does the owner hear a
 * notification, so it already sees the new value. Rows can be built and filled before they belong
 * to a grid, which is why calls to the grid are guarded by a null check.
 */
#include "app/kit/property_grid_items.h"

#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"

#include <QtWidgets/QColorDialog>
#include <QtWidgets/QLineEdit>

#include <algorithm>

PropertyGridItem::PropertyGridItem(const QString& caption, const QString& value) : mCaption(caption), mValue(value) {}

PropertyGridItem::~PropertyGridItem() = default;

// The parent and grid are set before the grid is told to rebuild, so it meets a fully linked row.
// While this item has no grid itself, the child is just stored.
void PropertyGridItem::AdoptChild(std::unique_ptr<PropertyGridItem> item) {
  item->mParent = this;
  item->SetGrid(mGrid);
  mChildren.push_back(std::move(item));
  if (mGrid) mGrid->Rebuilt();
}

// Passes the grid down the whole subtree, so children added to a row before it was attached get it
// too.
void PropertyGridItem::SetGrid(PropertyGrid* grid) {
  mGrid = grid;
  for (auto& child : mChildren) child->SetGrid(grid);
}

int PropertyGridItem::IndexInParent() const {
  // An item without a parent answers 0, the same as a first child.
  if (!mParent) return 0;
  const auto& siblings = mParent->mChildren;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) return static_cast<int>(i);
  }
  return 0;
}

int PropertyGridItem::IndentLevel() const {
  int level = 0;
  for (const PropertyGridItem* up = mParent; up; up = up->mParent) ++level;
  return level;
}

// Searches depth first, the item itself before its children, so the first of several equal
// captions in row order wins. The comparison is exact, including case.
PropertyGridItem* PropertyGridItem::FindItem(const QString& caption) {
  if (mCaption == caption) return this;
  for (auto& child : mChildren) {
    if (PropertyGridItem* found = child->FindItem(caption)) return found;
  }
  return nullptr;
}

QString PropertyGridItem::Path() const {
  QString path = mCaption;
  // The control character U+001F joins the captions, so ordinary punctuation in a caption cannot
  // be mistaken for a level. Siblings with equal captions share one path.
  for (const PropertyGridItem* up = mParent; up; up = up->mParent) path = up->mCaption + QChar(0x1F) + path;
  return path;
}

void PropertyGridItem::SetReadOnly(bool readOnly) {
  mReadOnly = readOnly;
  if (mGrid) mGrid->ItemChanged(this);
}

void PropertyGridItem::Expand() { SetExpanded(true); }
void PropertyGridItem::Collapse() { SetExpanded(false); }

void PropertyGridItem::SetExpanded(bool expanded) {
  // Setting the state it already has must not make the grid handle an expansion change.
  if (mExpanded == expanded) return;
  mExpanded = expanded;
  if (mGrid) mGrid->ItemExpansionChanged(this);
}

void PropertyGridItem::SetVisible(bool visible) { mVisible = visible; }

bool PropertyGridItem::SetValue(const QString& text) {
  mValue = text;
  if (mGrid) mGrid->ItemChanged(this);
  return true;
}

// SetValue is virtual, so the kind's own parsing and range rules decide here. A refused text
// returns before the owner is notified.
bool PropertyGridItem::OnValueChanged(const QString& text) {
  if (!SetValue(text)) return false;
  Notify(kPropertyGridValueChanged);
  return true;
}

void PropertyGridItem::OnInplaceButtonDown(QWidget*) { Notify(kPropertyGridButtonPressed); }

// The typed text is not stored; the value stays as it was until OnValueChanged accepts a text.
void PropertyGridItem::OnEditChanged(const QString&) { Notify(kPropertyGridEditChanged); }

void PropertyGridItem::Notify(int code) {
  if (mGrid) mGrid->Notify(code, this);
}

PropertyGrid* PropertyGridItem::Grid() const { return mGrid; }

// The row keeps no selection flag of its own; the grid's selected item decides.
bool PropertyGridItem::IsSelected() const { return mGrid && mGrid->GetSelectedItem() == this; }

// ---- kinds ----

PropertyGridCategory::PropertyGridCategory(const QString& caption) : PropertyGridItem(caption) { SetFlags(0); }

// A bound variable's current content wins over the value argument. The pointer is kept and written
// on later sets, so the variable must outlive those calls.
PropertyGridItemNumber::PropertyGridItemNumber(const QString& caption, int value, int* bound)
    : PropertyGridItem(caption), mBound(bound) {
  SetNumber(bound ? *bound : value);
}

bool PropertyGridItemNumber::SetNumber(int value) {
  // The range is tested before anything is written, so a refusal leaves number, bound variable and
  // text alike.
  if (mRange && !mRange->Contains(value)) return false;
  mNumber = value;
  if (mBound) *mBound = value;
  SetValueText(Kit::FormatNumberValue(value));
  if (Grid()) Grid()->ItemChanged(this);
  return true;
}

// The ends may come in either order: 10 and 0 give the range 0 to 10. It is applied to later sets;
// the number already held is not touched.
void PropertyGridItemNumber::SetSlider(double minimum, double maximum) {
  mRange = Kit::ValueRange{std::min(minimum, maximum), std::max(minimum, maximum)};
}

bool PropertyGridItemNumber::SetValue(const QString& text) {
  const auto value = Kit::ParseNumberValue(text, mRange);
  return value && SetNumber(*value);
}

PropertyGridItemDouble::PropertyGridItemDouble(const QString& caption, double value, const QString& format, double* bound)
    : PropertyGridItem(caption), mFormat(format), mBound(bound) {
  SetDouble(bound ? *bound : value);
}

bool PropertyGridItemDouble::SetDouble(double value) {
  if (mRange && !mRange->Contains(value)) return false;
  mDouble = value;
  if (mBound) *mBound = value;
  SetValueText(Kit::FormatDoubleValue(value, mFormat));
  if (Grid()) Grid()->ItemChanged(this);
  return true;
}

void PropertyGridItemDouble::SetSlider(double minimum, double maximum) {
  mRange = Kit::ValueRange{std::min(minimum, maximum), std::max(minimum, maximum)};
}

bool PropertyGridItemDouble::SetValue(const QString& text) {
  // The row shows the formatted value; the literal text of the format ("%.1f mm") is not
  // part of the number a user types.
  const QString sample = Kit::FormatDoubleValue(0, mFormat);
  // Formatting zero reveals the text around the number. With "%.1f mm" the sample is "0.0 mm", the
  // first digit is at 0 and the last one ends at 3, so the prefix is empty and the suffix is "mm".
  qsizetype first = 0;
  while (first < sample.size() && !sample[first].isDigit()) ++first;
  qsizetype last = sample.size();
  while (last > 0 && !sample[last - 1].isDigit()) --last;
  const QString prefix = sample.left(first).trimmed();
  const QString suffix = sample.mid(last).trimmed();
  QString number = text.trimmed();
  // Prefix and suffix are optional in the input: "12.5 mm" loses its "mm", while a plain "12.5"
  // goes to the parser as typed.
  if (!prefix.isEmpty() && number.startsWith(prefix)) number = number.mid(prefix.size());
  if (!suffix.isEmpty() && number.endsWith(suffix)) number.chop(suffix.size());
  const auto value = Kit::ParseDoubleValue(number, mRange);
  return value && SetDouble(*value);
}

PropertyGridItemBool::PropertyGridItemBool(const QString& caption, bool value, bool* bound)
    : PropertyGridItem(caption), mBound(bound) {
  SetFlags(kItemHasCombo);
  SetBool(bound ? *bound : value);
}

void PropertyGridItemBool::SetBool(bool value) {
  mBool = value;
  if (mBound) *mBound = value;
  SetValueText(Kit::FormatBoolValue(value));
  if (Grid()) Grid()->ItemChanged(this);
}

bool PropertyGridItemBool::SetValue(const QString& text) {
  const auto value = Kit::ParseBoolValue(text);
  if (!value) return false;
  SetBool(*value);
  return true;
}

PropertyGridItemEnum::PropertyGridItemEnum(const QString& caption, int value, int* bound)
    : PropertyGridItem(caption), mBound(bound) {
  SetFlags(kItemHasCombo);
  SetEnum(bound ? *bound : value);
}

void PropertyGridItemEnum::RemoveAllConstraints() {
  mConstraints.clear();
  SetValueText(Kit::FormatEnumValue(mConstraints, mEnum));
}

void PropertyGridItemEnum::AddConstraint(const QString& text, int value) {
  mConstraints.push_back({text, value});
  // The new choice may be the one that matches the value already held, in which case a blank row
  // now shows its text.
  SetValueText(Kit::FormatEnumValue(mConstraints, mEnum));
  if (Grid()) Grid()->ItemChanged(this);
}

void PropertyGridItemEnum::SetEnum(int value) {
  mEnum = value;
  if (mBound) *mBound = value;
  SetValueText(Kit::FormatEnumValue(mConstraints, value));
  if (Grid()) Grid()->ItemChanged(this);
}

QStringList PropertyGridItemEnum::Choices() const {
  QStringList choices;
  for (const Kit::EnumConstraint& constraint : mConstraints) choices.push_back(constraint.text);
  return choices;
}

bool PropertyGridItemEnum::SetValue(const QString& text) {
  const auto value = Kit::ParseEnumValue(mConstraints, text);
  if (!value) return false;
  SetEnum(*value);
  return true;
}

PropertyGridItemColor::PropertyGridItemColor(const QString& caption, uint32_t packed, uint32_t* bound)
    : PropertyGridItem(caption), mBound(bound) {
  SetFlags(kItemHasEdit | kItemHasButton);
  SetColor(bound ? *bound : packed);
}

void PropertyGridItemColor::SetColor(uint32_t packed) {
  mPacked = packed;
  if (mBound) *mBound = packed;
  SetValueText(Kit::FormatColorValue(packed));
  if (Grid()) Grid()->ItemChanged(this);
}

bool PropertyGridItemColor::SetValue(const QString& text) {
  // The current colour goes along so that its fourth byte can be carried over into the parsed one.
  const auto packed = Kit::ParseColorValue(text, mPacked);
  if (!packed) return false;
  SetColor(*packed);
  return true;
}

void PropertyGridItemColor::OnInplaceButtonDown(QWidget* editor) {
  const auto chosen = ScriptedAnswers::Choose("ChooseColor", Caption(), GetValue(), [&]() -> std::optional<QString> {
    const QColor color = QColorDialog::getColor(Kit::UnpackColor(mPacked), editor);
    // A cancelled dialog returns an invalid colour; the empty answer then leaves the value alone
    // and sends no notification.
    if (!color.isValid()) return std::nullopt;
    return Kit::FormatColorValue(Kit::PackColor(color, mPacked));
  });
  // The choice takes the same path as typed text, so the owner hears code 3 instead of the default
  // code 5.
  if (chosen && OnValueChanged(*chosen)) {
    // An open in-place edit still holds the old text and is brought in line with the accepted
    // value.
    if (auto* edit = editor ? editor->findChild<QLineEdit*>() : nullptr) edit->setText(GetValue());
  }
}
