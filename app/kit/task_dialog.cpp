/*
 * Shows a modal question dialog built from a definition: the definition is loaded or set first,
 * adjusted through the setters, then turned into widgets once by Build, which DoModal calls.
 * Buttons, whether push buttons or command links, are registered under their ids in one map and
 * one order list, and a click ends the dialog with that id as the result. DoModal offers the
 * question to the scripted answers first and opens the window only when none comes back. The texts
 * pass through a helper that turns space-aligned columns into an HTML table, and the command links
 * measure and paint themselves.
 */
#include "app/kit/task_dialog.h"

#include "app/kit/scripted_answers.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A floor, not a fixed width: AddPushButton widens a button whose caption needs more.
constexpr int kMinimumButtonWidth = 75;
constexpr int kIconSize = 32;

// A line laid out in columns with runs of spaces: its cells, and the spaces before it.
bool SplitColumns(const QString& line, QStringList& cells, int& indent) {
  indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  // Single spaces stay inside a cell. "  Speed  120 km/h  (B)" gives indent 2 and the cells
  // "Speed", "120 km/h" and "(B)"; the loop below then joins the last two into "120 km/h (B)".
  static const QRegularExpression kGap(QStringLiteral(" {2,}"));
  cells = line.mid(indent).trimmed().split(kGap, Qt::SkipEmptyParts);
  // A grade in brackets set apart belongs to the value before it.
  for (qsizetype c = cells.size() - 1; c > 0; --c) {
    // Going from the end, a removal does not shift the cells still to be visited, and several
    // bracketed cells in a row collapse into one value. The first cell has nothing before it and
    // stays as it is.
    if (cells[c].startsWith('(')) cells[c - 1] += ' ' + cells[c], cells.removeAt(c);
  }
  // Counted after the merge, so "Good  (1)" is one cell and does not count as columned. A blank
  // line has no cells and also gives false.
  return cells.size() > 1;
}

// Texts written in columns with spaces line up only in a fixed-pitch font; runs of two or
// more such lines are shown as tables (each cell escaped: the text may come from
// outside). A single line with a double space is a sentence, not a table. Empty when no
// run has columns, and the text stays plain.
QString ColumnsAsTable(const QString& text) {
  const QStringList lines = text.split('\n');
  const int count = static_cast<int>(lines.size());
  std::vector<QStringList> cells(static_cast<size_t>(count));
  std::vector<int> indents(static_cast<size_t>(count), 0);
  std::vector<bool> columned(static_cast<size_t>(count), false);
  for (int i = 0; i < count; ++i) columned[i] = SplitColumns(lines[i], cells[i], indents[i]);
  std::vector<bool> inRun(static_cast<size_t>(count), false);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    inRun[i] = columned[i] && ((i > 0 && columned[i - 1]) || (i + 1 < count && columned[i + 1]));
    any = any || inRun[i];
  }
  // The empty string tells the caller to keep the original text and show it as plain text.
  if (!any) return {};
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < count; ++i) {
    if (inRun[i]) {
      // The table opens on the first line of a run and closes on the last, so two runs parted by
      // an ordinary line become two tables with their own column widths.
      if (i == 0 || !inRun[i - 1]) html += QStringLiteral("<table cellspacing='0' cellpadding='0'>");
      html += QStringLiteral("<tr>");
      for (int c = 0; c < cells[i].size(); ++c) {
        // SplitColumns cut the leading spaces off, so they are put back here as non-breaking
        // spaces, in the first cell only.
        const QString lead = c == 0 ? QString(QStringLiteral("&nbsp;")).repeated(indents[i]) : QString();
        html += QStringLiteral("<td style='padding-right:12px; white-space:pre'>") + lead + cells[i][c].toHtmlEscaped() +
                QStringLiteral("</td>");
      }
      html += QStringLiteral("</tr>");
      if (i + 1 == count || !inRun[i + 1]) html += QStringLiteral("</table>");
      continue;
    }
    // Ordinary lines are escaped as well, since the whole result is parsed as HTML once a single
    // run exists.
    html += lines[i].toHtmlEscaped();
    // A table after this line starts a block of its own.
    if (i + 1 < count && !inRun[i + 1]) html += QStringLiteral("<br>");
  }
  return html + QStringLiteral("</body></html>");
}

// Linear mix per channel: f = 0 gives a, f = 1 gives b. From white to black with f = 0.25 each
// channel becomes 0.75. Alpha is not mixed; the result is opaque.
QColor Blend(const QColor& a, const QColor& b, double f) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                          a.blueF() + (b.blueF() - a.blueF()) * f);
}

}  // namespace

// ---- button themes ----

QColor CRZButtonTheme::DisabledTextColor() const {
  return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

QColor CRZButtonTheme::TextColor(bool enabled) const { return enabled ? QColor(0, 0, 0) : DisabledTextColor(); }

// Works on a copy of the button's palette, so its other roles stay. The disabled colour is read
// from the application palette at this moment; a later palette change needs another call.
void CRZButtonTheme::Apply(QAbstractButton* button) const {
  QPalette palette = button->palette();
  palette.setColor(QPalette::Active, QPalette::ButtonText, TextColor(true));
  palette.setColor(QPalette::Inactive, QPalette::ButtonText, TextColor(true));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, TextColor(false));
  button->setPalette(palette);
}

// The blended colours are copies computed from the given palette, so this has to run again
// whenever that palette changes. The fixed greys below do not follow it.
void CRZTaskButtonTheme::RefreshMetrics(const QPalette& palette) {
  // The kit's command-link colours: background from the window colour, borders blended from
  // window, face and shadow colours. The three captions and the default frame are ours.
  const QColor window = palette.color(QPalette::Base);
  const QColor face = palette.color(QPalette::Button);
  const QColor shadow = palette.color(QPalette::Shadow);
  background = window;
  hotBackground = Blend(window, face, 0.5);
  border = Blend(window, shadow, 0.25);
  hotBorder = Blend(face, shadow, 0.5);
  text = QColor(170, 170, 170);
  hotText = QColor(235, 235, 235);
  defaultFrame = QColor(235, 235, 235);
  explanation = QColor(170, 170, 170);
}

// ---- command link ----

CRZCommandLink::CRZCommandLink(const Kit::TaskDialogButton& definition, QWidget* parent)
    : QAbstractButton(parent), mExplanation(definition.explanation), mShield(definition.shield) {
  setText(definition.text);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Makes a layout ask heightForWidth, so that a narrower link gets the extra height its wrapped
  // texts need.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  mTheme.RefreshMetrics(palette());
}

// Marks this link only and does not clear the mark on others; Build sets it on a single button.
void CRZCommandLink::SetDefault(bool isDefault) {
  mDefault = isDefault;
  update();
}

// Both heightForWidth and paintEvent take the caption font from here; if they used different
// sizes, the measured height would no longer fit the painted text.
QFont CRZCommandLink::CaptionFont() const {
  QFont caption = font();
  caption.setPointSizeF(font().pointSizeF() * 1.25);
  return caption;
}

int CRZCommandLink::heightForWidth(int width) const {
  // 44 is the text's left edge of 34 plus the right margin of 10 in paintEvent, so the two must
  // change together. A width of 380 leaves 336 for the text.
  const int textWidth = std::max(50, width - 44);
  const QFontMetrics captionMetrics(CaptionFont());
  const QFontMetrics explanationMetrics(font());
  int height = captionMetrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap | Qt::TextShowMnemonic, text()).height();
  if (!mExplanation.isEmpty()) {
    height += 2 + explanationMetrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, mExplanation).height();
  }
  // paintEvent keeps 8 pixels free above and below the text, 16 in all; the other 4 are slack.
  // Caption 22, gap 2 and explanation 16 make 40, so the link asks for 60.
  return height + 20;
}

QSize CRZCommandLink::sizeHint() const { return {380, heightForWidth(380)}; }

void CRZCommandLink::enterEvent(QEnterEvent* event) {
  mHot = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CRZCommandLink::leaveEvent(QEvent* event) {
  mHot = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// The theme holds colours computed earlier, so without this the link would go on painting with the
// old palette.
void CRZCommandLink::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) mTheme.RefreshMetrics(palette());
  QAbstractButton::changeEvent(event);
}

void CRZCommandLink::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Moving the frame in by half a pixel puts the one-pixel pen on pixel centres, which keeps the
  // antialiased line sharp and inside the widget.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool hot = mHot || isDown();
  painter.setPen(Qt::NoPen);
  painter.setBrush(hot ? mTheme.hotBackground : mTheme.background);
  painter.drawRoundedRect(frame, 3, 3);
  // The default frame wins over the hover border; a default link shows hovering only by its
  // background and text colours.
  if (mDefault) {
    painter.setPen(QPen(mTheme.defaultFrame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 3, 3);
  } else if (hot) {
    painter.setPen(QPen(mTheme.hotBorder, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 3, 3);
  }
  const QColor textColor = !isEnabled() ? palette().color(QPalette::Disabled, QPalette::WindowText)
                           : hot        ? mTheme.hotText
                                        : mTheme.text;
  // The arrow glyph, or the shield.
  const QRect glyph(10, 12, 16, 16);
  const QIcon shield = style()->standardIcon(QStyle::SP_VistaShield, nullptr, this);
  // A style may have no shield icon; the arrow is drawn then, so the glyph column is not left
  // empty.
  if (mShield && !shield.isNull()) {
    shield.paint(&painter, glyph);
  } else {
    QPainterPath arrow;
    arrow.moveTo(glyph.left() + 2, glyph.center().y());
    arrow.lineTo(glyph.right() - 3, glyph.center().y());
    arrow.moveTo(glyph.center().x() + 1, glyph.top() + 3);
    arrow.lineTo(glyph.right() - 2, glyph.center().y());
    arrow.lineTo(glyph.center().x() + 1, glyph.bottom() - 3);
    painter.setPen(QPen(textColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
  }
  const int left = 34;
  const QRect textArea(left, 8, width() - left - 10, height() - 16);
  painter.setPen(textColor);
  painter.setFont(CaptionFont());
  QRect used;
  // The rectangle actually used comes back in "used"; the explanation starts 2 pixels below it,
  // the same gap heightForWidth adds.
  painter.drawText(textArea, Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignTop, text(), &used);
  if (!mExplanation.isEmpty()) {
    painter.setFont(font());
    painter.setPen(isEnabled() ? (hot ? mTheme.hotText : mTheme.explanation) : textColor);
    painter.drawText(textArea.adjusted(0, used.height() + 2, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     mExplanation);
  }
  // The default link already has a solid frame, so the dotted focus mark is drawn only on the
  // others.
  if (hasFocus() && !mDefault) {
    painter.setPen(QPen(mTheme.hotBorder, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
  }
}

// ---- task dialog ----

CRZTaskDialog::CRZTaskDialog(QWidget* parent) : QDialog(parent) {}

CRZTaskDialog::~CRZTaskDialog() = default;

// On failure the definition held so far is left untouched. An unknown catalogue returns false
// silently, while an entry that cannot be parsed is also logged with its error.
bool CRZTaskDialog::CreateFromResource(int resource, const QString& name) {
  const auto catalogue = Kit::TaskDialogCatalogue(resource);
  if (!catalogue) return false;
  QString error;
  const auto definition = Kit::ParseTaskDialogCatalogue(*catalogue, name, &error);
  if (!definition) {
    qWarning("task dialog \"%s\" of catalogue %d: %s", qPrintable(name), resource, qPrintable(error));
    return false;
  }
  SetDefinition(*definition);
  return true;
}

// The definition is copied, replacing texts set earlier, so the single setters belong after this
// call. The check state is kept apart because the box itself does not exist until Build.
void CRZTaskDialog::SetDefinition(const Kit::TaskDialogDefinition& definition) {
  mDefinition = definition;
  mLoaded = true;
  mVerificationChecked = definition.verificationChecked;
}

// These setters change only the stored definition. Build copies it into the widgets, so they have
// to be called before it to show on screen.
void CRZTaskDialog::SetWindowTitle(const QString& text) { mDefinition.windowTitle = text; }
void CRZTaskDialog::SetMainInstruction(const QString& text) { mDefinition.mainInstruction = text; }
void CRZTaskDialog::SetContent(const QString& text) { mDefinition.content = text; }
void CRZTaskDialog::SetFooter(const QString& text) { mDefinition.footer = text; }
void CRZTaskDialog::SetMainIcon(Kit::TaskDialogIcon icon) { mDefinition.mainIcon = icon; }

// Works before and after Build: the state is stored directly, and the box, if there is one, is
// brought into line.
void CRZTaskDialog::SetVerificationCheckState(bool checked) {
  mDefinition.verificationChecked = checked;
  mVerificationChecked = checked;
  if (mVerification) mVerification->setChecked(checked);
}

// A null icon, as for kNone, makes Build leave out the icon column.
QIcon CRZTaskDialog::IconFor(Kit::TaskDialogIcon icon) const {
  switch (icon) {
    case Kit::TaskDialogIcon::kInformation: return style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case Kit::TaskDialogIcon::kWarning: return style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case Kit::TaskDialogIcon::kError: return style()->standardIcon(QStyle::SP_MessageBoxCritical);
    case Kit::TaskDialogIcon::kShield: return style()->standardIcon(QStyle::SP_VistaShield);
    case Kit::TaskDialogIcon::kApplication: return QApplication::windowIcon();
    case Kit::TaskDialogIcon::kNone: break;
  }
  return {};
}

// Needs mButtonRow and its layout, which Build creates before any button. The caller has to make
// sure the id is not taken yet.
QPushButton* CRZTaskDialog::AddPushButton(int id, const QString& text) {
  auto* button = new QPushButton(text, mButtonRow);
  CRZButtonTheme().Apply(button);
  // In a QDialog an auto-default button becomes the default when it gets the focus; switching this
  // off leaves the choice to Build.
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::StrongFocus);
  // The mnemonic marker is not drawn, so "&Yes" is measured as "Yes"; 16 pixels are added for the
  // sides.
  const int textWidth = button->fontMetrics().horizontalAdvance(QString(text).remove('&')) + 16;
  button->setMinimumWidth(std::max(textWidth, kMinimumButtonWidth));
  connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
  mButtonRow->layout()->addWidget(button);
  mButtons.insert(id, button);
  mButtonOrder.push_back(id);
  return button;
}

// Ids must be positive and unique, because each is both the map key and the dialog's result. A bad
// id makes Build, and so DoModal, fail. Links go into the main area, push buttons into the lower
// row, but both are registered alike.
bool CRZTaskDialog::CreateButtons() {
  const bool links = mDefinition.UsesCommandLinks();
  for (const Kit::TaskDialogButton& definition : mDefinition.buttons) {
    if (definition.id <= 0 || mButtons.contains(definition.id)) return false;
    if (links) {
      auto* link = new CRZCommandLink(definition, mMainArea);
      const int id = definition.id;
      connect(link, &QAbstractButton::clicked, this, [this, id] { done(id); });
      mLinkLayout->addWidget(link);
      mButtons.insert(id, link);
      mButtonOrder.push_back(id);
    } else {
      AddPushButton(definition.id, definition.text);
    }
  }
  return true;
}

bool CRZTaskDialog::CreateCommonButtons() {
  struct Common { unsigned flag; int id; const char* text; };
  // The table's order is the order on screen, whatever the order of the flag bits. These buttons
  // follow the definition's own.
  static const Common kCommon[] = {{Kit::kOkButton, Kit::kIdOk, "OK"},          {Kit::kYesButton, Kit::kIdYes, "&Yes"},
                                   {Kit::kNoButton, Kit::kIdNo, "&No"},         {Kit::kRetryButton, Kit::kIdRetry, "&Retry"},
                                   {Kit::kCancelButton, Kit::kIdCancel, "Cancel"}, {Kit::kCloseButton, Kit::kIdClose, "&Close"}};
  unsigned flags = mDefinition.commonButtons;
  // A definition without any button gets OK, so that the user has a way to close the dialog.
  if (flags == 0 && mDefinition.buttons.isEmpty()) flags = Kit::kOkButton;
  for (const Common& common : kCommon) {
    if (!(flags & common.flag)) continue;
    // The definition's own buttons are already registered, so a common button with the same id is
    // a conflict and Build fails.
    if (mButtons.contains(common.id)) return false;
    AddPushButton(common.id, QString::fromLatin1(common.text));
  }
  return true;
}

// Runs once; after a success further calls return true at once. The order inside matters: the link
// layout and button row must exist before the buttons, and the buttons before the default is
// chosen.
bool CRZTaskDialog::Build() {
  if (mBuilt) return true;
  if (!mLoaded) return false;
  setWindowTitle(mDefinition.windowTitle);
  setModal(true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Upper area on the window colour: icon, main instruction, content, links, radios.
  mMainArea = new QWidget(this);
  mMainArea->setObjectName("taskDialogMain");
  mMainArea->setAutoFillBackground(true);
  QPalette mainPalette = mMainArea->palette();
  mainPalette.setColor(QPalette::Window, palette().color(QPalette::Base));
  mMainArea->setPalette(mainPalette);
  auto* mainRow = new QHBoxLayout(mMainArea);
  mainRow->setContentsMargins(12, 12, 12, 12);
  mainRow->setSpacing(10);
  const QIcon icon = IconFor(mDefinition.mainIcon);
  if (!icon.isNull()) {
    auto* iconLabel = new QLabel(mMainArea);
    iconLabel->setPixmap(icon.pixmap(kIconSize, kIconSize));
    iconLabel->setAlignment(Qt::AlignTop);
    mainRow->addWidget(iconLabel, 0, Qt::AlignTop);
  }
  mMainLayout = new QVBoxLayout;
  mMainLayout->setSpacing(8);
  mainRow->addLayout(mMainLayout, 1);

  // The texts are shown as plain text: a reason put in by a caller may come from outside.
  auto plainLabel = [&](const QString& text, QWidget* parent) {
    const QString table = ColumnsAsTable(text);
    auto* label = new QLabel(table.isEmpty() ? text : table, parent);
    // The format is set explicitly because QLabel would otherwise guess it, and a text that looks
    // like markup would be rendered. Rich text is used only for the HTML made by ColumnsAsTable.
    label->setTextFormat(table.isEmpty() ? Qt::PlainText : Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Lines broken by the writer are not broken again mid-phrase while the screen has room.
    if (text.contains('\n')) {
      int widest = 0;
      for (const QString& line : text.split('\n')) widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
      if (!table.isEmpty()) {
        // A table's width depends on its cells and padding rather than on the raw line, so it is
        // laid out once in a document to find the width.
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setHtml(table);
        widest = std::max(widest, static_cast<int>(std::ceil(document.idealWidth())));
      }
      const QScreen* screen = QGuiApplication::primaryScreen();
      // At most four fifths of the screen's width less 80: 1920 gives 1456. Longer lines wrap at
      // that width. On a very narrow screen the result could be negative, hence the lower bound of
      // 0 below.
      const int room = screen ? screen->availableGeometry().width() * 4 / 5 - 80 : widest;
      label->setMinimumWidth(std::min(widest + 2, std::max(0, room)));
    }
    return label;
  };
  if (!mDefinition.mainInstruction.isEmpty()) {
    auto* instruction = plainLabel(mDefinition.mainInstruction, mMainArea);
    instruction->setObjectName("mainInstruction");
    QFont big = instruction->font();
    big.setPointSizeF(big.pointSizeF() * 1.35);
    instruction->setFont(big);
    mMainLayout->addWidget(instruction);
  }
  if (!mDefinition.content.trimmed().isEmpty()) {
    auto* content = plainLabel(mDefinition.content, mMainArea);
    content->setObjectName("content");
    mMainLayout->addWidget(content);
  }
  // With expandedInFooter set, the label is created further down in the footer instead.
  if (!mDefinition.expandedInformation.isEmpty() && !mDefinition.expandedInFooter) {
    mExpandedLabel = plainLabel(mDefinition.expandedInformation, mMainArea);
    mMainLayout->addWidget(mExpandedLabel);
  }
  mLinkLayout = new QVBoxLayout;
  mLinkLayout->setSpacing(2);
  mMainLayout->addLayout(mLinkLayout);
  if (!mDefinition.radioButtons.isEmpty()) {
    auto* group = new QButtonGroup(this);
    for (const Kit::TaskDialogRadioButton& radio : mDefinition.radioButtons) {
      auto* button = new QRadioButton(radio.text, mMainArea);
      group->addButton(button, radio.id);
      mMainLayout->addWidget(button);
      mRadios.push_back(button);
    }
    const int defaultRadio = mDefinition.defaultRadioButton;
    QAbstractButton* initial = group->button(defaultRadio);
    // An id that matches no radio button falls back to the first one, so one is always selected.
    if (!initial) initial = mRadios.front();
    initial->setChecked(true);
    // The button is checked before the signal is connected, so the initial id has to be stored by
    // hand.
    mSelectedRadio = group->id(initial);
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
      // A change reports two ids, the one switched off and the one switched on; only the latter is
      // the selection.
      if (checked) mSelectedRadio = id;
    });
  }
  mMainLayout->addStretch(1);
  outer->addWidget(mMainArea, 1);

  // Lower area on the face colour: expander, verification box, push buttons.
  auto* lower = new QWidget(this);
  auto* lowerLayout = new QHBoxLayout(lower);
  lowerLayout->setContentsMargins(12, 8, 12, 8);
  auto* leftColumn = new QVBoxLayout;
  if (!mDefinition.expandedInformation.isEmpty()) {
    mExpander = new QToolButton(lower);
    mExpander->setObjectName("expander");
    mExpander->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    mExpander->setAutoRaise(true);
    mExpander->setCheckable(true);
    connect(mExpander, &QToolButton::toggled, this, [this](bool on) { SetExpanded(on); });
    leftColumn->addWidget(mExpander);
  }
  if (!mDefinition.verificationText.isEmpty()) {
    mVerification = new QCheckBox(mDefinition.verificationText, lower);
    mVerification->setChecked(mVerificationChecked);
    connect(mVerification, &QCheckBox::toggled, this, [this](bool on) { mVerificationChecked = on; });
    leftColumn->addWidget(mVerification);
  }
  lowerLayout->addLayout(leftColumn);
  lowerLayout->addStretch(1);
  mButtonRow = new QWidget(lower);
  auto* buttonLayout = new QHBoxLayout(mButtonRow);
  buttonLayout->setContentsMargins(0, 0, 0, 0);
  buttonLayout->setSpacing(6);
  lowerLayout->addWidget(mButtonRow, 0, Qt::AlignBottom);
  outer->addWidget(lower);

  if (!CreateButtons() || !CreateCommonButtons()) return false;
  // With command links and no common buttons the row is empty and is hidden; the whole lower area
  // goes too if it has no expander or verification box either.
  mButtonRow->setVisible(!buttonLayout->isEmpty());
  lower->setVisible(mExpander || mVerification || !buttonLayout->isEmpty());

  // Footer: its text, and the expanded information when it belongs there.
  if (!mDefinition.footer.isEmpty() || (mExpander && mDefinition.expandedInFooter)) {
    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(12, 8, 12, 8);
    if (!mDefinition.footer.isEmpty()) {
      auto* footerLabel = plainLabel(mDefinition.footer, footer);
      footerLabel->setObjectName("footer");
      footerLayout->addWidget(footerLabel);
    }
    if (mExpander && mDefinition.expandedInFooter) {
      mExpandedLabel = plainLabel(mDefinition.expandedInformation, footer);
      footerLayout->addWidget(mExpandedLabel);
    }
    outer->addWidget(footer);
  }

  // The default button: an id, or 0 for the first.
  int defaultId = mDefinition.defaultButton;
  // Not only 0 but any id without a button falls back to the first one created, which is one of
  // the definition's own if it has any.
  if (!mButtons.contains(defaultId)) defaultId = mButtonOrder.isEmpty() ? 0 : mButtonOrder.front();
  if (QAbstractButton* button = mButtons.value(defaultId, nullptr)) {
    if (auto* push = qobject_cast<QPushButton*>(button)) {
      push->setDefault(true);
    } else if (auto* link = qobject_cast<CRZCommandLink*>(button)) {
      link->SetDefault(true);
    }
    button->setFocus();
  }
  if (mExpander) {
    mExpander->setChecked(mDefinition.expandedByDefault);
    // setChecked emits toggled only on a change, so a dialog that starts collapsed would get no
    // caption and leave its details visible without this direct call.
    SetExpanded(mDefinition.expandedByDefault);
  }
  // Removes the close box to match reject, which ignores Escape for the same setting.
  if (!mDefinition.allowCancel) setWindowFlag(Qt::WindowCloseButtonHint, false);
  setMinimumWidth(mDefinition.UsesCommandLinks() ? 460 : 360);
  mBuilt = true;
  return true;
}

void CRZTaskDialog::SetExpanded(bool expanded) {
  if (!mExpander) return;
  const QString caption = expanded ? mDefinition.expandedText : mDefinition.collapsedText;
  mExpander->setText(caption.isEmpty() ? QStringLiteral("Details") : caption);
  mExpander->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
  if (mExpandedLabel) mExpandedLabel->setVisible(expanded);
  // During Build the dialog is not visible yet and DoModal fits it before showing; later toggles
  // have to resize it here.
  if (isVisible()) FitToContent();
}

void CRZTaskDialog::FitToContent() {
  adjustSize();
  // adjustSize stops a window at two thirds of the screen's height; at a large display
  // scale that squeezed the command links below their wrapped texts. The dialog may take
  // what its texts need, up to the whole available height.
  const int needed = heightForWidth(width());
  // On a screen 900 high adjustSize stops at 600. A dialog that needs 750 is then resized to 750,
  // one that needs 1000 to 900. If the layout has no height for width, the value is -1 and the
  // size stays.
  if (needed <= height()) return;
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const int room = screen ? screen->availableGeometry().height() : needed;
  resize(width(), std::min(needed, room));
}

// Cancel is added even without a button for it, because Escape and the close box can return it
// when cancelling is allowed.
QList<int> CRZTaskDialog::ResultIds() const {
  QList<int> ids = mButtonOrder;
  if (mDefinition.allowCancel && !ids.contains(Kit::kIdCancel)) ids.push_back(Kit::kIdCancel);
  return ids;
}

// Returns the id of the chosen button, or -1 when the dialog could not be built or a scripted
// answer names a result it does not offer. Build comes first even for scripted answers, since
// ResultIds needs the registered buttons.
int CRZTaskDialog::DoModal() {
  if (!Build()) return -1;
  ScriptedAnswers::Question question;
  question.kind = "TaskDialog";
  question.key = mDefinition.name;
  question.title = mDefinition.windowTitle;
  question.text = mDefinition.mainInstruction;
  question.content = mDefinition.content;
  question.choices = ResultIds();
  if (const auto answer = ScriptedAnswers::Ask(question)) {
    if (!question.choices.contains(answer->id)) {
      qWarning("scripted answer %d is not a result of task dialog \"%s\"", answer->id, qPrintable(mDefinition.name));
      return -1;
    }
    // Box and radio are set through the same state as a user's clicks, so callers read them back
    // the same way. An answer that leaves them out keeps the defaults.
    if (answer->verified) SetVerificationCheckState(*answer->verified);
    if (answer->radio) {
      for (QRadioButton* radio : mRadios) {
        // Checking the button fires the group's signal, which updates mSelectedRadio; an unknown
        // radio id leaves the selection as it was.
        if (radio->group() && radio->group()->id(radio) == *answer->radio) radio->setChecked(true);
      }
    }
    return answer->id;
  }
  FitToContent();
  return exec();
}

// QDialog sends both Escape and the close box here. Where cancelling is not allowed nothing
// happens and the dialog stays open.
void CRZTaskDialog::reject() {
  // Escape and the close box cancel only where the entry allows it.
  if (mDefinition.allowCancel) done(Kit::kIdCancel);
}

void CRZTaskDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // A focused command link answers Enter itself; otherwise the default link does.
    auto* focused = qobject_cast<CRZCommandLink*>(focusWidget());
    if (focused) {
      focused->click();
      return;
    }
    // QDialog looks only for default push buttons, so a default command link must be found here.
    // If no link is the default, the key goes on to QDialog, which handles a default push button.
    for (QAbstractButton* button : mButtons) {
      auto* link = qobject_cast<CRZCommandLink*>(button);
      if (link && link->IsDefault()) {
        link->click();
        return;
      }
    }
  }
  QDialog::keyPressEvent(event);
}
