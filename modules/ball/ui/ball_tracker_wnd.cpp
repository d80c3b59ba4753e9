/*
 * Puts the ball tracker's settings and results on screen and registers the pane, overlay font and
 * message dialogs with the tracker module. Static objects hand MakePane to the module, which keeps
 * its pane through a PaneLink that tolerates the window being destroyed first. The chooser selects
 * mEditedFinder, and the grid's items hold pointers straight into that finder's fields, so an edit
 * needs no separate apply step. Results travel the other way: ShowResults reads the tracker's
 * global result array and rewrites the list. OnCreate must run before the other methods have
 * anything to work on, and most of them return early until the grid and module exist.
 */
#include "modules/ball/ui/ball_tracker_wnd.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_theme.h"
#include "app/kit/task_dialog.h"
#include "app/kit/task_dialog_catalogue.h"
#include "app/shell/main_frame.h"
#include "app/shell/program_module_interface.h"
#include "core/modules/module_factory.h"
#include "modules/ball/ball_messages.h"
#include "modules/ball/tracker/ball_tracker_module.h"
#include "modules/ball/tracker/finder_settings_table.h"

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtGui/QFont>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeWidget>

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

// A true/false item over a setting the finder holds in an int.
class IntBoolItem : public PropertyGridItemBool {
 public:
  // The field is read once here, any nonzero value counting as true, and its address is kept for
  // later writes. The finder that owns the field must therefore outlive this item.
  IntBoolItem(const QString& caption, int* field) : PropertyGridItemBool(caption, *field != 0), mField(field) {}
  bool SetValue(const QString& text) override {
    // Text the base class refuses leaves the finder's setting as it was. An accepted edit stores
    // exactly 1 or 0, so a field that held 5 becomes 1 after it is set to true.
    if (!PropertyGridItemBool::SetValue(text)) return false;
    *mField = GetBool() ? 1 : 0;
    return true;
  }

 private:
  int* mField;
};

// The module's hold on its pane window: the window may go with its dock first.
class PaneLink : public cBallTrackerPaneLink {
 public:
  explicit PaneLink(CBallTrackerWnd* pane) : mPane(pane) {}
  // If a parent widget has already destroyed the pane, the QPointer reads null and the delete does
  // nothing; otherwise the pane goes here, so it is destroyed once either way.
  ~PaneLink() override { delete mPane.data(); }
  void* Window() override { return mPane.data(); }
  bool WindowVisible() override { return mPane && mPane->isVisible(); }
  void RefreshCameraList() override {
    if (mPane) mPane->RefreshCameraList();
  }
  void ShowResults() override {
    if (mPane) mPane->ShowResults();
  }

 private:
  QPointer<CBallTrackerWnd> mPane;
};

// The parent arrives as an untyped pointer and must really be a QWidget. The module is set before
// OnCreate because the camera refresh that ends OnCreate gives up without one. The returned link
// takes over deleting the pane.
cBallTrackerPaneLink* MakePane(cModuleBallTracker& module, void* parent) {
  auto* pane = new CBallTrackerWnd(static_cast<QWidget*>(parent));
  pane->setGeometry(100, 100, 400, 400);
  pane->SetModule(&module);
  pane->OnCreate();
  return new PaneLink(pane);
}

const GLFont* ProgramOverlayFont() {
  // The engine's label font, in the context of the 3D view that draws the overlays.
  return cModuleInterface::Instance()->OverlayFont();
}

// Registration: the module with this pane and the program's overlay font.
struct Registration {
  Registration() {
    cModuleBallTracker::SetPaneMaker(MakePane);
    cModuleBallTracker::SetOverlayFontSource(ProgramOverlayFont);
  }
};
// Objects in one source file are constructed in the order of their definitions, so the pane maker
// and font source are in place before the module source below is constructed.
Registration sRegistration;
cModuleSource<cModuleBallTracker> sBallTrackerSource;

QLabel* MakeLabel(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setFrameShape(QFrame::Box);
  label->setGeometry(0, 0, 200, 20);
  return label;
}

// The finder's questions and notices as the program's message boxes: the kit's task
// dialog over the main window, answered like every other dialog when a script answers.
int ShowBallDialog(const QString& text, const QString& caption, BallMessageButtons buttons) {
  Kit::TaskDialogDefinition definition;
  definition.name = "BallTrackerMessage";
  definition.messageBoxStyle = true;
  definition.windowTitle = caption;
  definition.content = text;
  // A yes/no question gets the warning icon with Yes and No; every other kind is shown as an error
  // with OK alone.
  definition.mainIcon = buttons == BallMessageButtons::kYesNo ? Kit::TaskDialogIcon::kWarning : Kit::TaskDialogIcon::kError;
  definition.commonButtons = buttons == BallMessageButtons::kYesNo ? (Kit::kYesButton | Kit::kNoButton) : Kit::kOkButton;
  CRZTaskDialog dialog(CMainFrame::GetMainFrame());
  dialog.SetDefinition(definition);
  return dialog.DoModal();
}

bool AskBallQuestion(const std::string& text, const std::string& caption, BallMessageButtons buttons) {
  // The text goes to stderr first, so it is recorded even when no dialog can be shown. Without an
  // application object the answer is then "Yes".
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return true;
  const QString qText = QString::fromStdString(text), qCaption = QString::fromStdString(caption);
  if (QThread::currentThread() != application->thread()) {
    // A finder off the user-interface thread is never held on a user: the box is shown
    // once that thread is free, and the finder goes on as after "Yes".
    QMetaObject::invokeMethod(application, [qText, qCaption, buttons] { ShowBallDialog(qText, qCaption, buttons); },
                              Qt::QueuedConnection);
    return true;
  }
  // On the user-interface thread the call blocks until the dialog closes. Yes and OK count as
  // agreement, and any other result returns false.
  const int answer = ShowBallDialog(qText, qCaption, buttons);
  return answer == Kit::kIdYes || answer == Kit::kIdOk;
}

}  // namespace

void LinkBallTrackerModule() { SetBallMessageHandler(AskBallQuestion); }

CBallTrackerWnd::CBallTrackerWnd(QWidget* parent) : QWidget(parent) {}

CBallTrackerWnd::~CBallTrackerWnd() = default;  // the children go with the window

int CBallTrackerWnd::OnCreate() {
  // mGrid doubles as the mark that the controls exist, so a second call changes nothing.
  if (mGrid) return -1;
  mSettingsLabel = MakeLabel(this, "InputsLab");
  mSettingsLabel->setText(QStringLiteral(" Tracker Settings"));
  mOutputLabel = MakeLabel(this, "OutputLab");
  mOutputLabel->setText(QStringLiteral("Output"));

  // The box does not toggle itself: the click handler decides.
  mRawTrackingCheck = new QCheckBox(QStringLiteral("Enable Raw Tracking"), this);
  mRawTrackingCheck->setGeometry(0, 0, 200, 20);
  mRawTrackingCheck->setObjectName(QStringLiteral("RawTracking"));
  // Qt has already toggled the box when clicked arrives. From off, Qt sets it on, the handler puts
  // it back to off, and OnRawTrackingClicked then turns it on. setChecked does not emit clicked,
  // so this does not recurse.
  connect(mRawTrackingCheck, &QCheckBox::clicked, this, [this] {
    mRawTrackingCheck->setChecked(!mRawTrackingCheck->isChecked());  // undo the box's own toggle
    OnRawTrackingClicked();
  });

  mCameraCombo = new QComboBox(this);
  mCameraCombo->setEditable(true);
  mCameraCombo->setGeometry(10, 10, 190, 90);
  // The activated signal comes from a user's choice and not from setCurrentIndex, so
  // RefreshCameraList can refill the chooser without landing in OnCameraSelChange.
  connect(mCameraCombo, &QComboBox::activated, this, [this] { OnCameraSelChange(); });

  mGrid = new PropertyGrid(this);
  mGrid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(mGrid));
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  // No finder is chosen yet, so this leaves the grid empty; RefreshCameraList fills it once the
  // grid is visible.
  BuildSettingsGrid();

  mResultsList = new QTreeWidget(this);
  mResultsList->setRootIsDecorated(false);
  mResultsList->setColumnCount(2);
  mResultsList->setHeaderLabels({QStringLiteral("Camera"), QStringLiteral("Circles")});
  mResultsList->setColumnWidth(0, 60);
  mResultsList->setColumnWidth(1, 200);
  mResultsList->setGeometry(0, 0, 200, 20);

  QFont listFont = font();
  listFont.setPixelSize(11);
  listFont.setWeight(QFont::Normal);
  mResultsList->setFont(listFont);
  QFont labelFont = font();
  labelFont.setPixelSize(12);
  labelFont.setWeight(QFont::ExtraBold);
  mSettingsLabel->setFont(labelFont);
  mOutputLabel->setFont(labelFont);

  // MakePane sizes the window before the controls exist, so they are laid out here once by hand.
  OnSize(width());
  RefreshCameraList();
  return 0;
}

// Qt shows the child widgets before it sends this event, so the grid already counts as visible and
// the refresh is not turned away.
void CBallTrackerWnd::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The chooser is filled only while the grid shows; a pane made hidden fills it here.
  if (mCameraCombo && mCameraCombo->count() == 0) RefreshCameraList();
}

void CBallTrackerWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  OnSize(event->size().width());
}

// Only widths follow the window; the vertical positions are constants. The null tests matter
// because a resize can arrive before OnCreate. For cx = 420 the list is 413 wide, split into
// columns of 55 and 358.
void CBallTrackerWnd::OnSize(int cx) {
  if (mSettingsLabel) mSettingsLabel->setGeometry(1, 5, cx - 2, 20);
  if (mRawTrackingCheck) mRawTrackingCheck->setGeometry(1, 30, cx - 2, 20);
  if (mCameraCombo) mCameraCombo->setGeometry(6, 55, cx - 7, 20);
  if (mGrid) mGrid->setGeometry(6, 80, cx - 7, 350);
  if (mOutputLabel) mOutputLabel->setGeometry(1, 445, cx - 2, 20);
  if (mResultsList) {
    mResultsList->setGeometry(6, 470, cx - 7, 200);
    mResultsList->setColumnWidth(0, 55);
    mResultsList->setColumnWidth(1, static_cast<int16_t>((cx - 7) - 55));
  }
}

void CBallTrackerWnd::RefreshCameraList() {
  if (!mGrid || !mModule || !mGrid->isVisible()) return;
  // Read before clear(), which resets the index to -1. The position is restored, not the text, so
  // a camera sorted in ahead of the selection can change which finder is edited.
  const int selected = mCameraCombo->currentIndex();
  mCameraCombo->clear();
  // Entries sorted by text, as the chooser lists them: "ALL" first, "Camera 10" before "Camera 9".
  auto add = [this](const QString& text, int tag) {
    // Stops at the first entry that sorts after the new text, so equal texts keep their order of
    // arrival. "Camera 10" compared with "Camera 9" is decided by '1' before '9' and goes in
    // front.
    int at = 0;
    while (at < mCameraCombo->count() && QString::compare(mCameraCombo->itemText(at), text, Qt::CaseInsensitive) <= 0)
      ++at;
    mCameraCombo->insertItem(at, text, tag);
  };
  for (const std::unique_ptr<BallFinder>& finder : mModule->mFinders)
    add(QStringLiteral("Camera %1").arg(finder->mTag), finder->mTag);
  add(QStringLiteral("ALL"), cModuleBallTracker::kTemplateTag);
  // Nothing chosen yet means the first entry; the chooser shows it, so that it always
  // names the finder the grid edits.
  mCameraCombo->setCurrentIndex(selected >= 0 && selected < mCameraCombo->count() ? selected : 0);
  const int index = mCameraCombo->currentIndex() >= 0 ? mCameraCombo->currentIndex() : 0;
  mEditedFinder = mModule->FinderForCamera(mCameraCombo->itemData(index).toInt(), false);
  if (mEditedFinder) BuildSettingsGrid();
}

void CBallTrackerWnd::BuildSettingsGrid() {
  if (!mGrid) return;
  mGrid->BeginUpdate();
  // The old items point into the previously edited finder, so they are dropped before new ones are
  // bound.
  mGrid->ResetContent();
  if (mEditedFinder) {
    PropertyGridItem* category = nullptr;
    const char* categoryName = nullptr;
    PropertyGridItem* settings = nullptr;
    for (const FinderSetting& s : FinderSettingsTable()) {
      // A category starts whenever the name differs from the previous row's, compared as text.
      // Rows of one category must therefore stay adjacent in the table, or the same heading would
      // appear twice.
      if (!categoryName || std::string_view(categoryName) != s.category) {
        categoryName = s.category;
        category = mGrid->AddCategory(QString::fromLatin1(s.category));
        if (!settings) settings = category;
      }
      const QString caption = QString::fromLatin1(s.caption);
      switch (s.kind) {
        case FinderSetting::kBool:
          category->AddChildItem(new IntBoolItem(caption, &(mEditedFinder->*s.number)));
          break;
        case FinderSetting::kNumber: {
          int* field = &(mEditedFinder->*s.number);
          auto* item = category->AddChildItem(new PropertyGridItemNumber(caption, *field, field));
          // A maximum of zero or less means the number gets no slider.
          if (s.sliderMaximum > 0) item->SetSlider(0, s.sliderMaximum);
          break;
        }
        case FinderSetting::kDouble: {
          double* field = &(mEditedFinder->*s.real);
          category->AddChildItem(new PropertyGridItemDouble(caption, *field, QString::fromLatin1(s.format), field));
          break;
        }
      }
    }
    // Only the first category starts open.
    for (int i = 0; i < mGrid->CategoryCount(); ++i) mGrid->Category(i)->SetExpanded(mGrid->Category(i) == settings);
  }
  mGrid->EndUpdate();
}

void CBallTrackerWnd::OnCameraSelChange() {
  if (!mModule) return;
  const int index = mCameraCombo->currentIndex();
  if (index < 0) return;
  mEditedFinder = mModule->FinderForCamera(mCameraCombo->itemData(index).toInt(), false);
  if (mEditedFinder) BuildSettingsGrid();
}

int CBallTrackerWnd::OnGridNotify(int code, PropertyGridItem* item) {
  // Only a changed value on the template goes further; a camera's own edit stops here.
  if (code != kPropertyGridValueChanged || !mModule || !item || !mEditedFinder ||
      mEditedFinder->mTag != cModuleBallTracker::kTemplateTag)
    return 0;
  const QByteArray caption = item->Caption().toLatin1();
  for (const std::unique_ptr<BallFinder>& finder : mModule->mFinders)
    if (finder->mTag != cModuleBallTracker::kTemplateTag) CopyTemplateSetting(*mEditedFinder, *finder, caption.constData());
  return 0;
}

void CBallTrackerWnd::OnRawTrackingClicked() {
  if (!mModule) return;
  const bool on = !mRawTrackingCheck->isChecked();
  mRawTrackingCheck->setChecked(on);
  if (on) RefreshCameraList();
  // The mode is stored before the run restarts, and switching off restarts it just as switching on
  // does.
  mModule->mRawTracking = on;
  mModule->StartTracking(10);
}

void CBallTrackerWnd::ShowResults() {
  if (!mGrid) return;
  mOutputLabel->setText(QString::asprintf(" Tracker Results (Process Time: %3.2f ms)", AverageProcessingTime));
  if (BallTrackerResultCount == 0) {
    // Written once, when the run of empty frame groups gets long enough.
    if (mIdleCount <= kIdleFramesBeforeNone && ++mIdleCount > kIdleFramesBeforeNone) {
      mResultsList->clear();
      new QTreeWidgetItem(mResultsList, {QStringLiteral("None.")});
    }
    return;
  }
  mIdleCount = 0;
  mResultsList->clear();
  for (int i = 0; i < BallTrackerResultCount; ++i) {
    const BallTrackerResult& r = BallTrackerResults[i];
    // Constructing an item with the list as parent adds it and hands over ownership, and clear()
    // deletes it. The serial is padded to three places, so 21 shows as " 21".
    new QTreeWidgetItem(mResultsList, {QString::asprintf("%3.0f", r.serial),
                                       QString::asprintf("X:%3.2lf  Y:%3.2lf  R:%3.2lf  RMS:%3.2lf", r.x, r.y,
                                                         r.radius, r.rms)});
  }
}
