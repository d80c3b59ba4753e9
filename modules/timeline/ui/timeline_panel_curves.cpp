// The timeline panel's marker curves: a C3D file read into X, Y, Z and velocity curves,
// its gaps and spikes shown on the timeline bar, key N's walk from gap to gap, and the
// graph area's views.
#include "files/c3d_reader.h"
#include "modules/timeline/graph/gl_graph.h"
#include "modules/timeline/ui/graph_view_widget.h"
#include "modules/timeline/ui/range_widget.h"
#include "modules/timeline/ui/timeline_panel.h"
#include "modules/timeline/ui/timeline_widget.h"

#include "app/kit/property_grid_values.h"
#include "app/kit/scripted_answers.h"
#include "app/shell/message_box.h"

#include <QFile>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFrame>

#include <cstdio>
#include <cstring>

namespace {

// Used both for new curves and for velocity curves that are filled again. The vectors are taken by
// value and moved in, so a caller can pass a copy of the shared axis or give its own data away. A
// label longer than curve.name is cut to fit.
void FillCurve(glCurve& curve, const cC3DReader& reader, int marker, std::vector<double> x, std::vector<double> y) {
  curve.x = std::move(x);
  curve.y = std::move(y);
  std::snprintf(curve.name, sizeof curve.name, "%s", reader.Label(marker));
  curve.id = marker;
  // The table has 200 colours; later markers reuse them in turn.
  const auto& colour = cQTTimelineToolsGui::ColourTable()[static_cast<size_t>(marker) % cQTTimelineToolsGui::kColourCount];
  // Marker 205 takes entry 205 % 200 = 5. The curve gets a copy of the four components, not a link
  // to the table.
  std::copy(colour.begin(), colour.end(), curve.colour);
}

// std::fopen closes itself with the reader's life.
struct FileCloser {
  // unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose. In
  // LoadC3DFile the handle closes when the function returns, whichever way it ends.
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Gives null for an axis outside 0..3, for an unknown marker and for velocity curves that have not
// been built, so callers must test the result. The lookup uses find because [] would insert an
// empty entry. The pointer is good until DropFile runs.
glCurve* cQTTimelineToolsGui::CurveOf(int axis, int marker) const {
  const std::map<int, glCurve*>* map = axis >= 0 && axis < 3 ? &mAxisCurves[static_cast<size_t>(axis)]
                                       : axis == 3           ? &mVelocityMap
                                                             : nullptr;
  if (!map) return nullptr;
  auto it = map->find(marker);
  return it == map->end() ? nullptr : it->second;
}

void cQTTimelineToolsGui::openFileButtonClicked(bool) {
  const auto path = ScriptedAnswers::Choose("OpenFile", "C3D Files", QString(), [this]() -> std::optional<QString> {
    QFileDialog dialog(this);
    // AnyFile also accepts a name that does not exist; the load then refuses it with "Unable to
    // open file".
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setNameFilter(tr("C3D Files (*.c3d);;All Files (*.*)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
  });
  // No answer or an empty path ends the command without a message, and the current file stays
  // loaded.
  if (!path || path->isEmpty()) return;
  const QString chosen = *path;
  QString error;
  if (!OpenC3DFile(chosen, &error)) {
    ShellMessages::Message message;
    message.caption = "Timeline";
    message.text = error;
    message.icon = QMessageBox::Warning;
    ShellMessages::Show(this, message);
  }
}

// The order is the rule here: the graphs, the selections and the lookup lists hold bare pointers,
// so they are emptied before mCurves frees the curves. The gap and spike lists are cleared in
// place, because the bar has been given the addresses of mGaps and mSpikeMarks.
void cQTTimelineToolsGui::DropFile() {
  for (GLWidget* graph : Graphs()) graph->Graph()->curves.clear();
  for (auto& list : mSelections) list.clear();
  mPositionCurves.clear();
  for (auto& map : mAxisCurves) map.clear();
  mVelocityCurves.clear();
  mVelocityMap.clear();
  mCurves.clear();
  mGaps.clear();
  mSpikes.clear();
  mSpikeMarks.clear();
  // Starts key N's walk afresh, so it does not continue from a gap of the old file.
  mCursorSet = false;
  mNextGap = {0, 0, -1};
  if (mReader) mReader->Close();
  mReader.reset();
}

bool cQTTimelineToolsGui::OpenC3DFile(const QString& path, QString* error) {
  // The name as the file system spells it (any script, not only Latin-1). The path buffer
  // holds 259 bytes; a longer name cannot be kept and is refused.
  const QByteArray name = QFile::encodeName(path);
  // The limit counts encoded bytes, not characters, so a name in a non-Latin script can reach it
  // sooner. The refusal comes before LoadC3DFile, so the curves of the current file stay.
  if (name.size() >= kPathSize) {
    if (error) *error = "The file name is too long";
    return false;
  }
  mPath = name.toStdString();
  const bool loaded = LoadC3DFile();
  if (!loaded && error) *error = QString::fromStdString(mLoadError);
  return loaded;
}

// Reads the whole file into mReader, then makes the position curves and the gaps and sets the
// panel's range to the file's length. Velocity curves are not made here; BuildVelocityCurves does
// that on demand.
bool cQTTimelineToolsGui::LoadC3DFile() {
  // The curves of an earlier file go with it: nothing may keep pointing at them.
  DropFile();
  mLoadError.clear();
  mReader = std::make_unique<cC3DReader>();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(mPath.c_str(), "rb"));
  if (!file) {
    mLoadError = "Unable to open file";
    return false;
  }
  // The reader borrows the handle for the three reads. It is taken back below, before the
  // unique_ptr closes the file, so that the reader does not keep a closed handle.
  mReader->SetFile(file.get());
  // Each step returns 0 on success, and the first failure skips the steps after it. The header
  // must come first, then the parameters, then the frames.
  const bool read = mReader->ReadHeader() == 0 && mReader->ReadParameters() == 0 && mReader->ReadFrames() == 0;
  mReader->SetFile(nullptr);
  if (!read) {
    // A refused file holds no frames and no markers.
    mLoadError = mReader->Error();
    mReader->Close();
    // A fresh reader takes the place of the refused one, so nothing read halfway can be used. The
    // error text has been copied into mLoadError before that.
    mReader = std::make_unique<cC3DReader>();
    return false;
  }
  const int n = mReader->FrameCount();
  // A file without frames counts as loaded, but the panel keeps its earlier frame range and has no
  // curves.
  if (n <= 0) return true;

  std::vector<double> axis(static_cast<size_t>(n));
  // The x values are the frame numbers, 0, 1, 2 for a file of three frames. Each curve gets its
  // own copy.
  for (int j = 0; j < n; ++j) axis[static_cast<size_t>(j)] = j;
  for (int i = 0; i < mReader->PointCount(); ++i) {
    const std::span<const double> values[] = {mReader->X(i), mReader->Y(i), mReader->Z(i)};
    for (int a = 0; a < 3; ++a) {
      auto curve = std::make_unique<glCurve>();
      FillCurve(*curve, *mReader, i, axis, {values[a].begin(), values[a].end()});
      // Curves are added marker by marker as X, Y, Z, so two markers give six curves in the order
      // X0, Y0, Z0, X1, Y1, Z1.
      mPositionCurves.push_back(curve.get());
      mAxisCurves[static_cast<size_t>(a)][i] = curve.get();
      // The bare pointers are taken before this move, which empties the local unique_ptr. They
      // stay valid as mCurves grows, since the vector moves the owners and not the curves.
      mCurves.push_back(std::move(curve));
    }
  }
  FindGaps();

  mFrameCount = n;
  for (GLWidget* graph : Graphs()) graph->SetFrameLimit(n);
  mForm.timelineWidget->SetTotalFrames(n);
  // Blocked as in the constructor, so the slider's new total does not run the range slots before
  // the explicit call below.
  mForm.rangeWidget->blockSignals(true);
  mForm.rangeWidget->SetTotalFrames(n);
  mForm.rangeWidget->blockSignals(false);
  onStopFrameChanged(n);
  FitAll();
  update();
  return true;
}

// Refills the same vector, so the address given to the bar stays valid. Without a reader the list
// ends up empty.
void cQTTimelineToolsGui::FindGaps() {
  mGaps.clear();
  if (mReader) mGaps = MarkerTracks::FindGaps(*mReader);
}

// Builds one velocity curve per marker from its X, Y and Z values. The spike lists are emptied
// even when collectSpikes is false, so a call without spikes also clears the marks.
void cQTTimelineToolsGui::BuildVelocityCurves(bool collectSpikes) {
  if (!mReader) return;
  mVelocityCurves.clear();
  mSpikes.clear();
  mSpikeMarks.clear();
  if (mReader->FrameCount() <= 0) return;
  std::vector<double> axis(static_cast<size_t>(mReader->FrameCount()));
  for (size_t j = 0; j < axis.size(); ++j) axis[j] = static_cast<double>(j);
  for (int i = 0; i < mReader->PointCount(); ++i) {
    std::vector<double> v =
        MarkerTracks::Velocity(mReader->X(i), mReader->Y(i), mReader->Z(i), i, collectSpikes ? &mSpikes : nullptr);
    // A marker's velocity curve is kept and refilled, so lists that hold it stay valid.
    glCurve*& curve = mVelocityMap[i];
    // [] has just inserted a null entry if the marker is new. The variable is a reference into the
    // map, so assigning to it stores the new curve there.
    if (!curve) {
      mCurves.push_back(std::make_unique<glCurve>());
      curve = mCurves.back().get();
    }
    FillCurve(*curve, *mReader, i, axis, std::move(v));
    mVelocityCurves.push_back(curve);
  }
  // One mark per spike: two markers with a spike in the same frame give two marks at that frame.
  for (const MarkerTracks::Spike& spike : mSpikes) mSpikeMarks.push_back({spike.frame});
}

void cQTTimelineToolsGui::ClearCurveHover() {
  for (glCurve* curve : mPositionCurves) curve->hovered = false;
}

// The bar is given the address of mGaps, not a copy. The explicit update repaints it, since the
// list's contents can change while its address stays the same.
void cQTTimelineToolsGui::ShowGapsOnBar() {
  FindGaps();
  mForm.timelineWidget->SetGapList(&mGaps);
  mForm.timelineWidget->update();
}

void cQTTimelineToolsGui::selectGapsButtonClicked(bool) { ShowGapsOnBar(); }

void cQTTimelineToolsGui::selectSpikesButtonClicked(bool) {
  BuildVelocityCurves(true);
  mForm.timelineWidget->SetMarkList(&mSpikeMarks);
  mForm.timelineWidget->update();
}

// Which item was clicked makes no difference. The velocity curves are rebuilt without collecting
// spikes, so the marks given to the bar are empty.
void cQTTimelineToolsGui::treeItemClicked(QTreeWidgetItem*, int) {
  FindGaps();
  mForm.timelineWidget->SetGapList(&mGaps);
  BuildVelocityCurves(false);
  mForm.timelineWidget->SetMarkList(&mSpikeMarks);
  mForm.timelineWidget->update();
}

void cQTTimelineToolsGui::NextGap() {
  ClearCurveHover();
  FindGaps();
  TimelineGap target;
  // With no gap to go to, the frame and the range stay as they are; the hover highlight has been
  // cleared by then.
  if (!MarkerTracks::NextGap(mGaps, mNextGap, mCursorSet, target)) return;
  if (mView == kGapView) {
    for (int a = 0; a < 3; ++a) {
      // In the gap view the X, Y and Z curves of the target's marker are highlighted together,
      // where they exist.
      if (glCurve* curve = CurveOf(a, target.marker)) curve->hovered = true;
    }
  }
  // Goes to the frame before the gap and shows 100 frames on either side. With 200 frames and a
  // gap whose first is 150 and afterLast 160, the current frame becomes 149, the start max(50, 0)
  // = 50 and the stop min(199, 260) = 199.
  SetCurrentFrame(target.first - 1, true);
  mForm.rangeWidget->SetRangeStartFrame(std::max(target.first - 100, 0));
  mForm.rangeWidget->SetRangeStopFrame(std::min(mFrameCount - 1, target.afterLast + 100));
  ShowGapsOnBar();
}

void cQTTimelineToolsGui::treeItemSelectionChanged() {
  for (auto& list : mSelections) list.clear();
  ClearCurveHover();
  const auto graphs = Graphs();
  // List g belongs to view g in the order of Graphs, which returns at most four views for the four
  // lists.
  for (size_t g = 0; g < graphs.size(); ++g) graphs[g]->Graph()->curves = mSelections[g];
  if (mView == kVelocityView) {
    mForm.graphWidget->Graph()->yMin = -10.0f;
    mForm.graphWidget->Graph()->yMax = 200.0f;
  } else if (mLastStartShown <= 0) {
    // A start of 0, or -1 when none has been shown, means the view begins at the first frame, so
    // the whole range is set again. A later start takes the other branch, which leaves the chosen
    // range alone.
    for (GLWidget* graph : graphs) graph->Graph()->FitAllPadded();
    onStartFrameChanged(0);
    onStopFrameChanged(mFrameCount);
  } else {
    for (GLWidget* graph : graphs) graph->Graph()->FitValuesPadded();
  }
  mForm.graphWidget->update();
  update();
}

void cQTTimelineToolsGui::ApplyView(int view) {
  // Set before the switch, because treeItemSelectionChanged reads mView to choose its value range.
  mView = view;
  glGraph* graph = mForm.graphWidget->Graph();
  GLWidget* axes[] = {mXGraphWidget, mYGraphWidget, mZGraphWidget};
  // X is switched apart from Y and Z because the gap view shows the X view without the other two.
  auto showAxes = [&](bool x, bool yz) {
    axes[0]->setVisible(x);
    axes[1]->setVisible(yz);
    axes[2]->setVisible(yz);
  };
  switch (view) {
    case kNormalView:
      mForm.graphFrame->show();
      graph->gapView = false;
      graph->handlesShown = true;
      graph->hoverEnabled = true;
      mForm.graphWidget->show();
      showAxes(false, false);
      break;
    case kGapView:
      mForm.graphFrame->show();
      graph->gapView = true;
      graph->handlesShown = false;
      graph->hoverEnabled = true;
      // In the gap view the X view sits below the main graph, so the handles move from the main
      // graph to it.
      mXGraphWidget->Graph()->handlesShown = true;
      mForm.graphWidget->show();
      showAxes(true, false);
      treeItemSelectionChanged();
      break;
    case kChannelView:
      mForm.graphFrame->hide();
      mXGraphWidget->Graph()->handlesShown = false;
      showAxes(true, true);
      treeItemSelectionChanged();
      break;
    case kVelocityView:
      mForm.graphFrame->show();
      graph->gapView = false;
      graph->hoverEnabled = false;
      mForm.graphWidget->show();
      showAxes(false, false);
      treeItemSelectionChanged();
      break;
    case kPOGView:
      mForm.graphFrame->hide();
      showAxes(false, false);
      break;
    // A value without a case, such as 4, leaves the visible widgets as they are, though it is
    // stored in mView and the main graph is still fitted.
    default: break;
  }
  graph->FitAllPadded();
  mForm.graphWidget->update();
}

void cQTTimelineToolsGui::normalViewButtonClicked(bool) { ApplyView(kNormalView); }
void cQTTimelineToolsGui::gapViewButtonClicked(bool) { ApplyView(kGapView); }
void cQTTimelineToolsGui::channelViewButtonClicked(bool) { ApplyView(kChannelView); }
void cQTTimelineToolsGui::velocityViewButtonClicked(bool) { ApplyView(kVelocityView); }
void cQTTimelineToolsGui::POGViewButtonClicked(bool) { ApplyView(kPOGView); }

void cQTTimelineToolsGui::selectColorButtonClicked(bool) {
  const auto chosen = ScriptedAnswers::Choose("ChooseColor", "Select Color", Kit::FormatColorValue(Kit::PackColor(Qt::white, 0)),
                                              []() -> std::optional<QString> {
                                                const QColor picked = QColorDialog::getColor(Qt::white, nullptr);
                                                // Qt returns an invalid colour when the dialog is
                                                // cancelled.
                                                if (!picked.isValid()) return std::nullopt;
                                                return Kit::FormatColorValue(Kit::PackColor(picked, 0));
                                              });
  // A cancelled dialog leaves the fill.
  const auto packed = chosen ? Kit::ParseColorValue(*chosen, 0) : std::nullopt;
  // Covers both a cancelled choice and an answer that cannot be parsed as a colour.
  if (!packed) return;
  const QColor colour = Kit::UnpackColor(*packed);
  for (GLWidget* view : Graphs()) {
    glGraph* graph = view->Graph();
    // redF and its siblings give 0..1, the range fillColour uses, so a red of 51 becomes 51 / 255
    // = 0.2. Hidden views are changed too and show the colour when they next appear.
    graph->fillColour[0] = static_cast<float>(colour.redF());
    graph->fillColour[1] = static_cast<float>(colour.greenF());
    graph->fillColour[2] = static_cast<float>(colour.blueF());
    graph->fillColour[3] = 1.0f;
    view->update();
  }
  update();
}
