// The camera pane over the engine core with simulated USB cameras of several revisions
// plugged into a simulated bus: the list, selection, editing, presets, sorting, dragging
// between groups and hot-plugging, on real widgets under X.
#include "app/kit/gradient_label.h"
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/slider_ctrl.h"
#include "app/panes/camera/camera_pane.h"
#include "app/testing/gui_test_support.h"
#include "camera/core/camera.h"
#include "camera/input/uid_authority.h"
#include "camera/manager/camera_manager.h"
#include "camera/usb/input_manager_usb.h"
#include "camera/usb/input_usb.h"
#include "camera/usb/usb_camera_manager.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/app_core_listener.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "platform/usb/usb_bus.h"
#include "tools/usb_sim/simulated_usb_bus.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

using namespace CameraReport;

namespace {

// What the main window does for the pane: the engine's listener only sets flags, the
// tick calls the pane's refresh operations.
class PaneTicker : public cAppCoreListener {
 public:
  void CamerasChanged() override { mList = true; }
  void SyncGroupsChanged() override { mList = true; }
  void ProjectChanged() override { mList = true; }
  void CameraStateChanged() override { mState = true; }
  void CameraSettingsChanged() override { mState = true; }

  void Tick(cAppCore* core, CCameraPane* pane) {
    core->Update(false);
    if (mList.exchange(false) && pane) pane->RefreshCameraList();
    if (mState.exchange(false) && pane) pane->Refresh();
  }

  std::atomic<bool> mList{false}, mState{false};
};

class CameraPaneOnUsb : public testing::Test {
 protected:
  static constexpr int kFirstSerial = 7001;

  void SetUp() override {
    ShutDownCameraManager();
    Visorium::Singleton<Visorium::InputManagerUSB>::Destroy();
    Visorium::Singleton<Visorium::cUSBCameraManager>::Destroy();
    mBus = std::make_shared<UsbSim::cSimulatedUsbBus>();
    Platform::SetUsbBus(mBus);
    Visorium::cInputUSB::SetStartDelay(0);
    Visorium::RegisterUSBTransport();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(true);
    cDefaultSettings::Replace(new cDefaultSettings(""));
  }

  void TearDown() override {
    mWindow.reset();
    if (cAppCore::Existing()) {
      cAppCore::Existing()->SetListener(nullptr);
      cAppCore::Destroy();
    }
    ShutDownCameraManager();
    Visorium::Singleton<Visorium::cUSBCameraManager>::Destroy();
    Visorium::cInputUSB::SetStartDelay(Visorium::cInputUSB::kStartDelayMilliseconds);
    for (const auto& device : mDevices) mBus->Unplug(device->Path());
    Platform::SetUsbBus(nullptr);
    cDefaultSettings::Replace(nullptr);
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
  }

  static void ShutDownCameraManager() {
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->Shutdown();
      std::vector<Visorium::Camera*> cameras = manager->TakeCameras();
      Visorium::Singleton<Visorium::CameraManager>::Destroy();
      for (Visorium::Camera* camera : cameras) delete camera;
    }
  }

  std::shared_ptr<UsbSim::cSimulatedUsbCamera> Plug(int revision) {
    const uint32_t serial = static_cast<uint32_t>(kFirstSerial + static_cast<int>(mDevices.size()));
    UsbSim::cSimulatedUsbCamera::Config config =
        UsbSim::cSimulatedUsbCamera::ForRevision(revision, "pane-" + std::to_string(serial), serial);
    config.rate = 0;
    mDevices.push_back(std::make_shared<UsbSim::cSimulatedUsbCamera>(config));
    mBus->Plug(mDevices.back());
    return mDevices.back();
  }

  // The engine with the plugged cameras, and the pane in a window of its own.
  void StartEngine(int expectedCameras) {
    Visorium::CameraManager::Instance();
    mCore = cAppCore::Instance();
    mCore->SetLibraryMode(true);
    mCore->SetListener(&mTicker);
    ASSERT_TRUE(GuiTesting::WaitFor([&] {
      mCore->Update(false);
      return mCore->CameraCount() == expectedCameras;
    })) << mCore->CameraCount() << " cameras";
    mWindow = std::make_unique<QMainWindow>();
    mPane = new CCameraPane(*mCore, mWindow.get());
    mWindow->setCentralWidget(mPane);
    mWindow->resize(420, 640);
    mWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mWindow.get()));
    mWindow->activateWindow();
    Tick();
  }

  void Tick() { mTicker.Tick(mCore, mPane); }

  // Steps the engine (as the main window's tick does) until the condition holds.
  bool TickUntil(const std::function<bool()>& condition) {
    return GuiTesting::WaitFor([&] {
      Tick();
      return condition();
    });
  }

  Visorium::Camera* CameraOfRevision(int revision) const {
    for (int i = 0; i < mCore->CameraCount(); ++i) {
      Visorium::Camera* camera = mCore->CameraByIndex(i)->Camera();
      if (camera && camera->Revision() == revision) return camera;
    }
    return nullptr;
  }

  QPoint CellCentre(int id, int column) {
    const QModelIndex index = mPane->IndexOfRecord(id, column);
    mPane->Report()->scrollTo(index);
    return mPane->Report()->visualRect(index).center();
  }

  void ClickRow(int id, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(mPane->Report()->viewport(), Qt::LeftButton, modifiers, CellCentre(id, kName));
  }

  // The in-place editor open in the report, or null.
  QLineEdit* OpenEditor() {
    for (QLineEdit* editor : mPane->Report()->viewport()->findChildren<QLineEdit*>())
      if (editor->isVisible()) return editor;
    return nullptr;
  }

  // Edits a number cell in place as the user does with the keyboard, the selection kept:
  // the cell becomes current, F2, type, Enter.
  void EditCell(int id, int column, const QString& text) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // editors closed before
    const QModelIndex index = mPane->IndexOfRecord(id, column);
    mPane->Report()->setFocus();
    mPane->Report()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    QTest::keyClick(mPane->Report(), Qt::Key_F2);
    QLineEdit* editor = OpenEditor();
    ASSERT_NE(editor, nullptr) << "no in-place editor opened";
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes the editor on a queued call.
    EXPECT_TRUE(GuiTesting::WaitFor([&] { return OpenEditor() == nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::vector<int> CameraRowsUnder(int groupIndex) {
    std::vector<int> ids;
    const QModelIndex group = mPane->IndexOfRecord(CameraPaneRules::kGroupIdBase + groupIndex);
    for (int row = 0; row < mPane->Model()->rowCount(group); ++row)
      ids.push_back(mPane->Model()->index(row, 0, group).data(kRecordId).toInt());
    return ids;
  }

  std::shared_ptr<UsbSim::cSimulatedUsbBus> mBus;
  std::vector<std::shared_ptr<UsbSim::cSimulatedUsbCamera>> mDevices;
  cAppCore* mCore = nullptr;
  PaneTicker mTicker;
  std::unique_ptr<QMainWindow> mWindow;
  CCameraPane* mPane = nullptr;
};

TEST_F(CameraPaneOnUsb, ListsEveryCameraUnderItsGroupAndSelectsOnClick) {
  for (int revision : {12, 14, 7}) Plug(revision);
  StartEngine(3);

  // Group rows first, camera rows under the group the engine put them in.
  ASSERT_GE(mPane->Model()->rowCount(), 2);
  EXPECT_EQ(mPane->Model()->index(0, kName).data().toString(), "Mocap (3)(master)");
  EXPECT_TRUE(mPane->Model()->index(1, kName).data().toString().startsWith("Velmora ("));
  EXPECT_EQ(CameraRowsUnder(0).size(), 3u);
  EXPECT_TRUE(mPane->Report()->selectionModel()->isRowSelected(0, {})) << "the first row is selected";

  // A click on a camera row selects the camera in the engine; the header follows.
  Visorium::Camera* drevan = CameraOfRevision(14);
  ASSERT_NE(drevan, nullptr);
  ClickRow(drevan->CameraID());
  EXPECT_TRUE(mCore->CameraByID(drevan->CameraID())->IsSelected());
  EXPECT_EQ(mPane->NameLabel()->Text(), QString::fromStdString(drevan->Name()));
  EXPECT_EQ(mPane->CurrentPictureIndex(), 8);
  EXPECT_EQ(mPane->ValueLabel(CCameraPane::kFpsSlider)->Text(), "120");
  ASSERT_NE(mPane->Grid()->FindItem("Video Type"), nullptr);

  // Ctrl adds a camera; a group row is refused while cameras are selected.
  Visorium::Camera* tarvik = CameraOfRevision(12);
  ClickRow(tarvik->CameraID(), Qt::ControlModifier);
  ClickRow(CameraPaneRules::kGroupIdBase + 1, Qt::ControlModifier);
  EXPECT_EQ(mPane->Report()->selectionModel()->selectedRows().size(), 2);
  EXPECT_TRUE(mCore->CameraByID(tarvik->CameraID())->IsSelected());
  EXPECT_TRUE(mPane->NameLabel()->Text().endsWith(",..."));

  // A group row alone makes that group current; nothing is engine-selected.
  ClickRow(CameraPaneRules::kGroupIdBase + 0);
  EXPECT_EQ(mCore->CurrentSyncGroupIndex(), 0);
  EXPECT_FALSE(mCore->CameraByID(tarvik->CameraID())->IsSelected());
  EXPECT_NE(mPane->Grid()->FindItem("Camera Color"), nullptr);
  GuiTesting::SaveSnapshot(mWindow.get(), "camera_pane/usb_group_selected");
  ClickRow(drevan->CameraID());
  GuiTesting::SaveSnapshot(mWindow.get(), "camera_pane/usb_camera_selected");
}

// Camera ids count up for the life of the process: cameras with ids from 1000 up keep
// their own rows, apart from the group rows, and a click on one selects that camera.
// Ink in a band of the report's picture: pixels that stand out from the list's background.
struct Band {
  const QImage& image;
  int left, right, top, bottom;  // right and bottom excluded
  template <class Test>
  bool Any(Test test) const {
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
      for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x)
        if (test(image.pixelColor(x, y))) return true;
    return false;
  }
};
bool Caption(const QColor& c) { return c.red() > 190 && c.green() > 190 && c.blue() > 190; }
bool Ink(const QColor& c) { return c.lightness() > 90; }
bool Green(const QColor& c) { return c.green() > c.red() + 40 && c.green() > 100; }

// A group row is 40 pixels high: its caption in a band across the top, painted over the
// cells to its right (also when one of those cells is repainted alone), its values and
// status picture below the band.
TEST_F(CameraPaneOnUsb, GroupRowCaptionCrossesItsCellsAboveItsValues) {
  for (int revision : {12, 14, 7}) Plug(revision);
  StartEngine(3);
  // A narrow pane: the caption is wider than its Name cell, and the LED column is still in view.
  const int caption = mPane->Report()->fontMetrics().horizontalAdvance("Mocap (3)(master)");
  const auto narrowEnough = [&] {
    QTreeView* report = mPane->Report();
    const int ledRight = report->columnViewportPosition(kLed) + report->columnWidth(kLed);
    return report->columnWidth(kName) + 20 < caption && report->horizontalScrollBar()->value() == 0 &&
           ledRight <= report->viewport()->width();
  };
  bool narrow = false;
  for (int width = 300; width <= 700 && !narrow; width += 10) {
    mWindow->resize(width, 640);
    narrow = GuiTesting::WaitFor(narrowEnough, 2000);
  }
  ASSERT_TRUE(narrow);
  Tick();
  QTreeView* report = mPane->Report();
  const int group = CameraPaneRules::kGroupIdBase + 0;
  ASSERT_EQ(mPane->IndexOfRecord(group, kName).data().toString(), "Mocap (3)(master)");
  const QRect name = report->visualRect(mPane->IndexOfRecord(group, kName));
  const QRect status = report->visualRect(mPane->IndexOfRecord(group, kStatus));
  const QRect led = report->visualRect(mPane->IndexOfRecord(group, kLed));
  ASSERT_EQ(name.height(), 40);
  const int top = name.top();

  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const QImage image = report->viewport()->grab().toImage();
    const QRect row(0, top, image.width(), 40);
    // The caption: in the top band, across the Status cell, and nowhere below the band.
    EXPECT_TRUE((Band{image, status.left(), status.right() + 1, top + 2, top + 24}.Any(Caption)));
    EXPECT_FALSE((Band{image, name.left(), name.right() + 1, top + 26, top + 40}.Any(Caption)));
    // Starts left of its cell, over the check column.
    EXPECT_TRUE((Band{image, name.left() - 24, name.left(), top + 2, top + 24}.Any(Caption)));
    // Values and the status picture below the band.
    EXPECT_FALSE((Band{image, led.left(), led.right() + 1, top + 2, top + 20}.Any(Ink)));
    EXPECT_TRUE((Band{image, led.left(), led.right() + 1, top + 22, top + 40}.Any(Ink)));
    EXPECT_TRUE((Band{image, status.left(), status.right() + 1, top + 20, top + 40}.Any(Green)));
    EXPECT_FALSE((Band{image, status.left(), status.right() + 1, row.top(), top + 20}.Any(Green)));
  };
  check("whole report drawn");
  GuiTesting::SaveSnapshot(mWindow.get(), "camera_pane/usb_group_row_caption");
  // Only the Status cell is repainted: its share of the caption stays.
  report->viewport()->repaint(status);
  check("one cell repainted");
}

// A dummy group row is one cell across the report; the pane creates none, so a rebuild
// leaves no merged row behind.
TEST_F(CameraPaneOnUsb, DummyGroupRowsAreMergedIntoOneCell) {
  Plug(12);
  StartEngine(1);
  const QList<QStandardItem*> cells = CDummyGroupRecord().CreateItems();
  ASSERT_EQ(cells.size(), kColumnCount);
  for (int column = 0; column < kColumnCount; ++column) {
    EXPECT_EQ(cells[column]->text(), column < 2 ? QString() : QString("test string")) << column;
    EXPECT_FALSE(cells[column]->isEditable()) << column;
  }
  EXPECT_NE(dynamic_cast<CRecordItemName*>(cells[0]), nullptr);
  EXPECT_NE(dynamic_cast<CRecordItemName*>(cells[1]), nullptr);
  mPane->Model()->appendRow(cells);
  const int row = mPane->Model()->rowCount() - 1;
  mPane->MergeDummyGroupRows();
  QTreeView* report = mPane->Report();
  EXPECT_TRUE(report->isFirstColumnSpanned(row, {}));
  EXPECT_FALSE(report->isFirstColumnSpanned(0, {})) << "the camera groups keep their cells";
  const QRect merged = report->visualRect(mPane->Model()->index(row, 0));
  EXPECT_GE(merged.width(), report->header()->length() - 1);

  mPane->RefreshCameraList();
  for (int r = 0; r < mPane->Model()->rowCount(); ++r) {
    EXPECT_FALSE(report->isFirstColumnSpanned(r, {})) << r;
    EXPECT_FALSE(mPane->Model()->index(r, 0).data(kDummyGroup).toBool()) << r;
  }
}

TEST_F(CameraPaneOnUsb, CamerasWithLargeIdsKeepRowsApartFromTheGroups) {
  Visorium::UIDAuthority* authority = Visorium::UIDAuthority::Instance();
  for (int32_t id = authority->NextUID(); id < 998;) id = authority->NextUID();
  for (int revision : {12, 14, 7}) Plug(revision);
  StartEngine(3);
  std::vector<int> ids;
  for (int i = 0; i < mCore->CameraCount(); ++i) ids.push_back(mCore->CameraByIndex(i)->Camera()->CameraID());
  ASSERT_TRUE(std::any_of(ids.begin(), ids.end(), [](int id) { return id == 1000 || id == 1001; }))
      << "no camera id where the group rows were once keyed";
  std::vector<int> listed = CameraRowsUnder(0);
  std::sort(listed.begin(), listed.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(listed, ids) << "every camera listed under its group";
  EXPECT_EQ(mPane->Model()->index(0, kName).data().toString(), "Mocap (3)(master)");
  EXPECT_TRUE(mPane->Model()->index(1, kName).data().toString().startsWith("Velmora ("));
  for (int id : ids) {
    SCOPED_TRACE(id);
    ClickRow(id);
    for (int other : ids) EXPECT_EQ(mCore->CameraByID(other)->IsSelected(), other == id) << other;
    EXPECT_EQ(mPane->Report()->selectionModel()->selectedRows().size(), 1);
  }
  // The group rows still act on their groups.
  ClickRow(CameraPaneRules::kGroupIdBase + 1);
  EXPECT_EQ(mCore->CurrentSyncGroupIndex(), 1);
  for (int id : ids) EXPECT_FALSE(mCore->CameraByID(id)->IsSelected()) << id;
}

TEST_F(CameraPaneOnUsb, EditsReachEverySelectedCameraAndRefusedValuesShowAsRefused) {
  for (int revision : {12, 12}) Plug(revision);
  StartEngine(2);
  const int first = mCore->CameraByIndex(0)->Camera()->CameraID();
  const int second = mCore->CameraByIndex(1)->Camera()->CameraID();
  ClickRow(first);
  ClickRow(second, Qt::ControlModifier);

  // Exposure typed in one row goes to both selected cameras.
  EditCell(second, kExp, "77");
  EXPECT_TRUE(TickUntil([&] {
    return mCore->CameraByID(first)->Camera()->Exposure() == 77 && mCore->CameraByID(second)->Camera()->Exposure() == 77;
  }));
  mPane->Refresh();
  EXPECT_EQ(mPane->IndexOfRecord(first, kExp).data().toString(), "77");

  // Past the camera's maximum: the camera gets its maximum and the row shows that.
  const int maximum = mCore->CameraByID(first)->Camera()->MaximumExposure();
  EditCell(first, kExp, QString::number(maximum + 5000));
  mPane->Refresh();
  EXPECT_EQ(mCore->CameraByID(first)->Camera()->Exposure(), maximum);
  EXPECT_EQ(mPane->IndexOfRecord(first, kExp).data().toString(), QString::number(maximum));

  // Threshold is stored when the camera has applied it: the row shows the camera's value.
  EditCell(first, kThr, "150");
  EXPECT_TRUE(TickUntil([&] {
    mPane->Refresh();
    return mPane->IndexOfRecord(second, kThr).data().toString() == "150";
  }));
  EXPECT_EQ(mCore->CameraByID(second)->Camera()->Threshold(), 150);

  // Unchecking "Enabled" takes the selected cameras out of their group's synchronisation;
  // the rows draw dark.
  QStandardItem* check = mPane->Model()->itemFromIndex(mPane->IndexOfRecord(first, kEnabled));
  check->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(mCore->CameraByID(first)->IsSynchronized());
  EXPECT_FALSE(mCore->CameraByID(second)->IsSynchronized());
  EXPECT_EQ(mPane->IndexOfRecord(second, kExp).data(Qt::ForegroundRole).value<QColor>(), QColor(0x3E, 0x3E, 0x3E));
  GuiTesting::SaveSnapshot(mWindow.get(), "camera_pane/usb_edited");

  // A double click outside the number cells asks the 2D view to fit the selected cameras.
  mCore->CameraByID(first)->SetViewRequest(false);
  QTest::mouseDClick(mPane->Report()->viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(first, kStatus));
  EXPECT_TRUE(mCore->CameraByID(first)->ViewRequest());
}

TEST_F(CameraPaneOnUsb, PresetsApplyAndCustomRestores) {
  Plug(14);
  StartEngine(1);
  Visorium::Camera* camera = CameraOfRevision(14);
  ASSERT_NE(camera, nullptr);
  const int id = camera->CameraID();
  ClickRow(id);
  camera->SetExposure(42);
  mPane->Refresh();

  // "Velmora" from the toolbar's chooser.
  QComboBox* chooser = mPane->PresetChooser();
  chooser->setCurrentIndex(CameraPaneRules::kVelmora);
  emit chooser->activated(CameraPaneRules::kVelmora);
  EXPECT_EQ(chooser->currentText(), "Velmora");
  EXPECT_EQ(camera->FrameRate(), 50);
  EXPECT_EQ(camera->Exposure(), 300);
  EXPECT_EQ(camera->VideoType(), 6);
  EXPECT_EQ(mPane->RecordById(id)->mPreset, CameraPaneRules::kVelmora);
  GuiTesting::SaveSnapshot(mWindow.get(), "camera_pane/usb_velmora");

  // "Custom" from the report's popup brings back the values from before.
  {
    QStringList offered;
    ScriptedAnswers::Scope pick([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
      if (question.kind != "PopupMenu") return std::nullopt;
      offered = question.content.split('\n');
      return ScriptedAnswers::Answer{1, "Custom", {}, {}};
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, CellCentre(id, kName));
    QApplication::sendEvent(mPane->Report()->viewport(), &menu);
    EXPECT_EQ(offered, (QStringList{"Tracking", "Velmora", "Preview", "Custom"}));
  }
  EXPECT_EQ(camera->Exposure(), 42);
  EXPECT_EQ(camera->VideoType(), mPane->RecordById(id)->mCustom.trackingVideoType);
  EXPECT_EQ(mPane->RecordById(id)->mPreset, CameraPaneRules::kCustom);
}

TEST_F(CameraPaneOnUsb, FrameRateSliderSnapsAndModeButtonToggles) {
  Plug(12);
  StartEngine(1);
  Visorium::Camera* camera = CameraOfRevision(12);
  const int id = camera->CameraID();
  ClickRow(id);
  CRZSliderCtrl* fps = mPane->Slider(CCameraPane::kFpsSlider);
  ASSERT_EQ(fps->maximum(), 100);
  fps->setValue(100 - 60);  // the 60 mark
  EXPECT_EQ(camera->FrameRate(), 50);
  EXPECT_EQ(fps->value(), 50);
  fps->setValue(100 - 80);
  EXPECT_EQ(camera->FrameRate(), 100);

  // The MOD button: tracking to greyscale and back.
  const int before = camera->VideoType();
  QTest::mouseClick(mPane->Report()->viewport(), Qt::LeftButton, {}, CellCentre(id, kMode));
  EXPECT_EQ(camera->VideoType(), 6);
  QTest::mouseClick(mPane->Report()->viewport(), Qt::LeftButton, {}, CellCentre(id, kMode));
  EXPECT_EQ(camera->VideoType(), CameraPaneRules::IsTrackingType(before) ? before : 4);
}

TEST_F(CameraPaneOnUsb, DragMovesACameraBetweenGroups) {
  for (int revision : {12, 14}) Plug(revision);
  StartEngine(2);
  Visorium::Camera* camera = CameraOfRevision(12);
  const int id = camera->CameraID();
  ClickRow(id);
  // The user drops the camera on the "Velmora" group's row.
  int drags = 0;
  {
    const QString target = mPane->IndexOfRecord(CameraPaneRules::kGroupIdBase + 1, kName).data().toString();
    ScriptedAnswers::Scope drop([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
      if (question.kind != "Drag") return std::nullopt;
      ++drags;
      return ScriptedAnswers::Answer{1, target, {}, {}};
    });
    const QPoint from = CellCentre(id, kName);
    QTest::mousePress(mPane->Report()->viewport(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 3; ++step) {
      const QPoint to = from + QPoint(0, 12 * step);
      QMouseEvent moveEvent(QEvent::MouseMove, to, mPane->Report()->viewport()->mapToGlobal(to), Qt::NoButton,
                            Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(mPane->Report()->viewport(), &moveEvent);
    }
    QTest::mouseRelease(mPane->Report()->viewport(), Qt::LeftButton, {}, from + QPoint(0, 36));
  }
  EXPECT_EQ(drags, 1);

  // In the engine and in the list; the "Velmora" group's settings went to the camera.
  EXPECT_EQ(mCore->CameraByID(id)->Group(), mCore->SyncGroupByIndex(1));
  EXPECT_EQ(CameraRowsUnder(1), std::vector<int>{id});
  EXPECT_EQ(CameraRowsUnder(0).size(), 1u);
  EXPECT_EQ(camera->VideoType(), 6) << "the group's greyscale settings applied";
  EXPECT_EQ(mPane->Model()->index(1, kName).data().toString(), "Velmora (1)");
  GuiTesting::SaveSnapshot(mWindow.get(), "camera_pane/usb_dragged");

  // With external synchronisation a drop moves nothing and says why.
  QStringList warnings;
  ScriptedAnswers::Scope answers([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    warnings << question.text;
    return ScriptedAnswers::Answer{1, {}, {}, {}};
  });
  Visorium::SyncSettings sync;
  Visorium::CameraManager::Instance()->GetSyncSettings(sync);
  sync.mMode = 1;
  Visorium::CameraManager::Instance()->SetSyncSettings(sync);
  Visorium::Camera* other = CameraOfRevision(14);
  ClickRow(other->CameraID());
  mPane->OnReportDrop(mPane->IndexOfRecord(CameraPaneRules::kGroupIdBase + 1),
                      mPane->Model()->rowCount(mPane->IndexOfRecord(CameraPaneRules::kGroupIdBase + 1)));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0], "Cameras may only belong to a single sync group when external sync is present.");
  EXPECT_EQ(mCore->CameraByID(other->CameraID())->Group(), mCore->SyncGroupByIndex(0));
  sync.mMode = 0;
  Visorium::CameraManager::Instance()->SetSyncSettings(sync);
}

TEST_F(CameraPaneOnUsb, HotPlugKeepsTheSelectionAndUnplugMidEditIsSafe) {
  for (int revision : {12, 14, 7}) Plug(revision);
  StartEngine(3);
  const int keepA = CameraOfRevision(12)->CameraID();
  const int keepB = CameraOfRevision(7)->CameraID();
  Visorium::Camera* leaving = CameraOfRevision(14);
  const int leavingId = leaving->CameraID();
  ClickRow(keepA);
  ClickRow(keepB, Qt::ControlModifier);
  ClickRow(leavingId, Qt::ControlModifier);
  ASSERT_EQ(mPane->Report()->selectionModel()->selectedRows().size(), 3);

  // An editor open on the camera that goes.
  mPane->Report()->setFocus();
  mPane->Report()->selectionModel()->setCurrentIndex(mPane->IndexOfRecord(leavingId, kExp), QItemSelectionModel::NoUpdate);
  QTest::keyClick(mPane->Report(), Qt::Key_F2);
  EXPECT_NE(OpenEditor(), nullptr);
  mBus->Unplug(mDevices[1]->Path());
  ASSERT_TRUE(TickUntil([&] { return mCore->CameraCount() == 2; }));
  if (QLineEdit* editor = OpenEditor()) {
    QTest::keyClicks(editor, "99");
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes the editor on a queued call.
    EXPECT_TRUE(GuiTesting::WaitFor([&] { return OpenEditor() == nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Tick();
  EXPECT_EQ(mPane->RecordById(leavingId), nullptr);
  EXPECT_EQ(mPane->Report()->selectionModel()->selectedRows().size(), 2) << "the cameras that stay stay selected";
  EXPECT_EQ(mPane->Model()->index(0, kName).data().toString(), "Mocap (2)(master)");

  // A camera arrives: a row of its own, the selection untouched.
  Plug(12);
  ASSERT_TRUE(TickUntil([&] { return mCore->CameraCount() == 3; }));
  Tick();
  EXPECT_EQ(mPane->Report()->selectionModel()->selectedRows().size(), 2);
  EXPECT_EQ(mPane->Model()->index(0, kName).data().toString(), "Mocap (3)(master)");
  GuiTesting::SaveSnapshot(mWindow.get(), "camera_pane/usb_hotplug");
}

TEST_F(CameraPaneOnUsb, GroupsAreAddedAndOnlyEmptyUserGroupsRemoved) {
  Plug(12);
  StartEngine(1);
  QStringList warnings;
  ScriptedAnswers::Scope answers([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    warnings << question.text;
    return ScriptedAnswers::Answer{1, {}, {}, {}};
  });
  const int groups = mCore->SyncGroupCount();
  mPane->ToolbarAction(CCameraPane::kAddGroup)->trigger();
  ASSERT_EQ(mCore->SyncGroupCount(), groups + 1);
  const int added = CameraPaneRules::kGroupIdBase + groups;
  EXPECT_EQ(mPane->IndexOfRecord(added, kName).data().toString(), QString("Group%1 (0)").arg(groups + 1));

  ClickRow(CameraPaneRules::kGroupIdBase + 1);
  mPane->ToolbarAction(CCameraPane::kRemoveGroup)->trigger();
  ClickRow(CameraPaneRules::kGroupIdBase + 0);
  mPane->ToolbarAction(CCameraPane::kRemoveGroup)->trigger();
  // A user group that still holds a camera.
  mCore->MoveCameraToSyncGroup(mCore->CameraByIndex(0), groups);
  mPane->RefreshCameraList();
  ClickRow(added);
  mPane->ToolbarAction(CCameraPane::kRemoveGroup)->trigger();
  EXPECT_EQ(warnings, (QStringList{"System groups cannot be removed.", "System groups cannot be removed.",
                                   "Remove all cameras from the selected group first."}));
  mCore->MoveCameraToSyncGroup(mCore->CameraByIndex(0), 0);
  mPane->RefreshCameraList();
  ClickRow(added);
  mPane->ToolbarAction(CCameraPane::kRemoveGroup)->trigger();
  EXPECT_EQ(mCore->SyncGroupCount(), groups);
  EXPECT_EQ(mPane->RecordById(added), nullptr);

  // The properties toggle hides and shows the grid.
  QAction* toggle = mPane->ToolbarAction(CCameraPane::kToggleProperties);
  toggle->trigger();
  EXPECT_FALSE(toggle->isChecked());
  toggle->trigger();
  EXPECT_TRUE(toggle->isChecked());
}

}  // namespace
