// The application's update tick with 8, 16 and 32 simulated Ethernet cameras streaming
// object frames at 240 per second: what one tick costs on the user-interface thread, the
// share of that thread's time spent in the engine's frame step, and whether the window
// keeps ticking and repainting meanwhile. The main window runs exactly as for a user
// (its own timer, the frame-available posts of the camera threads); the benchmark only
// lets the event loop run and reads the window's counters. Needs private network
// namespaces (root) and a display (a private Xvfb is started when none is set); skipped
// otherwise.
#include "app/shell/application.h"
#include "app/shell/main_frame.h"
#include "app/shell/single_instance.h"
#include "app/shell/viewport_standin.h"
#include "app/testing/gui_test_support.h"
#include "bench/load_average.h"
#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/ethernet/ethernet_settings.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "render/context/x_display.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"
#include "tools/ethernet_sim/simulated_network.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kFrameRate = 240;

// Lets the application run for the given time.
void RunEvents(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <class Condition>
bool RunUntil(Condition condition, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void EndCameras() {
  if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
    manager->Shutdown();
    for (Visorium::Camera* camera : manager->TakeCameras()) delete camera;
    Visorium::Singleton<Visorium::CameraManager>::Destroy();
  }
}

void BM_AppTick(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  std::string why;
  auto network = EthernetSim::cSimulatedNetwork::Create(&why);
  if (!network) {
    state.SkipWithError(("no private network: " + why).c_str());
    return;
  }
  const Visorium::EthernetSettings saved = Visorium::GetEthernetSettings();
  Visorium::EthernetSettings settings = saved;
  settings.adapterNames = {EthernetSim::cSimulatedNetwork::kHostInterface};
  Visorium::SetEthernetSettings(settings);
  EthernetSim::cSimulatedCameraRig rig(EthernetSim::cSimulatedCameraRig::OnWire(*network, cameras));
  if (!rig.Start()) {
    state.SkipWithError("a simulated camera did not start");
    return;
  }
  Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
  Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
  cDefaultSettings::Replace(new cDefaultSettings(""));

  QTemporaryDir lockFolder;
  cSingleInstanceGuard guard(lockFolder.path().toStdString());
  // A profile of its own, without the Quick Start that would wait for a person.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, lockFolder.filePath("profile"));
  GuiTesting::SkipQuickStart();
  CSembrikApp::Options options;
  options.splash = false;
  auto app = std::make_unique<CSembrikApp>(guard, options);
  if (!app->InitInstance({})) {
    state.SkipWithError("the application did not start");
    return;
  }
  CMainFrame* frame = app->MainFrame();
  cAppCore* core = cAppCore::Existing();
  if (!RunUntil([&] { return core->CameraCount() == cameras; }, 60000)) {
    state.SkipWithError("not every camera came up");
  } else {
    for (int i = 0; i < cameras; ++i) core->CameraByIndex(i)->Camera()->SetFrameRate(kFrameRate);
    RunEvents(1500);   // rates settle, queues fill

    double wall = 0, tickSeconds = 0, stepSeconds = 0, tickStepSeconds = 0, ticks = 0, paints = 0, frames = 0;
    double calls = 0;
    for (auto _ : state) {
      const double tick0 = frame->TickSeconds(), step0 = frame->StepSeconds(), tickStep0 = frame->TickStepSeconds();
      const uint64_t calls0 = frame->FrameStepCalls();
      const uint32_t ticks0 = frame->TickCount();
      const uint64_t paints0 = frame->MainView()->PaintCount(), frames0 = frame->FrameSteps();
      QElapsedTimer timer;
      timer.start();
      RunEvents(1000);
      const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
      const double dTicks = frame->TickCount() - ticks0;
      const double dTickSeconds = frame->TickSeconds() - tick0;
      wall += seconds;
      tickSeconds += dTickSeconds;
      stepSeconds += frame->StepSeconds() - step0;
      tickStepSeconds += frame->TickStepSeconds() - tickStep0;
      calls += static_cast<double>(frame->FrameStepCalls() - calls0);
      ticks += dTicks;
      paints += static_cast<double>(frame->MainView()->PaintCount() - paints0);
      frames += static_cast<double>(frame->FrameSteps() - frames0);
      state.SetIterationTime(dTicks > 0 ? dTickSeconds / dTicks : 0.0);   // one tick's cost
    }
    state.counters["tick_ms"] = ticks > 0 ? 1e3 * tickSeconds / ticks : 0.0;
    // The frame step's share of the user-interface thread's time (ticks and the
    // frame-available steps between them), and of the ticks' own time.
    state.counters["ui_step_share"] = wall > 0 ? stepSeconds / wall : 0.0;
    state.counters["tick_step_share"] = tickSeconds > 0 ? tickStepSeconds / tickSeconds : 0.0;
    state.counters["step_ms"] = calls > 0 ? 1e3 * stepSeconds / calls : 0.0;   // one frame step, either path
    state.counters["steps_per_s"] = calls / wall;
    state.counters["ticks_per_s"] = ticks / wall;
    state.counters["repaints_per_s"] = paints / wall;
    state.counters["frames_per_s"] = frames / wall;     // frame steps that processed a frame
    state.counters["camera_fps"] = core->Statistics().frameRate;
  }
  app.reset();
  EndCameras();
  rig.Stop();
  cDefaultSettings::Replace(nullptr);
  Visorium::SetEthernetSettings(saved);
}

BENCHMARK(BM_AppTick)->Arg(8)->Arg(16)->Arg(32)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string error;
  if (!EnsureDisplay(&error)) {
    std::fprintf(stderr, "no display: %s\n", error.c_str());
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication application(argc, argv);
  std::printf("load: %s; the tick and the frame step run on 1 thread (the user-interface thread)\n",
              LoadAverage().c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
