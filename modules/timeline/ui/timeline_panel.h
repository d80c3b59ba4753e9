#pragma once

#include "modules/timeline/bar/timeline_bar.h"
#include "modules/timeline/graph/gl_curve.h"
#include "modules/timeline/ui/marker_tracks.h"

#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GLWidget;
class QColor;
class QComboBox;
class QDialog;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidgetItem;
class QVBoxLayout;
class RangeWidget;
class TimelineWidget;
class cC3DReader;
class cAppCore;
class cTimeline;

// The widgets of the timeline panel's form, by their object names.
struct cTimelineToolsForm {
  QGridLayout* gridLayout = nullptr;
  QFrame* borderFrame = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  QFrame* editToolbarFrame = nullptr;
  QHBoxLayout* horizontalLayout_9 = nullptr;
  QLabel* label_5 = nullptr;
  QLabel* label_4 = nullptr;
  QComboBox* viewCombo = nullptr;
  QLabel* spacerLabel = nullptr;
  TimelineWidget* timelineWidget = nullptr;
  QFrame* graphFrame = nullptr;
  QVBoxLayout* graphFrameLayout = nullptr;
  GLWidget* graphWidget = nullptr;
  QVBoxLayout* verticalLayout_9 = nullptr;
  RangeWidget* rangeWidget = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLineEdit* startFrameEdit = nullptr;
  QLabel* label_2 = nullptr;
  QPushButton* rewindToBeginningButton = nullptr;
  QPushButton* stepBackwardButton = nullptr;
  QPushButton* playBackwardButton = nullptr;
  QPushButton* stopButton = nullptr;
  QLineEdit* currentFrameEdit = nullptr;
  QLineEdit* timecodeEdit = nullptr;
  QPushButton* playButton = nullptr;
  QPushButton* stepForwardButton = nullptr;
  QPushButton* forwardToEndButton = nullptr;
  QLabel* label_3 = nullptr;
  QPushButton* pushButton_9 = nullptr;
  QComboBox* playbackSpeedCombo = nullptr;
  QLabel* label = nullptr;
  QPushButton* showGraphButton = nullptr;
  QLineEdit* stopFrameEdit = nullptr;
};

// The gap-fill dialog's widgets; the panel builds it hidden and never opens it.
struct cGapFillForm {
  QRadioButton* allTracksRadioButton = nullptr;
  QRadioButton* visibleTracksButton = nullptr;
  QSpinBox* spinBox = nullptr;
  QLabel* label = nullptr;
  QLabel* label_2 = nullptr;
  QComboBox* comboBox = nullptr;
  QPushButton* pushButton = nullptr;
  QPushButton* pushButton_2 = nullptr;
};

// The timeline and graph panel inside the Timeline module's pane. It mirrors the engine's
// take (a frame range over a timeline bar and a range slider, the current frame and its
// time code, the graph views) and drives it: transport buttons, keys, wheel and the
// bar's trims. Every change of the engine's timeline goes through the engine core's own
// commands, so cameras stop and start and listeners hear of it. It also reads C3D files
// into marker curves and shows their gaps and spikes.
//
// Frames are numbered from 0; the frame count is the take's last frame number. The
// engine is reached through the module facade (the take) and the engine core (commands);
// without an engine core the transport does nothing. User-interface thread only.
class cQTTimelineToolsGui : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kModuleId = 14;
  static constexpr int kColourCount = 200;
  static constexpr int kCollapsedHeight = 90;
  static constexpr int kFirstExpandedHeight = 400;   // asked for by the first engine update
  static constexpr int kPathSize = 260;
  enum PanelMode { kNone = -1, kCapture = 0, kEdit = 1 };
  enum View { kNormalView = 0, kGapView = 1, kChannelView = 2, kVelocityView = 3, kPOGView = 5 };

  explicit cQTTimelineToolsGui(QWidget* parent = nullptr);
  ~cQTTimelineToolsGui() override;

  // The module's two calls: follow the engine's position (every frame step and tick) and
  // re-read the take (its frame count and rate) after it changed.
  void SyncWithEngine();
  void ReadTake();

  // Its file and colour dialogs are scripted questions "OpenFile" ("C3D Files") and
  // "ChooseColor" ("Select Color", the colour as "red; green; blue").
  // Loads a C3D file as the open command does; false with the reader's text when the
  // file is refused (the panel then holds no markers).
  bool OpenC3DFile(const QString& path, QString* error = nullptr);

  static std::string FormatTime(int frame, int framesPerSecond) {
    return MarkerTracks::FormatTime(frame, framesPerSecond);
  }
  // The shared marker colour table (red, green, blue, alpha per entry).
  static const std::array<std::array<float, 4>, kColourCount>& ColourTable();

  // What the tests and the module read.
  const cTimelineToolsForm& Form() const { return mForm; }
  QDialog* GapFillDialog() const { return mGapFillDialog; }
  const cGapFillForm& GapFillForm() const { return mGapFill; }
  GLWidget* XGraphWidget() const { return mXGraphWidget; }
  GLWidget* YGraphWidget() const { return mYGraphWidget; }
  GLWidget* ZGraphWidget() const { return mZGraphWidget; }
  QMenu* ContextMenu() const { return mContextMenu; }
  int PanelMode() const { return mPanelMode; }
  int CurrentView() const { return mView; }
  int FrameCount() const { return mFrameCount; }
  int FramesPerSecond() const { return mFramesPerSecond; }
  int CurrentFrame() const { return mCurrentFrame; }
  int SelectedStart() const { return mSelectedStart; }
  int SelectedEnd() const { return mSelectedEnd; }
  const std::vector<TimelineGap>& Gaps() const { return mGaps; }
  const std::vector<MarkerTracks::Spike>& Spikes() const { return mSpikes; }
  const std::vector<TimelineMark>& SpikeMarks() const { return mSpikeMarks; }
  const std::vector<glCurve*>& PositionCurves() const { return mPositionCurves; }
  glCurve* CurveOf(int axis, int marker) const;   // axis 0..2 for X, Y, Z; 3 velocity
  const std::vector<glCurve*>& VelocityCurves() const { return mVelocityCurves; }
  std::vector<glCurve*>& SelectionList(int graph) { return mSelections[static_cast<size_t>(graph)]; }
  bool NextGapCursorSet() const { return mCursorSet; }
  const TimelineGap& NextGapCursor() const { return mNextGap; }
  void SetCurrentFrame(int frame, bool updateEngine);
  void FitAll();
  void FitValues();
  void NextGap();

 private slots:
  void onFrameChanged(int value);
  void onStartFrameChanged(int value);
  void onStopFrameChanged(int value);
  void ShowContextMenu(const QPoint& point);
  void trimLeft() {}
  void SelectedRangeChanged(int start, int stop);
  void captureButtonClicked(bool);
  void captureButtonPressed() {}
  void editButtonClicked(bool);
  void editButtonPressed() {}
  void showObjectsButtonClicked(bool) {}
  void showEditorButtonClicked(bool) {}
  void treeItemSelectionChanged();
  void treeItemClicked(QTreeWidgetItem*, int);
  void gapViewButtonClicked(bool);
  void normalViewButtonClicked(bool);
  void channelViewButtonClicked(bool);
  void selectGapsButtonClicked(bool);
  void selectSpikesButtonClicked(bool);
  void velocityViewButtonClicked(bool);
  void POGViewButtonClicked(bool);
  void openFileButtonClicked(bool);
  void drawTracksButtonClicked(bool) {}
  void printButtonClicked(bool) {}
  void selectColorButtonClicked(bool);
  void comboFilterChanged(int) {}
  void fillGapsButtonClicked(bool) {}
  void smoothTracksButtonClicked(bool) {}
  void playButtonClicked(bool);
  void playBackwardButtonClicked(bool);
  void stopButtonClicked(bool);
  void stepBackwardButtonClicked(bool);
  void stepForwardButtonClicked(bool);
  void rewindToBeginningButtonClicked(bool);
  void forwardToEndButtonClicked(bool);
  void recordButtonClicked(bool);
  void TrimLeftMenuItem();
  void TrimRightMenuItem();
  void showGraphButtonClicked(bool);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override { QWidget::showEvent(event); }

 private:
  void SetupForm();
  void BuildGapFillDialog();
  void ConnectForm();
  void AddAxisGraphs();
  std::vector<GLWidget*> Graphs() const;   // those built so far, main graph first
  QWidget* TopLevelWidget() const;
  void SaveWindowRect();
  void RequestPaneSize(int width, int height);
  void RequestSavedPaneSize();
  static cTimeline* EngineTimeline();
  // An engine command with a tick at once; nothing without an engine core or a take.
  void RunTransport(const std::function<void(cAppCore&, cTimeline&)>& command);
  void MoveToEnd(double fraction);   // rewind (0) or forward to the end (1)
  void Trim(bool before);
  void SeekKeepingMode(double fraction);
  bool LoadC3DFile();
  void DropFile();
  void FindGaps();
  void BuildVelocityCurves(bool collectSpikes);
  void ClearCurveHover();
  void ShowGapsOnBar();
  void ApplyView(int view);

  cTimelineToolsForm mForm;
  QDialog* mGapFillDialog = nullptr;
  cGapFillForm mGapFill;
  GLWidget* mXGraphWidget = nullptr;
  GLWidget* mYGraphWidget = nullptr;
  GLWidget* mZGraphWidget = nullptr;
  QMenu* mContextMenu = nullptr;

  // Marker curves of the last C3D file that had frames.
  std::unique_ptr<cC3DReader> mReader;
  std::string mPath;   // the file's name (Latin-1)
  std::string mLoadError;   // why the last file was refused
  std::vector<std::unique_ptr<glCurve>> mCurves;   // owns every curve below
  std::vector<glCurve*> mPositionCurves;
  std::array<std::map<int, glCurve*>, 3> mAxisCurves;
  std::vector<glCurve*> mVelocityCurves;
  std::map<int, glCurve*> mVelocityMap;
  std::vector<TimelineGap> mGaps;
  std::vector<MarkerTracks::Spike> mSpikes;
  std::vector<TimelineMark> mSpikeMarks;   // the spikes' frames, for the bar
  TimelineGap mNextGap{0, 0, -1};
  bool mCursorSet = false;
  std::array<std::vector<glCurve*>, 4> mSelections;

  int mPanelMode = kNone;
  int mView = kNormalView;
  int mFrameCount = 200;
  int mFramesPerSecond = 120;
  int mCurrentFrame = -1;
  int mLastStartShown = -1;
  int mLastStopShown = -1;
  int mSelectedStart = -1;
  int mSelectedEnd = -1;
  QRect mSavedRect{QPoint(0, 0), QPoint(-1, 399)};
  bool mFirstUpdate = true;
  bool mSettingFrame = false;
};
