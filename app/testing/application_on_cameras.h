#pragma once

// Header-only: for GUI tests of the whole application that link the shell, the simulated
// devices (lm_ethernet_sim) and the engine core.
#include "app/shell/application.h"
#include "app/shell/main_frame.h"
#include "app/shell/pane_set.h"
#include "app/shell/single_instance.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/simulated_cameras.h"
#include "core/app_core.h"

#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtWidgets/QMenuBar>
#include <gtest/gtest.h>

#include <memory>

namespace GuiTesting {

// The application started the way the program's main starts it, on simulated cameras:
// its own single-instance hold and its profile in a folder of the test's, the quick start
// already seen unless the test asks for it. What each test wires into the program
// beforehand is its own.
class ApplicationOnCamerasTest : public SimulatedCamerasTest {
 protected:
  explicit ApplicationOnCamerasTest(bool quickStartSeen = true) : mQuickStartSeen(quickStartSeen) {}

  // Discovery and bring-up of the simulated cameras may take several waits on a busy machine.
  static constexpr int kDiscoveryMilliseconds = 3 * kWaitMilliseconds;

  void SetUp() override {
    SimulatedCamerasTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(mFolder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, mFolder.filePath("profile"));
    if (mQuickStartSeen) SkipQuickStart();
    mGuard = std::make_unique<cSingleInstanceGuard>(mFolder.path().toStdString());
    ASSERT_FALSE(mGuard->AlreadyExists());
  }
  void TearDown() override {
    mApp.reset();
    mGuard.reset();
    SimulatedCamerasTest::TearDown();
  }

  // The application and its window, without a splash unless the options ask for one;
  // null when the start-up refuses.
  CMainFrame* Launch(const QStringList& files = {}, CSembrikApp::Options options = {0, false}) {
    mApp = std::make_unique<CSembrikApp>(*mGuard, options);
    return mApp->InitInstance(files) ? mApp->MainFrame() : nullptr;
  }

  // Launch on `cameras` simulated cameras (started here unless the test has its rig
  // already), once the engine holds every one and its start-up is complete; null when it
  // does not in time.
  CMainFrame* LaunchOnCameras(int cameras, CSembrikApp::Options options = {0, false}) {
    if (!mRig) StartCameras(cameras);
    CMainFrame* frame = Launch({}, options);
    if (!frame) return nullptr;
    if (!WaitFor([&] { return cAppCore::Existing() && cAppCore::Existing()->CameraCount() == cameras &&
                             cAppCore::Existing()->StartupComplete(); },
                 kDiscoveryMilliseconds)) {
      cAppCore* core = cAppCore::Existing();
      ADD_FAILURE() << "the window did not start: " << (core ? core->CameraCount() : -1) << " of " << cameras
                    << " cameras, start-up " << (core && core->StartupComplete() ? "complete" : "not complete");
      return nullptr;
    }
    return frame;
  }

  // The menu item of `command`, which must be there and enabled, as a click would.
  static void Trigger(CMainFrame* frame, int command) {
    for (QAction* action : frame->menuBar()->findChildren<QAction*>()) {
      if (action->data().toInt() == command) {
        ASSERT_TRUE(action->isEnabled()) << command;
        action->trigger();
        return;
      }
    }
    FAIL() << "no menu item " << command;
  }

  // The one pane of that class in the docking pane `index`; null for none or several.
  template <class Pane>
  static Pane* Held(CMainFrame* frame, int index) {
    QWidget* dock = frame->PaneSet()->Pane(index);
    const auto found = dock ? dock->findChildren<Pane*>() : QList<Pane*>();
    return found.size() == 1 ? found.front() : nullptr;
  }

  // A file in the test's folder.
  QString File(const QString& name) const { return mFolder.filePath(name); }

  QTemporaryDir mFolder;
  std::unique_ptr<cSingleInstanceGuard> mGuard;
  std::unique_ptr<CSembrikApp> mApp;

 private:
  const bool mQuickStartSeen;
};

}  // namespace GuiTesting
