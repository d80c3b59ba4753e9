/*
 * Adds two kinds of row to the property grid: one with a toggle button laid over it, and one that
 * picks a file through a dialog. The button is created by the first layout that finds its row on
 * show, and later layouts move, show or hide it. The item holds the pressed state and copies it to
 * the button. Clicks and chosen paths both go through OnValueChanged.
 */
#include "app/kit/property_grid_custom_items.h"

#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"

#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeView>

namespace {
constexpr int kIndent = 14;
constexpr int kButtonChildId = 100;
}  // namespace

CInplaceButton::CInplaceButton(CCustomItemButton* item, const QString& text, QWidget* parent)
    : QPushButton(text, parent), mItem(item) {
  setObjectName(QString("inplaceButton%1").arg(kButtonChildId));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setCheckable(true);
  connect(this, &QPushButton::clicked, this, [this] { mItem->OnButtonClicked(); });
}

void CInplaceButton::SetPressed(bool pressed) {
  mPressed = pressed;
  setChecked(pressed);
  update();
}

CCustomItemButton::CCustomItemButton(const QString& text, bool fullRow, bool pressed)
    : PropertyGridItem(fullRow ? QString() : text), mText(text), mPressed(pressed), mFullRow(fullRow) {
  SetFlags(0);
  mFont = QFont("Tahoma");
  mFont.setPixelSize(12);
}

// The button's parent is the viewport, which outlives the item, so the item deletes it.
CCustomItemButton::~CCustomItemButton() { delete mButton.data(); }

void CCustomItemButton::SetVisible(bool visible) {
  PropertyGridItem::SetVisible(visible);
  LayOutButton();
}

void CCustomItemButton::OnLayout() { LayOutButton(); }

void CCustomItemButton::LayOutButton() {
  PropertyGrid* grid = Grid();
  QRect row = grid ? grid->ItemRect(this) : QRect();
  if (!IsVisible() || row.isEmpty()) {
    if (mButton) mButton->hide();
    return;
  }
  QRect target;
  if (mFullRow) {
    target = row;
    // Level 2 starts 28 pixels in; the row's last pixel line stays uncovered.
    target.setLeft(row.left() + kIndent * IndentLevel());
    target.setBottom(row.bottom() - 1);
  } else {
    // In a row 300 wide with the divider at 150, the button starts at 151 and is 149 wide, ending
    // at the row's edge.
    target = QRect(grid->GetDividerPos() + 1, row.top(), row.right() - grid->GetDividerPos(), row.height());
  }
  if (!mButton) {
    mButton = new CInplaceButton(this, mText, grid->View()->viewport());
    mButton->setFont(mFont);
    mButton->setFlat(true);
    mButton->setAutoFillBackground(true);   // the row drawn beneath does not show through
  }
  if (mButton->IsPressed() != mPressed) mButton->SetPressed(mPressed);
  mButton->setGeometry(target);
  mButton->show();
  mButton->update();
}

void CCustomItemButton::OnButtonClicked() {
  // Flipped before the notice, so code it runs already finds the new state.
  mPressed = !mPressed;
  OnValueChanged(GetValue());   // the value as it is; the owner hears code 3
  if (mButton) mButton->SetPressed(mPressed);
}

CCustomItemFileBox::CCustomItemFileBox(const QString& caption) : PropertyGridItem(caption) {
  SetFlags(kItemHasEdit | kItemHasButton);
}

void CCustomItemFileBox::OnInplaceButtonDown(QWidget* editor) {
  const auto path = ScriptedAnswers::Choose("OpenFile", Caption(), GetValue(), [&]() -> std::optional<QString> {
    QWidget* parent = Grid() ? Grid()->View()->viewport() : editor;
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), GetValue());
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
  });
  // A cancelled dialog, an empty path or a refusal leaves the edit untouched.
  if (!path || path->isEmpty() || !OnValueChanged(*path)) return;
  // The in-place edit shows the path; its text change reaches the owner as code 4.
  if (auto* edit = editor ? editor->findChild<QLineEdit*>() : nullptr) edit->setText(*path);
  if (Grid()) Grid()->View()->viewport()->update();
}
