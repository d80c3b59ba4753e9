#pragma once

#include "app/kit/task_dialog_catalogue.h"

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>

#include <QtCore/QMap>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

// The look of a task dialog's push buttons: black captions whatever the palette, the
// system's grey-text colour while disabled. The button owns its theme.
class CRZButtonTheme {
 public:
  QColor TextColor(bool enabled) const;
  void Apply(QAbstractButton* button) const;   // sets the button's palette
  QColor DisabledTextColor() const;
};

// The look of a task dialog's command links: the kit's command-link colours taken from the
// window, face and shadow colours, except light-grey captions that turn near-white under
// the mouse and a near-white frame round the default link.
class CRZTaskButtonTheme {
 public:
  void RefreshMetrics(const QPalette& palette);

  QColor background;
  QColor hotBackground;
  QColor border;
  QColor hotBorder;
  QColor text{170, 170, 170};
  QColor hotText{235, 235, 235};
  QColor defaultFrame{235, 235, 235};
  QColor explanation{170, 170, 170};
};

// A command link: a caption, an explanation under it and an arrow (or shield), drawn by
// its CRZTaskButtonTheme.
class CRZCommandLink : public QAbstractButton {
  Q_OBJECT

 public:
  CRZCommandLink(const Kit::TaskDialogButton& definition, QWidget* parent);

  void SetDefault(bool isDefault);
  bool IsDefault() const { return mDefault; }
  bool IsHot() const { return mHot; }
  const CRZTaskButtonTheme& Theme() const { return mTheme; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QFont CaptionFont() const;
  QString mExplanation;
  bool mShield = false;
  bool mDefault = false;
  bool mHot = false;
  CRZTaskButtonTheme mTheme;
};

// Every message box of the program. A caller loads an entry of a catalogue by name,
// may replace the main instruction, content, footer, icon or verification state, and
// shows it with DoModal, which returns the id of the button that closed it: a Button's or
// CommandLink's ID, or a standard id (OK 1, Cancel 2, Retry 4, Yes 6, No 7, Close 8);
// Escape and the close box give Cancel when the entry allows cancelling and do nothing
// otherwise. When a scripted answerer is installed (ScriptedAnswers) it is asked first
// and the dialog is not shown when it answers.
class CRZTaskDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CRZTaskDialog(QWidget* parent = nullptr);
  ~CRZTaskDialog() override;

  // Loads entry `name` of catalogue `resource`; false when there is no such entry.
  bool CreateFromResource(int resource, const QString& name);
  void SetDefinition(const Kit::TaskDialogDefinition& definition);

  void SetWindowTitle(const QString& text);
  void SetMainInstruction(const QString& text);
  void SetContent(const QString& text);
  void SetFooter(const QString& text);
  void SetMainIcon(Kit::TaskDialogIcon icon);
  void SetVerificationCheckState(bool checked);

  // Builds and shows the dialog modally; -1 when no entry is loaded or an answer scripted
  // for it is not one of its results.
  int DoModal();

  bool IsVerificationChecked() const { return mVerificationChecked; }
  int GetSelectedRadioButtonId() const { return mSelectedRadio; }
  const Kit::TaskDialogDefinition& Definition() const { return mDefinition; }

  // The results this dialog can end with, in the order its buttons are laid out.
  QList<int> ResultIds() const;

  // Widgets of the built dialog (tests, and callers that enable or disable a button).
  QAbstractButton* Button(int id) const { return mButtons.value(id, nullptr); }
  QCheckBox* Verification() const { return mVerification; }
  QToolButton* Expander() const { return mExpander; }
  QLabel* ExpandedInformation() const { return mExpandedLabel; }
  bool Build();   // DoModal builds; callers may build first to adjust the widgets

 protected:
  // Standard buttons, in the order OK, Yes, No, Retry, Cancel, Close; OK alone when the
  // definition has neither standard flags nor buttons of its own.
  virtual bool CreateCommonButtons();
  // The definition's own buttons: command links when it has any, otherwise themed,
  // centred push buttons at least the minimum button width wide.
  virtual bool CreateButtons();

  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPushButton* AddPushButton(int id, const QString& text);
  void SetExpanded(bool expanded);
  void FitToContent();
  QIcon IconFor(Kit::TaskDialogIcon icon) const;

  Kit::TaskDialogDefinition mDefinition;
  bool mLoaded = false;
  bool mBuilt = false;
  bool mVerificationChecked = false;
  int mSelectedRadio = 0;
  QMap<int, QAbstractButton*> mButtons;
  QList<int> mButtonOrder;
  QWidget* mMainArea = nullptr;
  QVBoxLayout* mMainLayout = nullptr;
  QVBoxLayout* mLinkLayout = nullptr;
  QWidget* mButtonRow = nullptr;
  QCheckBox* mVerification = nullptr;
  QToolButton* mExpander = nullptr;
  QLabel* mExpandedLabel = nullptr;
  QList<QRadioButton*> mRadios;
};
