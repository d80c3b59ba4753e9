// Task dialogs from the main catalogue: what each entry holds, and each one opened on
// screen and answered with the mouse and keyboard, or by the scripted-answer hook.
#include "app/kit/task_dialog.h"

#include "app/kit/scripted_answers.h"
#include "app/kit/theme.h"
#include "app/testing/gui_test_support.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextTable>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <gtest/gtest.h>

namespace {

using Kit::TaskDialogIcon;

// Checks task dialogs at three levels: the definition parsed from catalogue XML, the widgets built
// from it, and the result once a button, a key or a scripted answer closes the dialog. A dialog is
// loaded with CreateFromResource or SetDefinition, may then have texts replaced, and is turned
// into widgets by Build before it is shown. Open does this for the main catalogue and waits for
// the window to be exposed. Tests that call DoModal skip Build and show; they queue a timer
// beforehand to act inside the modal loop, or install a scripted answer.
QString MainCatalogue() { return *Kit::TaskDialogCatalogue(Kit::kMainTaskDialogCatalogue); }

std::unique_ptr<CRZTaskDialog> Open(const QString& name) {
  auto dialog = std::make_unique<CRZTaskDialog>();
  dialog->setPalette(KitTheme::DarkPalette());  // command links and buttons as in the application
  // EXPECT is used here because the ASSERT macros return without a value and so cannot stand in a
  // function that returns the dialog. A failure is recorded and the steps after it still run.
  EXPECT_TRUE(dialog->CreateFromResource(Kit::kMainTaskDialogCatalogue, name));
  EXPECT_TRUE(dialog->Build());
  dialog->show();
  // Being visible is not enough for grabs and mouse events; the native window must exist and be
  // exposed as well.
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return dialog->isVisible() && dialog->windowHandle() && dialog->windowHandle()->isExposed(); }));
  return dialog;
}

}  // namespace

TEST(TaskDialogCatalogue, MainCatalogueHoldsEveryEntryAsWritten) {
  struct Case {
    const char* name;
    const char* title;
    TaskDialogIcon icon;
    const char* instruction;
    bool allowCancel;
    // The ids in the order the catalogue lists them. Standard buttons are not among them; they
    // appear as flags in the next field.
    QList<int> ownButtons;
    unsigned common;
    // Stays 0 where the entry names no default button.
    int defaultButton;
  };
  const Case cases[] = {
      {"StartupDialog", "Lumetra Quick Start", TaskDialogIcon::kInformation, "Choose a Starting Task", true, {11, 12, 13, 14, 15}, 0, 11},
      {"StartupSpanrigDialog", "Lumetra Spanrig Quick Start", TaskDialogIcon::kInformation, "Choose a Starting Task", true, {11, 13, 15, 16}, 0, 11},
      {"GroundPlaneMarkerCountError", "Set Ground Plane", TaskDialogIcon::kWarning, "Unable To Set Ground Plane", true, {100}, 0, 0},
      {"ShellSpawn", "Camera Debug Console", TaskDialogIcon::kWarning, "Unable to spawn terminal program", true, {100}, 0, 0},
      {"CreateTrackableFailed", "Trackable Creation", TaskDialogIcon::kError, "Unable to Create Trackable", true, {100}, 0, 0},
      {"CreateFlexFailed", "Flex Link Creation", TaskDialogIcon::kError, "Unable to Create Flex Link", true, {100}, 0, 0},
      {"TrackableOrientationError", "Trackable Orientation", TaskDialogIcon::kError, "No selected trackable", true, {100}, 0, 0},
      {"OnNewDocument", "Lumetra Warning", TaskDialogIcon::kWarning, "New Project", true, {100}, Kit::kCancelButton, 0},
      {"OnResetApplicationDefaults", "Lumetra Warning", TaskDialogIcon::kWarning, "Reset Application Defaults", true, {100}, Kit::kCancelButton, 0},
      {"LoadCALFail", "Load Camera Calibration", TaskDialogIcon::kError, "Unable to load calibration", true, {100}, 0, 0},
      {"OnFileExists", "Save File Warning", TaskDialogIcon::kWarning, "Do you want to overwrite?", true, {101}, Kit::kCancelButton, 0},
      {"OnTimelineOverwrite", "Timeline Warning", TaskDialogIcon::kWarning, "Overwrite existing recording?", true, {101}, Kit::kCancelButton, 0},
      {"MJPEGFrameRate", "Frame Rate Warning", TaskDialogIcon::kWarning, "MJPEG Frame Rate", false, {102, 101}, 0, 0},
      {"DirectConnectedPelquin", "Pelquin Warning", TaskDialogIcon::kWarning, "Pelquin Connectivity", false, {101}, 0, 0},
  };
  QList<QString> names;
  for (const Case& c : cases) names.push_back(c.name);
  // Compares the whole list, so an entry that is added, removed or moved in the catalogue fails
  // here until the table follows.
  EXPECT_EQ(Kit::TaskDialogNames(MainCatalogue()), names);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto definition = Kit::ParseTaskDialogCatalogue(MainCatalogue(), c.name);
    // Ends the test if an entry does not parse, which is what allows the unchecked dereferences
    // after the loop.
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->windowTitle.toStdString(), c.title);
    EXPECT_EQ(definition->mainIcon, c.icon);
    EXPECT_EQ(definition->mainInstruction.toStdString(), c.instruction);
    EXPECT_EQ(definition->allowCancel, c.allowCancel);
    QList<int> ids;
    for (const auto& button : definition->buttons) ids.push_back(button.id);
    EXPECT_EQ(ids, c.ownButtons);
    EXPECT_EQ(definition->commonButtons, c.common);
    EXPECT_EQ(definition->defaultButton, c.defaultButton);
    // The two Quick Start entries show their buttons as command links and have hyperlinks off; for
    // the other entries both are the other way round.
    const bool quickStart = QString(c.name).startsWith("Startup");
    EXPECT_EQ(definition->enableHyperlinks, !quickStart);
    EXPECT_TRUE(definition->messageBoxStyle);
    EXPECT_EQ(definition->UsesCommandLinks(), quickStart);
  }
  const auto shell = Kit::ParseTaskDialogCatalogue(MainCatalogue(), "ShellSpawn");
  EXPECT_EQ(shell->content, " ");
  EXPECT_TRUE(shell->expandedInFooter);
  EXPECT_EQ(shell->expandedInformation, "Copy putty.exe into the application directory.");
  const auto startup = Kit::ParseTaskDialogCatalogue(MainCatalogue(), "StartupDialog");
  EXPECT_EQ(startup->verificationText, "Show on Startup");
  EXPECT_TRUE(startup->verificationChecked);
  EXPECT_TRUE(startup->buttons[0].shield);
  EXPECT_EQ(startup->buttons[1].explanation, "Arranges the user interface for easy wanding and camera calibration.");

  QString error;
  // An unknown name yields no definition, and the error text repeats the name that was asked for.
  EXPECT_FALSE(Kit::ParseTaskDialogCatalogue(MainCatalogue(), "NoSuchDialog", &error));
  EXPECT_TRUE(error.contains("NoSuchDialog"));
  // The dialog asked for is there, but the XML is never closed. A broken catalogue gives nothing
  // at all, not the part read so far.
  EXPECT_FALSE(Kit::ParseTaskDialogCatalogue("<Dialogs><Dialog Name='x'>", "x"));
  EXPECT_FALSE(Kit::ParseTaskDialogCatalogue("not xml", "x"));
}

TEST(TaskDialog, EveryEntryOpensAndItsFirstButtonAnswers) {
  // Walks the names from the catalogue itself, so a new entry is opened and clicked here without a
  // change to this test.
  for (const QString& name : Kit::TaskDialogNames(MainCatalogue())) {
    SCOPED_TRACE(name.toStdString());
    auto dialog = Open(name);
    EXPECT_EQ(dialog->windowTitle(), dialog->Definition().windowTitle);
    EXPECT_FALSE(GuiTesting::SaveSnapshot(dialog.get(), "kit/task_dialog_" + name.toStdString()).empty());
    // The entry's own buttons come before the standard ones, so this is the first button of the
    // catalogue entry, such as 11 for StartupDialog or 102 for MJPEGFrameRate.
    const int first = dialog->ResultIds().front();
    QAbstractButton* button = dialog->Button(first);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // The result is the id of the clicked button as written in the catalogue, not an index or a Qt
    // dialog code.
    EXPECT_EQ(dialog->result(), first);
  }
}

TEST(TaskDialog, PushButtonsAreThemedCentredAndOrdered) {
  auto dialog = Open("OnNewDocument");
  // The entry's own button 100 comes first, then the standard Cancel, whose id is 2.
  EXPECT_EQ(dialog->ResultIds(), (QList<int>{100, 2}));
  auto* ok = qobject_cast<QPushButton*>(dialog->Button(100));
  auto* cancel = qobject_cast<QPushButton*>(dialog->Button(2));
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(ok->text(), "&OK");
  EXPECT_EQ(cancel->text(), "Cancel");
  // The entry names no default (0), and the first button takes that role.
  EXPECT_TRUE(ok->isDefault());
  EXPECT_LT(ok->x(), cancel->x());
  EXPECT_GE(ok->width(), 75);
  // Black captions whatever the palette; grey text while disabled.
  EXPECT_EQ(ok->palette().color(QPalette::Active, QPalette::ButtonText), QColor(0, 0, 0));
  // The palette of the button and the colour of the theme must agree for the disabled state,
  // because the caption may be drawn from either.
  EXPECT_EQ(ok->palette().color(QPalette::Disabled, QPalette::ButtonText), CRZButtonTheme().DisabledTextColor());
  EXPECT_EQ(CRZButtonTheme().TextColor(false), CRZButtonTheme().DisabledTextColor());
  ok->setEnabled(false);
  // Takes a picture of the disabled look; the button is enabled again before the keyboard is
  // tried.
  EXPECT_FALSE(GuiTesting::SaveSnapshot(dialog.get(), "kit/task_dialog_disabled_ok").empty());
  // Enter takes the default button, Escape cancels.
  ok->setEnabled(true);
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), Kit::kIdCancel);
}

TEST(TaskDialog, EntriesThatAllowNoCancelIgnoreEscapeAndClose) {
  for (const char* name : {"MJPEGFrameRate", "DirectConnectedPelquin"}) {
    SCOPED_TRACE(name);
    auto dialog = Open(name);
    // Neither Escape nor close() may hide these dialogs, since their callers would otherwise get
    // an answer the entry does not offer.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    // Lets events that close() may have queued take effect before the dialog is checked again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->ResultIds().contains(Kit::kIdCancel));
    // The last id differs from the first for MJPEGFrameRate (101 after 102), which makes this a
    // different button from the one clicked in the test of all entries.
    const int last = dialog->ResultIds().back();
    QTest::mouseClick(dialog->Button(last), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), last);
  }
  // Where cancelling is allowed the close box gives Cancel.
  auto dialog = Open("OnFileExists");
  // Unlike Escape in the push button test, this goes through the window's close request, which
  // must lead to the same Cancel result.
  dialog->close();
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return !dialog->isVisible(); }));
  EXPECT_EQ(dialog->result(), Kit::kIdCancel);
}

TEST(TaskDialog, QuickStartLinksVerificationAndHover) {
  auto dialog = Open("StartupDialog");
  // Cancel (2) is a possible result here although the entry lists no standard buttons: its common
  // flags are 0, but it allows cancelling.
  EXPECT_EQ(dialog->ResultIds(), (QList<int>{11, 12, 13, 14, 15, 2}));
  auto* first = qobject_cast<CRZCommandLink*>(dialog->Button(11));
  auto* second = qobject_cast<CRZCommandLink*>(dialog->Button(12));
  ASSERT_TRUE(first && second);
  // The entry names 11 as its default, and the frame checked below belongs to that link alone.
  EXPECT_TRUE(first->IsDefault());
  EXPECT_FALSE(second->IsDefault());
  EXPECT_EQ(first->Theme().text, QColor(170, 170, 170));
  EXPECT_EQ(first->Theme().hotText, QColor(235, 235, 235));
  EXPECT_EQ(first->Theme().defaultFrame, QColor(235, 235, 235));
  // The default link is framed in the near-white of the theme.
  const QImage linkImage = first->grab().toImage();
  // Row 0 at half the width lies on the top edge of the frame, away from the corners. Comparing
  // lightness leaves small differences in hue out of the test.
  EXPECT_EQ(linkImage.pixelColor(first->width() / 2, 0).lightness(), QColor(235, 235, 235).lightness());

  QTest::mouseMove(second, QPoint(40, 10));
  // The hover state follows from mouse events, which arrive some time after the pointer is moved.
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return second->IsHot(); }));
  EXPECT_FALSE(GuiTesting::SaveSnapshot(dialog.get(), "kit/task_dialog_StartupDialog_hot").empty());

  ASSERT_NE(dialog->Verification(), nullptr);
  EXPECT_TRUE(dialog->IsVerificationChecked());
  // Aims 6 pixels from the left edge, at the box itself. The centre of a wide check box can lie
  // beyond its text, where a click does nothing.
  QTest::mouseClick(dialog->Verification(), Qt::LeftButton, {}, QPoint(6, dialog->Verification()->height() / 2));
  EXPECT_FALSE(dialog->IsVerificationChecked());
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_EQ(dialog->result(), 12);
  // The check state must outlive the dialog's closing, because a caller reads it after the answer.
  EXPECT_FALSE(dialog->IsVerificationChecked());

  // Enter on the dialog takes the default link.
  auto again = Open("StartupSpanrigDialog");
  // The key goes to the dialog and not to a link, so the result of 11 comes from the entry's
  // default.
  QTest::keyClick(again.get(), Qt::Key_Return);
  EXPECT_EQ(again->result(), 11);
}

// A dialog whose links need more than two thirds of the screen's height (the Quick Start
// at a display scale of 2 on a 1080-line screen) is as tall as its links' wrapped texts:
// no link is squeezed below them.
TEST(TaskDialog, LinksTallerThanTwoThirdsOfTheScreenAreNotSqueezed) {
  // Serves to load the entry; its definition is copied and enlarged, and the probe itself is never
  // built or shown.
  CRZTaskDialog probe;
  ASSERT_TRUE(probe.CreateFromResource(Kit::kMainTaskDialogCatalogue, "StartupDialog"));
  Kit::TaskDialogDefinition tall = probe.Definition();
  // A separate copy of the original links. The loop below appends to tall.buttons and could not
  // safely iterate over that same list.
  const QList<Kit::TaskDialogButton> links = tall.buttons;
  ASSERT_FALSE(links.isEmpty());
  const int room = QGuiApplication::primaryScreen()->availableGeometry().height();
  std::unique_ptr<CRZTaskDialog> made;
  // Adds one more set of links per round until the dialog is tall enough for the screen at hand,
  // as the number needed depends on screen height, fonts and scale. The limit of 40 rounds turns a
  // dialog that never grows into a failure instead of an endless loop.
  for (int round = 0;; ++round) {
    ASSERT_LT(round, 40) << "the links never filled two thirds of the screen";
    for (Kit::TaskDialogButton link : links) {
      // Keeps the ids unique: 11 to 15 become 21 to 25 in the first round and 31 to 35 in the
      // second.
      link.id += 10 * (round + 1);
      tall.buttons.push_back(link);
    }
    // A new dialog is made for each round, so that it is built once from the complete definition.
    made = std::make_unique<CRZTaskDialog>();
    made->setPalette(KitTheme::DarkPalette());
    made->SetDefinition(tall);
    ASSERT_TRUE(made->Build());
    made->adjustSize();
    const int needed = made->heightForWidth(made->width());
    // With 1080 lines available the dialog must need more than 720 + 20 = 740 and less than 1080 -
    // 60 = 1020. Below that the two-thirds limit would not be put to the test; above it the screen
    // itself would cut the dialog short.
    if (needed > room * 2 / 3 + 20) {
      ASSERT_LT(needed, room - 60) << "the case wants a dialog that still fits the screen";
      break;
    }
  }
  CRZTaskDialog& dialog = *made;
  bool checked = false;
  // Queued before DoModal, which blocks: the timer fires once the modal loop processes events.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return dialog.isVisible(); }));
    for (const CRZCommandLink* link : dialog.findChildren<CRZCommandLink*>()) {
      // Each link is measured against the height its text needs when wrapped at the width it was
      // actually given.
      EXPECT_GE(link->height(), link->heightForWidth(link->width())) << link->text().toStdString();
    }
    EXPECT_FALSE(GuiTesting::SaveSnapshot(&dialog, "kit/task_dialog_tall").empty());
    checked = true;
    // Ends the modal loop, so that DoModal below returns.
    dialog.done(Kit::kIdCancel);
  });
  dialog.DoModal();
  // Confirms that the checks in the timer ran through to their end; an ASSERT failing there would
  // leave the lambda only.
  EXPECT_TRUE(checked);
}

TEST(TaskDialog, CallersReplaceTextsAndTheExpanderShowsDetails) {
  auto dialog = std::make_unique<CRZTaskDialog>();
  ASSERT_TRUE(dialog->CreateFromResource(Kit::kMainTaskDialogCatalogue, "CreateTrackableFailed"));
  // A reason from outside is shown as written, never as markup.
  dialog->SetContent("Less than 3 markers in view <b>&amp;</b>");
  // The texts are replaced after loading and before Build, which creates the labels from them.
  dialog->SetFooter("Footer note");
  ASSERT_TRUE(dialog->Build());
  dialog->show();
  auto* content = dialog->findChild<QLabel*>("content");
  ASSERT_NE(content, nullptr);
  // Both the tags and the &amp; entity come back unchanged, so the text is neither interpreted nor
  // escaped a second time.
  EXPECT_EQ(content->text(), "Less than 3 markers in view <b>&amp;</b>");
  EXPECT_EQ(content->textFormat(), Qt::PlainText);
  ASSERT_NE(dialog->findChild<QLabel*>("footer"), nullptr);
  EXPECT_FALSE(GuiTesting::SaveSnapshot(dialog.get(), "kit/task_dialog_replaced_content").empty());

  for (const char* name : {"ShellSpawn", "OnTimelineOverwrite"}) {
    SCOPED_TRACE(name);
    auto expanding = Open(name);
    ASSERT_NE(expanding->Expander(), nullptr);
    ASSERT_NE(expanding->ExpandedInformation(), nullptr);
    EXPECT_EQ(expanding->Expander()->text(), "Details");
    // The details are built along with the dialog but start hidden; one click on the expander
    // shows them.
    EXPECT_FALSE(expanding->ExpandedInformation()->isVisible());
    QTest::mouseClick(expanding->Expander(), Qt::LeftButton);
    EXPECT_TRUE(expanding->ExpandedInformation()->isVisible());
    EXPECT_FALSE(GuiTesting::SaveSnapshot(expanding.get(), std::string("kit/task_dialog_") + name + "_expanded").empty());
  }
}

TEST(TaskDialog, ScriptedAnswersCloseDialogsWithoutShowingThem) {
  QList<ScriptedAnswers::Question> asked;
  // The handler stays installed for as long as the scope object lives, here until the end of the
  // test. It records each question before answering, so that the order and contents can be checked
  // afterwards.
  ScriptedAnswers::Scope scope([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    asked.push_back(question);
    if (question.key == "StartupDialog") return ScriptedAnswers::Answer{13, {}, false, {}};
    if (question.key == "OnNewDocument") return ScriptedAnswers::Answer{Kit::kIdCancel, {}, {}, {}};
    // Cancel is not among this entry's choices of 102 and 101, so DoModal must refuse the answer
    // and return -1.
    if (question.key == "MJPEGFrameRate") return ScriptedAnswers::Answer{Kit::kIdCancel, {}, {}, {}};   // not allowed
    return std::nullopt;
  });
  {
    CRZTaskDialog dialog;
    ASSERT_TRUE(dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, "StartupDialog"));
    EXPECT_EQ(dialog.DoModal(), 13);
    EXPECT_FALSE(dialog.isVisible());
    // The entry starts with its check box ticked, so the unticked state comes from the false in
    // the scripted answer.
    EXPECT_FALSE(dialog.IsVerificationChecked());
  }
  {
    CRZTaskDialog dialog;
    ASSERT_TRUE(dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, "OnNewDocument"));
    EXPECT_EQ(dialog.DoModal(), Kit::kIdCancel);
  }
  {
    CRZTaskDialog dialog;
    ASSERT_TRUE(dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, "MJPEGFrameRate"));
    EXPECT_EQ(dialog.DoModal(), -1);
  }
  ASSERT_EQ(asked.size(), 3);
  EXPECT_EQ(asked[0].kind, "TaskDialog");
  EXPECT_EQ(asked[0].title, "Lumetra Quick Start");
  // The choices offered to the script are the same ids, in the same order, that ResultIds gives
  // for a dialog on screen, Cancel included.
  EXPECT_EQ(asked[0].choices, (QList<int>{11, 12, 13, 14, 15, 2}));
  EXPECT_EQ(asked[2].choices, (QList<int>{102, 101}));

  // A name the catalogue lacks shows nothing.
  CRZTaskDialog missing;
  EXPECT_FALSE(missing.CreateFromResource(Kit::kMainTaskDialogCatalogue, "NoSuchDialog"));
  // -1 stands for no answer. It differs from Cancel, which is an id a user can choose.
  EXPECT_EQ(missing.DoModal(), -1);
}

TEST(TaskDialog, ModuleCataloguesWithRadiosAndStandardButtons) {
  // Registers a second catalogue under an id of its own, as a module would. It covers what the
  // main entries tested here do not: radio buttons and the whole row of standard buttons.
  Kit::RegisterTaskDialogCatalogue(9002, R"(<Dialogs xmlns="urn:lumetra:task-dialogs">
    <Dialog Name="Choose" AllowCancel="true">
      <WindowTitle>Calibration</WindowTitle>
      <MainInstruction Image="*Information">Pick one</MainInstruction>
      <Content>Text</Content>
      <RadioButtons Default="22"><RadioButton ID="21">First</RadioButton><RadioButton ID="22">Second</RadioButton></RadioButtons>
      <Buttons><Ok/><Yes/><No/><Retry/><Cancel/><Close/></Buttons>
      <Footer>Footer</Footer>
    </Dialog></Dialogs>)");
  auto dialog = std::make_unique<CRZTaskDialog>();
  ASSERT_TRUE(dialog->CreateFromResource(9002, "Choose"));
  ASSERT_TRUE(dialog->Build());
  // The standard ids in the order written: OK 1, Yes 6, No 7, Retry 4, Cancel 2, Close 8. Cancel
  // appears once although the entry both lists the button and allows cancelling.
  EXPECT_EQ(dialog->ResultIds(), (QList<int>{1, 6, 7, 4, 2, 8}));
  EXPECT_EQ(dialog->Button(6)->text(), "&Yes");
  // The second radio button is selected from the start because the entry names 22 as the default,
  // not the first in the list.
  EXPECT_EQ(dialog->GetSelectedRadioButtonId(), 22);
  dialog->show();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return dialog->isVisible(); }));
  EXPECT_FALSE(GuiTesting::SaveSnapshot(dialog.get(), "kit/task_dialog_module_choose").empty());
  QList<QAbstractButton*> radios;
  for (auto* radio : dialog->findChildren<QRadioButton*>()) radios.push_back(radio);
  ASSERT_EQ(radios.size(), 2);
  // Aims at the round mark near the left edge, for the same reason as with the check box above.
  QTest::mouseClick(radios[0], Qt::LeftButton, {}, QPoint(6, radios[0]->height() / 2));
  EXPECT_EQ(dialog->GetSelectedRadioButtonId(), 21);
  QTest::mouseClick(dialog->Button(Kit::kIdRetry), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), Kit::kIdRetry);

  // A definition with neither standard flags nor buttons gets OK alone.
  Kit::TaskDialogDefinition bare;
  // Built in code without a catalogue. With no buttons at all the dialog could not be answered, so
  // Build has to supply one.
  bare.name = "Bare";
  bare.mainInstruction = "Nothing to choose";
  CRZTaskDialog plain;
  plain.SetDefinition(bare);
  ASSERT_TRUE(plain.Build());
  EXPECT_EQ(plain.ResultIds(), QList<int>{Kit::kIdOk});
}

TEST(TaskDialog, DoModalShowsTheDialogWhenNothingIsScripted) {
  // With a handler installed DoModal could be answered without a window, and the click below would
  // never find one.
  ASSERT_FALSE(ScriptedAnswers::Installed());
  CRZTaskDialog dialog;
  ASSERT_TRUE(dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, "GroundPlaneMarkerCountError"));
  bool clicked = false;
  // Once the modal loop runs, a user clicks the dialog's own "&OK".
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return dialog.isVisible(); }));
    // Shows that the dialog really blocks the rest of the application while it waits.
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    QTest::mouseClick(dialog.Button(100), Qt::LeftButton);
    clicked = true;
  });
  // The button is captioned OK but is the entry's own, so the result is its id 100 and not the
  // standard OK id.
  EXPECT_EQ(dialog.DoModal(), 100);
  EXPECT_TRUE(clicked);
}

// Texts written in columns with runs of spaces are shown as tables, so the columns line up
// in a proportional font; lines broken by the writer are not broken again mid-phrase.
TEST(TaskDialog, ColumnsLineUpAndWrittenLinesAreNotBrokenAgain) {
  auto dialog = std::make_unique<CRZTaskDialog>();
  dialog->setPalette(KitTheme::DarkPalette());
  ASSERT_TRUE(dialog->CreateFromResource(Kit::kMainTaskDialogCatalogue, "CreateTrackableFailed"));
  // Runs of two or more spaces separate columns, while single spaces stay inside a cell. The Worst
  // Camera line gives "Worst Camera", "Std Dev: 0.024 pixels" and "Mean Error: 0.042 pixels
  // (<b>Exceptional</b>)". The runs differ in length from line to line, so the columns cannot be
  // found by character position.
  dialog->SetContent(
      "Calibration Quality: Medium\n\n"
      "Overall Reprojection       Std Dev: 0.011 pixels  Mean Error: 0.036 pixels (Exceptional)\n"
      "Overall Wand Error         Std Dev: 0.012 mm      Mean Error: 0.215 mm     (Exceptional)\n"
      "Worst Camera                 Std Dev: 0.024 pixels  Mean Error: 0.042 pixels (<b>Exceptional</b>)\n"
      "Triangulation Residual     Std Dev: 0.170 mm  Mean: 0.3 mm  Suggested: 10.0 mm");
  // The first line has two spaces after "data.", yet it is prose; the footer is expected to stay
  // plain text further down and not to become a table.
  const QString footerLines[] = {
      "All results are in the context of the wanding data.  Ensure even and comprehensive wanding",
      "through the entire volume and the calibration wand is in good working order."};
  dialog->SetFooter(footerLines[0] + "\n" + footerLines[1]);
  ASSERT_TRUE(dialog->Build());
  dialog->show();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return dialog->isVisible() && dialog->windowHandle()->isExposed(); }));
  EXPECT_FALSE(GuiTesting::SaveSnapshot(dialog.get(), "kit/task_dialog_columns").empty());

  auto* content = dialog->findChild<QLabel*>("content");
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->textFormat(), Qt::RichText);
  QTextDocument document;
  // The label's HTML is parsed again, so the checks look at rows and cells and do not depend on
  // how the markup is written.
  document.setHtml(content->text());
  QTextTable* table = nullptr;
  // Keeps the first table found and passes over frames that are not tables.
  for (QTextFrame* frame : document.rootFrame()->childFrames()) table = table ? table : qobject_cast<QTextTable*>(frame);
  ASSERT_NE(table, nullptr);
  // The heading and the blank line after it stay outside the table, which leaves the four lines
  // with columns.
  ASSERT_EQ(table->rows(), 4);
  const auto cell = [&](int row, int column) {
    const QTextTableCell c = table->cellAt(row, column);
    QTextCursor cursor = c.firstCursorPosition();
    // Selects from the first to the last position in the cell, which returns its text without
    // markup.
    cursor.setPosition(c.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
  };
  const char* const firsts[] = {"Overall Reprojection", "Overall Wand Error", "Worst Camera", "Triangulation Residual"};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(cell(row, 0), firsts[row]);
    EXPECT_TRUE(cell(row, 1).startsWith("Std Dev:")) << cell(row, 1).toStdString();
  }
  // The tags must have been escaped when the HTML was made; otherwise the parser would have taken
  // them as bold and they would be missing from the text.
  EXPECT_EQ(cell(2, 2), "Mean Error: 0.042 pixels (<b>Exceptional</b>)") << "a cell is text, never markup";
  EXPECT_TRUE(document.toPlainText().startsWith("Calibration Quality: Medium")) << document.toPlainText().toStdString();

  auto* footer = dialog->findChild<QLabel*>("footer");
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->textFormat(), Qt::PlainText);
  // A line that fits the width of the label is not wrapped, so the breaks on screen are the ones
  // the writer put in.
  for (const QString& line : footerLines)
    EXPECT_LE(footer->fontMetrics().horizontalAdvance(line), footer->contentsRect().width()) << line.toStdString();
}
