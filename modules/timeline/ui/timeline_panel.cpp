// The timeline panel's construction: its form, the hidden gap-fill dialog, the graph
// views it adds, the connections, and the expand and collapse of the graph area with
// the pane-size requests that go with it.
#include "modules/timeline/ui/timeline_panel.h"

#include "app/shell/qt_host.h"
#include "files/c3d_reader.h"
#include "modules/timeline/graph/gl_graph.h"
#include "modules/timeline/ui/graph_view_widget.h"
#include "modules/timeline/ui/pane_messages.h"
#include "modules/timeline/ui/range_widget.h"
#include "modules/timeline/ui/timeline_widget.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <cstdlib>

namespace {

// QCoreApplication::translate looks the text up under a context name. The panel's strings and the
// gap-fill dialog's strings sit in two contexts, so the same word can be translated differently in
// each. Without a matching translation Qt gives back the source text.
QString Tr(const char* text) { return QCoreApplication::translate("cQTTimelineToolsGui", text); }
QString GapTr(const char* text) { return QCoreApplication::translate("gapFillDialog", text); }

// One table serves every panel in the process. It holds zeros until the first panel is
// constructed, and each further panel fills it with new colours. FillCurve copies an entry into
// the curve, so curves that already exist keep the colour they were given.
std::array<std::array<float, 4>, cQTTimelineToolsGui::kColourCount> gColours{};

// The panel's style; the caption border is a picture of the tool panels' bundle.
constexpr const char* kStyleSheet =
    "QWidget { border-image: none; color: rgb(255, 255, 255); }\n"
    "QFrame { border: 0px solid rgb(255, 0, 0); }\n"
    "QComboBox { background-color: rgba(0, 0, 0, 0); }\n"
    "QFrame#borderFrame { border-image: url(:/newPrefix/resources/CaptionBorder.png) 29 6 5 6; "
    "border-width: 29px 6px 5px 6px; padding: -29px -5px 0px -5px; background-color: rgb(60, 60, 60); }\n"
    "QLineEdit#caption { border-image: none; color: rgb(255, 255, 255); background-color: rgba(0, 0, 0, 0); }\n"
    "QFrame#editToolbarFrame { border-image: none; border-width: 0px; }\n"
    "QFrame.QLabel { border-image: none; border: 0px; color: rgb(255,255,255); border-width: 0px; }\n"
    "QLineEdit { background-color: rgb(60, 60, 60); border: 0px; }\n";

QFont FieldFont(bool kerning) {
  QFont font("Calibri", 12);
  font.setWeight(QFont::Bold);  // weight 75
  font.setKerning(kerning);
  return font;
}

// The text and the tip both go through Tr, and a null tip leaves the button without a tool tip, as
// for stopButton. The maximum of 40 by 24 is an upper bound, so the row's layout may still make a
// button narrower. A checkable button keeps its pressed state after a click, which playing,
// looping and the graph toggle rely on.
QPushButton* ToolButton(QWidget* parent, const char* name, const char* text, const char* tip, bool checkable) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setMaximumSize(40, 24);
  button->setFlat(true);
  button->setCheckable(checkable);
  button->setText(Tr(text));
  if (tip) button->setToolTip(Tr(tip));
  return button;
}

// Most of these labels stay empty and serve as spacers in their row. label_5 is given its text by
// the caller.
QLabel* EmptyLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

// The reference stays good for the life of the program, but the colours are zeros until a panel
// has been constructed.
const std::array<std::array<float, 4>, cQTTimelineToolsGui::kColourCount>& cQTTimelineToolsGui::ColourTable() {
  return gColours;
}

// The order of the steps matters. SetupForm creates the widgets that ConnectForm and the later
// lines use without a null check, AddAxisGraphs must come before the first view is applied, and
// the frame count and rate must be set before they are handed to the widgets.
cQTTimelineToolsGui::cQTTimelineToolsGui(QWidget* parent) : QWidget(parent) {
  BuildGapFillDialog();
  // rand() spans 0..RAND_MAX here, not 0..32767: scale by the generator's own range so
  // every component stays within 0..1.
  for (auto& colour : gColours) {
    // Dividing by a double keeps the fraction. With two integers the quotient would be 0 for each
    // value below RAND_MAX, and nearly all curves would come out black.
    for (int c = 0; c < 3; ++c) colour[static_cast<size_t>(c)] = static_cast<float>(std::rand() / double(RAND_MAX));
    colour[3] = 1.0f;
  }
  // A starting range for a panel that has no take or file yet: 200 frames at 120 per second, about
  // 1.67 seconds. LoadC3DFile replaces the count with that of the file.
  mFrameCount = 200;
  mFramesPerSecond = 120;
  // Frames are numbered from 0, so -1 can stand for "nothing shown or selected yet". It also makes
  // the test for frame 0 further down succeed while no frame has been set.
  mLastStartShown = mLastStopShown = mSelectedStart = mSelectedEnd = mCurrentFrame = -1;

  SetupForm();
  ConnectForm();
  mForm.timelineWidget->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(mForm.timelineWidget, &QWidget::customContextMenuRequested, this, &cQTTimelineToolsGui::ShowContextMenu);

  // The order of the entries matters, because the entry to start with is chosen by its index
  // below.
  for (const char* rate : {"1/10x", "1/5x", "1/4x", "1/3x", "1/2x", "1x", "2x", "3x", "4x", "5x", "10x"}) {
    mForm.playbackSpeedCombo->addItem(rate);
  }
  // Counting from 0, index 5 is "1x", normal speed. Qt selects the first item added to an empty
  // combo box, so without this line the box would start at "1/10x".
  mForm.playbackSpeedCombo->setCurrentIndex(5);

  mForm.timelineWidget->SetTotalFrames(mFrameCount);
  // The slider's range signals are connected to onStartFrameChanged and onStopFrameChanged by now.
  // Blocking them keeps the new total from running those slots halfway through the setup; both
  // ends are then set once by the direct calls that follow.
  mForm.rangeWidget->blockSignals(true);
  mForm.rangeWidget->SetTotalFrames(mFrameCount);
  mForm.rangeWidget->blockSignals(false);
  onStopFrameChanged(mFrameCount);
  onStartFrameChanged(0);
  // The panel only shows frame 0: made while the engine is live (a layout showing its pane
  // for the first time, as after Apply Result), it must not pause the live view.
  if (mCurrentFrame != 0) SetCurrentFrame(0, false);

  // The main graph gets the same range and current frame as the bar and the slider, so the views
  // agree before the panel is first painted. AddAxisGraphs repeats this for the X, Y and Z views.
  GLWidget* graph = mForm.graphWidget;
  graph->update();
  graph->SetRangeStartFrame(0);
  graph->SetRangeStopFrame(mFrameCount);
  graph->SetCurrentFrame(mCurrentFrame);
  graph->Graph()->leftMargin = 0;
  graph->Graph()->rightMargin = 0;
  graph->Graph()->showFrameNumbers = false;
  graph->Graph()->handlesShown = true;

  // This must come after mCurrentFrame is settled, since the new views copy it, and before
  // normalViewButtonClicked, since ApplyView shows and hides the three views without testing for
  // null.
  AddAxisGraphs();

  // The menu is a child of the panel and the actions are children of the menu, so Qt deletes them
  // together with the panel. ShowContextMenu uses this pointer without a check.
  mContextMenu = new QMenu(this);
  QAction* trimLeft = mContextMenu->addAction(Tr("Trim &Left"));
  trimLeft->setShortcut(QKeySequence(Tr("Ctrl+L")));
  QAction* trimRight = mContextMenu->addAction(Tr("Trim &Right"));
  trimRight->setShortcut(QKeySequence(Tr("Ctrl+R")));
  connect(trimLeft, &QAction::triggered, this, &cQTTimelineToolsGui::TrimLeftMenuItem);
  connect(trimRight, &QAction::triggered, this, &cQTTimelineToolsGui::TrimRightMenuItem);

  // setChecked does not emit clicked, so the handler is called by hand. The button must be checked
  // first, because the handler ignores its argument and reads the button's state.
  mForm.showGraphButton->setChecked(true);
  showGraphButtonClicked(true);
  ShowGapsOnBar();

  normalViewButtonClicked(false);

  // Until here the mode is kNone, so the showGraphButtonClicked call above was free to show the
  // graph frame. The rectangle is saved before the request so that the pane's present height is
  // asked for; without the save, the request would use the older height in mSavedRect.
  mPanelMode = kEdit;
  SaveWindowRect();
  RequestSavedPaneSize();
  mForm.timelineWidget->setFocus();
}

// Members are destroyed before the QWidget base deletes its child widgets. The curves in mCurves
// therefore go while the graphs still exist, which is why the graphs' lists are emptied here
// first.
cQTTimelineToolsGui::~cQTTimelineToolsGui() {
  // The graphs must not keep pointers to curves that go with the panel.
  for (GLWidget* graph : Graphs()) graph->Graph()->curves.clear();
  // mReader is null when no file has been opened since construction.
  if (mReader) mReader->Close();
}

// The dialog is a child of the panel and its widgets are children of the dialog, so nothing here
// needs deleting by hand. Positions are fixed pixel geometry without a layout, so a longer
// translated text does not move its neighbours.
void cQTTimelineToolsGui::BuildGapFillDialog() {
  mGapFillDialog = new QDialog(this);
  mGapFillDialog->setObjectName("gapFillDialog");
  mGapFillDialog->resize(227, 149);
  mGapFillDialog->setWindowTitle(GapTr("Dialog"));
  // Sets the object name and the fixed rectangle in one call. The coordinates are relative to the
  // dialog.
  auto place = [&](QWidget* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(name);
    w->setGeometry(x, y, width, height);
  };
  mGapFill.allTracksRadioButton = new QRadioButton(GapTr("All Tracks"), mGapFillDialog);
  place(mGapFill.allTracksRadioButton, "allTracksRadioButton", 20, 10, 82, 17);
  mGapFill.visibleTracksButton = new QRadioButton(GapTr("Visible Tracks"), mGapFillDialog);
  place(mGapFill.visibleTracksButton, "visibleTracksButton", 110, 10, 82, 17);
  // Radio buttons with the same parent exclude each other, so checking this one leaves "All
  // Tracks" unchecked.
  mGapFill.visibleTracksButton->setChecked(true);
  mGapFill.spinBox = new QSpinBox(mGapFillDialog);
  place(mGapFill.spinBox, "spinBox", 140, 40, 51, 22);
  mGapFill.spinBox->setValue(10);
  mGapFill.label = new QLabel(GapTr("Max Gap Size (Frames)"), mGapFillDialog);
  place(mGapFill.label, "label", 20, 40, 111, 16);
  mGapFill.label_2 = new QLabel(GapTr("Interpolation"), mGapFillDialog);
  place(mGapFill.label_2, "label_2", 22, 70, 61, 16);
  mGapFill.comboBox = new QComboBox(mGapFillDialog);
  place(mGapFill.comboBox, "comboBox", 110, 70, 81, 22);
  mGapFill.pushButton = new QPushButton(GapTr("Apply"), mGapFillDialog);
  place(mGapFill.pushButton, "pushButton", 40, 110, 61, 23);
  mGapFill.pushButton_2 = new QPushButton(GapTr("Undo"), mGapFillDialog);
  place(mGapFill.pushButton_2, "pushButton_2", 110, 110, 61, 23);
  mGapFillDialog->hide();
}

// Builds the form from top to bottom: toolbar, timeline bar, graph frame, range slider, transport
// row. The order of the calls that add to verticalLayout is the order on screen. It sets up
// widgets and form texts but connects nothing and sets no frame range; the constructor does that
// afterwards.
void cQTTimelineToolsGui::SetupForm() {
  setObjectName("cQTTimelineToolsGui");
  resize(1001, 109);
  setWindowTitle(Tr("Form"));
  // Set on the panel, the style also reaches its children. Rules such as QFrame#borderFrame and
  // QFrame#editToolbarFrame match by object name, so renaming one of those frames would drop its
  // look without any error.
  setStyleSheet(kStyleSheet);

  cTimelineToolsForm& f = mForm;
  f.gridLayout = new QGridLayout(this);
  f.gridLayout->setObjectName("gridLayout");
  f.gridLayout->setSpacing(0);
  f.gridLayout->setContentsMargins(0, 0, 0, 0);
  f.borderFrame = new QFrame(this);
  f.borderFrame->setObjectName("borderFrame");
  f.borderFrame->setFrameShape(QFrame::NoFrame);
  f.borderFrame->setFrameShadow(QFrame::Plain);
  f.borderFrame->setLineWidth(0);
  f.gridLayout->addWidget(f.borderFrame, 1, 0);

  QWidget* border = f.borderFrame;
  f.verticalLayout = new QVBoxLayout(border);
  f.verticalLayout->setObjectName("verticalLayout");
  f.verticalLayout->setSpacing(0);
  f.verticalLayout->setContentsMargins(0, 0, 0, 5);

  f.editToolbarFrame = new QFrame(border);
  f.editToolbarFrame->setObjectName("editToolbarFrame");
  f.editToolbarFrame->setMinimumSize(0, 28);
  // 16777215 is Qt's largest widget size, so the toolbar's width is unlimited while its height
  // stays between 28 and 50.
  f.editToolbarFrame->setMaximumSize(16777215, 50);
  f.editToolbarFrame->setFrameShape(QFrame::NoFrame);
  f.editToolbarFrame->setFrameShadow(QFrame::Raised);
  f.editToolbarFrame->setLineWidth(0);
  f.horizontalLayout_9 = new QHBoxLayout(f.editToolbarFrame);
  f.horizontalLayout_9->setObjectName("horizontalLayout_9");
  f.horizontalLayout_9->setSpacing(2);
  f.horizontalLayout_9->setContentsMargins(6, 0, 0, 0);
  f.label_5 = EmptyLabel(f.editToolbarFrame, "label_5");
  f.label_5->setText(Tr("Timeline"));
  f.label_4 = EmptyLabel(f.editToolbarFrame, "label_4");
  f.viewCombo = new QComboBox(f.editToolbarFrame);
  f.viewCombo->setObjectName("viewCombo");
  f.viewCombo->setFixedWidth(60);
  f.viewCombo->setEditable(false);
  f.viewCombo->setFrame(false);
  f.viewCombo->setAutoFillBackground(false);
  for (const char* item : {"Tracks", "Combined", "Channel", "Velocity", "Report"}) f.viewCombo->addItem(Tr(item));
  f.spacerLabel = EmptyLabel(f.editToolbarFrame, "spacerLabel");
  f.spacerLabel->setFixedWidth(5);
  // The element type is spelled out because labels and combo boxes are different pointer types,
  // from which a plain braced list could not deduce a common one.
  for (QWidget* w : std::initializer_list<QWidget*>{f.label_5, f.label_4, f.viewCombo, f.spacerLabel}) {
    f.horizontalLayout_9->addWidget(w);
  }
  f.verticalLayout->addWidget(f.editToolbarFrame);

  f.timelineWidget = new TimelineWidget(border);
  f.timelineWidget->setObjectName("timelineWidget");
  f.timelineWidget->setMinimumHeight(18);
  // The bar and the slider stay thin; the graphs take the height.
  f.timelineWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  f.verticalLayout->addWidget(f.timelineWidget);

  // The frame holds the main graph here and the X, Y and Z views later, stacked in one layout.
  // Hiding the frame therefore hides the whole graph area in one step, which the collapse relies
  // on.
  f.graphFrame = new QFrame(border);
  f.graphFrame->setObjectName("graphFrame");
  f.graphFrame->setLineWidth(0);
  f.graphFrameLayout = new QVBoxLayout(f.graphFrame);
  f.graphFrameLayout->setObjectName("graphFrameLayout");
  f.graphFrameLayout->setContentsMargins(0, 0, 0, 0);
  f.graphWidget = new GLWidget(f.graphFrame);
  f.graphWidget->setObjectName("graphWidget");
  f.graphWidget->setMinimumSize(0, 0);
  f.verticalLayout_9 = new QVBoxLayout(f.graphWidget);
  f.verticalLayout_9->setObjectName("verticalLayout_9");
  f.graphFrameLayout->addWidget(f.graphWidget);
  f.verticalLayout->addWidget(f.graphFrame);

  f.rangeWidget = new RangeWidget(border);
  f.rangeWidget->setObjectName("rangeWidget");
  f.rangeWidget->setMinimumSize(16, 10);
  f.rangeWidget->setMaximumHeight(16);
  f.rangeWidget->setToolTip(Tr("Select Frame Range"));
  f.verticalLayout->addWidget(f.rangeWidget);

  // Created without a parent on purpose: addLayout below hands it to verticalLayout. The widgets
  // of the row are already children of the border frame.
  f.horizontalLayout = new QHBoxLayout();
  f.horizontalLayout->setObjectName("horizontalLayout");
  f.horizontalLayout->setSpacing(4);
  f.horizontalLayout->setSizeConstraint(QLayout::SetNoConstraint);
  // Keeps the top margin that the layout reports by default and fixes just the other three sides.
  const QMargins defaults = f.horizontalLayout->contentsMargins();
  f.horizontalLayout->setContentsMargins(4, defaults.top(), 4, 0);

  // Makes the number fields of the transport row with one size, font and alignment. Values set
  // here can be overridden by the caller, as timecodeEdit does with its maximum width, 100 in
  // place of 60, and with its tool tip.
  auto field = [&](const char* name, const char* tip, bool framed, bool kerning) {
    auto* edit = new QLineEdit(border);
    edit->setObjectName(name);
    edit->setMaximumSize(60, 20);
    edit->setFont(FieldFont(kerning));
    edit->setFrame(framed);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setToolTip(Tr(tip));
    return edit;
  };
  f.startFrameEdit = field("startFrameEdit", "Range Start Frame", false, true);
  f.label_2 = EmptyLabel(border, "label_2");
  f.label_2->setMaximumHeight(20);
  f.rewindToBeginningButton = ToolButton(border, "rewindToBeginningButton", "|<<", "Rewind to First Frame", false);
  f.stepBackwardButton = ToolButton(border, "stepBackwardButton", "< |", "Step Backward", false);
  f.playBackwardButton = ToolButton(border, "playBackwardButton", "<", "Play Backward", true);
  f.stopButton = ToolButton(border, "stopButton", "[  ]", nullptr, false);
  f.currentFrameEdit = field("currentFrameEdit", "Current Frame", true, true);
  f.currentFrameEdit->setMinimumHeight(20);
  f.currentFrameEdit->setLayoutDirection(Qt::LeftToRight);
  // Form text and not a frame of the panel; mCurrentFrame is still -1 at this point. The same goes
  // for the time code text below.
  f.currentFrameEdit->setText("342");
  f.timecodeEdit = field("timecodeEdit", "", true, true);
  f.timecodeEdit->setMinimumHeight(20);
  f.timecodeEdit->setMaximumSize(100, 20);
  // The time code is for display, so it cannot be typed over; the frame is edited in
  // currentFrameEdit.
  f.timecodeEdit->setReadOnly(true);
  f.timecodeEdit->setText("18 : 21 : 13");
  f.timecodeEdit->setToolTip(Tr("<html><head/><body><p><span style=\" font-weight:600;\">Current Frame "
                                "Time</span></p><p>Current frame in timecode format <span style=\" font-size:8pt; "
                                "font-style:italic;\">(MM:SS:FF)</span></p></body></html>"));
  f.playButton = ToolButton(border, "playButton", ">", "Play Forward", true);
  f.stepForwardButton = ToolButton(border, "stepForwardButton", "| >", "Step Forward", false);
  f.forwardToEndButton = ToolButton(border, "forwardToEndButton", ">>|", "Forward to Last Frame", false);
  f.label_3 = EmptyLabel(border, "label_3");
  f.label_3->setMaximumHeight(20);
  f.pushButton_9 = ToolButton(border, "pushButton_9", "loop", "Repeat Playback", true);
  f.pushButton_9->setChecked(false);
  f.playbackSpeedCombo = new QComboBox(border);
  f.playbackSpeedCombo->setObjectName("playbackSpeedCombo");
  f.playbackSpeedCombo->setFixedWidth(60);
  f.playbackSpeedCombo->setMaximumHeight(20);
  f.playbackSpeedCombo->setFrame(false);
  f.playbackSpeedCombo->setToolTip(Tr("Set Playback Rate"));
  f.label = EmptyLabel(border, "label");
  f.label->setMinimumWidth(20);
  f.label->setMaximumHeight(20);
  // The caret is replaced by "VVV" or "^^^" as soon as showGraphButtonClicked runs, which the
  // constructor brings about.
  f.showGraphButton = ToolButton(border, "showGraphButton", "^", nullptr, true);
  f.stopFrameEdit = field("stopFrameEdit", "Range Stop Frame", false, true);

  for (QWidget* w : std::initializer_list<QWidget*>{
           f.startFrameEdit, f.label_2, f.rewindToBeginningButton, f.stepBackwardButton, f.playBackwardButton,
           f.stopButton, f.currentFrameEdit, f.timecodeEdit, f.playButton, f.stepForwardButton, f.forwardToEndButton,
           f.label_3, f.pushButton_9, f.playbackSpeedCombo, f.label, f.showGraphButton, f.stopFrameEdit}) {
    f.horizontalLayout->addWidget(w);
  }
  f.verticalLayout->addLayout(f.horizontalLayout);

  // The Tab key visits the fields in this order, which differs from the screen where viewCombo
  // comes right after the start field. The labels take no part.
  QWidget* order[] = {f.startFrameEdit,    f.viewCombo,      f.rewindToBeginningButton, f.stepBackwardButton,
                      f.playBackwardButton, f.stopButton,    f.currentFrameEdit,        f.timecodeEdit,
                      f.playButton,        f.stepForwardButton, f.forwardToEndButton,  f.pushButton_9,
                      f.playbackSpeedCombo, f.showGraphButton, f.stopFrameEdit};
  // setTabOrder links two widgets at a time, so the pairs must be given in chain order. The 15
  // entries make 14 calls, and testing i + 1 keeps the last one from reading past the array.
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  // The combo box is still empty, so nothing can be selected; the constructor adds the rates and
  // picks one.
  f.playbackSpeedCombo->setCurrentIndex(-1);
}

// The bar, the range slider and the main graph report range changes to the same two slots, so a
// drag in any of them is handled in one place. Call this once, after SetupForm: a second call
// would connect everything again, and each signal would run its slot twice.
void cQTTimelineToolsGui::ConnectForm() {
  cTimelineToolsForm& f = mForm;
  connect(f.timelineWidget, &TimelineWidget::currentFrameChanged, this, &cQTTimelineToolsGui::onFrameChanged);
  connect(f.timelineWidget, &TimelineWidget::startFrameChanged, this, &cQTTimelineToolsGui::onStartFrameChanged);
  connect(f.timelineWidget, &TimelineWidget::stopFrameChanged, this, &cQTTimelineToolsGui::onStopFrameChanged);
  connect(f.rangeWidget, &RangeWidget::startFrameChanged, this, &cQTTimelineToolsGui::onStartFrameChanged);
  connect(f.rangeWidget, &RangeWidget::stopFrameChanged, this, &cQTTimelineToolsGui::onStopFrameChanged);
  connect(f.graphWidget, &GLWidget::selectedRangeChanged, this, &cQTTimelineToolsGui::SelectedRangeChanged);
  connect(f.graphWidget, &GLWidget::currentFrameChanged, this, &cQTTimelineToolsGui::onFrameChanged);
  connect(f.graphWidget, &GLWidget::startFrameChanged, this, &cQTTimelineToolsGui::onStartFrameChanged);
  connect(f.graphWidget, &GLWidget::stopFrameChanged, this, &cQTTimelineToolsGui::onStopFrameChanged);
  // The buttons use clicked, which Qt emits for user clicks but not for setChecked. Code can
  // therefore set the state of a checkable button without setting off its command.
  connect(f.playButton, &QPushButton::clicked, this, &cQTTimelineToolsGui::playButtonClicked);
  connect(f.playBackwardButton, &QPushButton::clicked, this, &cQTTimelineToolsGui::playBackwardButtonClicked);
  connect(f.stopButton, &QPushButton::clicked, this, &cQTTimelineToolsGui::stopButtonClicked);
  connect(f.stepBackwardButton, &QPushButton::clicked, this, &cQTTimelineToolsGui::stepBackwardButtonClicked);
  connect(f.stepForwardButton, &QPushButton::clicked, this, &cQTTimelineToolsGui::stepForwardButtonClicked);
  connect(f.rewindToBeginningButton, &QPushButton::clicked, this,
          &cQTTimelineToolsGui::rewindToBeginningButtonClicked);
  connect(f.forwardToEndButton, &QPushButton::clicked, this, &cQTTimelineToolsGui::forwardToEndButtonClicked);
  // Qt has already flipped the checked state when clicked arrives, so the handler sees the new
  // state.
  connect(f.showGraphButton, &QPushButton::clicked, this, &cQTTimelineToolsGui::showGraphButtonClicked);
}

// Adds the X, Y and Z views below the main graph in the same layout. They start hidden, and
// ApplyView decides which of them appear.
void cQTTimelineToolsGui::AddAxisGraphs() {
  // Pointers to the members, so that the loop can store each new view in its own member.
  GLWidget** views[] = {&mXGraphWidget, &mYGraphWidget, &mZGraphWidget};
  const char* names[] = {"XGraphWidget", "YGraphWidget", "ZGraphWidget"};
  const char* marks[] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i) {
    auto* view = new GLWidget(mForm.graphFrame);
    view->setObjectName(names[i]);
    mForm.graphFrameLayout->addWidget(view);
    view->SetRangeStartFrame(0);
    view->SetRangeStopFrame(mFrameCount);
    view->SetCurrentFrame(mCurrentFrame);
    glGraph* graph = view->Graph();
    graph->leftMargin = 0;
    graph->rightMargin = 0;
    graph->showFrameNumbers = false;
    // The same grey as the style sheet's rgb(60, 60, 60), turned into the graph's 0..1 range: 60 /
    // 255 is about 0.235.
    const float grey = 60 / 255.0f;
    graph->fillColour[0] = graph->fillColour[1] = graph->fillColour[2] = grey;
    graph->fillColour[3] = 1.0f;
    // The buffer size bounds the copy, so a longer mark would be cut and still be terminated.
    std::snprintf(graph->watermark, sizeof graph->watermark, "%s", marks[i]);
    // The Z view is the lowest of the three, so it carries the handles when they are stacked.
    // ApplyView switches those of the X view on for the gap view and off for the channel view.
    if (i == 2) graph->handlesShown = true;
    view->hide();
    // The axis views report their selection to the panel, but their frame and range signals are
    // not connected here as those of the main graph are.
    connect(view, &GLWidget::selectedRangeChanged, this, &cQTTimelineToolsGui::SelectedRangeChanged);
    *views[i] = view;
  }
}

// The order is main, X, Y, Z. treeItemSelectionChanged relies on it, pairing each view with the
// list of the same index in mSelections. Views not yet built are left out, so callers need no null
// check.
std::vector<GLWidget*> cQTTimelineToolsGui::Graphs() const {
  // The X, Y and Z views come late in construction; until then only the main graph.
  std::vector<GLWidget*> graphs;
  for (GLWidget* g : {mForm.graphWidget, mXGraphWidget, mYGraphWidget, mZGraphWidget}) {
    if (g) graphs.push_back(g);
  }
  return graphs;
}

// Finds the widget whose size stands for the pane. The walk starts at the parent and stops at the
// nearest QWinWidget.
QWidget* cQTTimelineToolsGui::TopLevelWidget() const {
  // The host widget of the pane; a panel shown on its own is its own top level.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (qobject_cast<QWinWidget*>(w)) return w;
  }
  // For a panel without a parent, window() returns the panel itself, so the result is not null.
  return window();
}

// Remembers the size to return to when the graph area is expanded. The pane requests take the
// height from it and read the width afresh, so a change of width in the meantime is kept.
void cQTTimelineToolsGui::SaveWindowRect() { mSavedRect = TopLevelWidget()->geometry(); }

// The panel does not resize itself; it sends the wanted size under its module id.
void cQTTimelineToolsGui::RequestPaneSize(int width, int height) {
  ModulePaneMessages::RequestPaneSize(kModuleId, width, height);
}

// Keeps the present width and picks the height from the graph button. With a pane 1000 wide and a
// saved height of 400 this asks for 1000 by 400 when the button is checked and for 1000 by 90 when
// it is not.
void cQTTimelineToolsGui::RequestSavedPaneSize() {
  const QRect now = TopLevelWidget()->geometry();
  RequestPaneSize(now.width(), mForm.showGraphButton->isChecked() ? mSavedRect.height() : kCollapsedHeight);
}

// The argument is ignored in favour of the button's state, so the constructor can call this too.
// Collapsing a pane of 1000 by 300 saves the 300 and asks for 1000 by 90; expanding it again asks
// for 1000 by 300.
void cQTTimelineToolsGui::showGraphButtonClicked(bool) {
  if (mForm.showGraphButton->isChecked()) {
    // In capture mode the frame's visibility is left alone, and just the button text and the pane
    // size change.
    if (mPanelMode != kCapture) mForm.graphFrame->show();
    mForm.showGraphButton->setText("VVV");
    // Until SaveWindowRect has run, mSavedRect holds its initial corners (0, 0) and (-1, 399).
    // QRect counts both edges, so its height is 399 - 0 + 1 = 400.
    RequestPaneSize(TopLevelWidget()->geometry().width(), mSavedRect.height());
  } else {
    if (mPanelMode != kCapture) mForm.graphFrame->hide();
    mForm.showGraphButton->setText("^^^");
    // Must come before the request: once the pane has shrunk, its geometry would no longer give
    // the height to go back to.
    SaveWindowRect();
    RequestPaneSize(TopLevelWidget()->geometry().width(), kCollapsedHeight);
    // Tells the surrounding layout that the size hint has changed now that the frame is hidden.
    updateGeometry();
    update();
  }
}

// With the graph expanded, the rectangle just saved is requested again, so the pane keeps its
// height. What the mode changes in this code is that showGraphButtonClicked stops touching the
// graph frame.
void cQTTimelineToolsGui::captureButtonClicked(bool) {
  mPanelMode = kCapture;
  SaveWindowRect();
  RequestSavedPaneSize();
}

void cQTTimelineToolsGui::editButtonClicked(bool) {
  mPanelMode = kEdit;
  SaveWindowRect();
  RequestSavedPaneSize();
}

// The point arrives in the bar's coordinates, while exec expects screen coordinates. exec waits
// until the menu closes; its result is not needed, because the actions are connected to their
// slots.
void cQTTimelineToolsGui::ShowContextMenu(const QPoint& point) {
  mContextMenu->exec(mForm.timelineWidget->mapToGlobal(point));
}
