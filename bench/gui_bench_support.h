#pragma once

// What the benchmarks of the views share: a camera with no device behind it, and one
// QApplication on the xcb platform of a private virtual X server (started when no display
// is set), made on first use.
#include "camera/core/camera.h"
#include "camera/core/camera_command.h"
#include "render/context/x_display.h"

#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace GuiBench {

// Commands are dropped.
class BenchCamera : public Visorium::Camera {
 public:
  explicit BenchCamera(int serial) {
    mSerial = serial;
    SetInitialized();
  }
  void QueueCommand(Visorium::cCameraCommand* command) override { command->Release(); }
};

// Prints the drawing thread count and the view size once; exits 1 without a display.
inline QApplication& App(const char* name, int width, int height) {
  static QApplication* app = [&] {
    std::string error;
    if (!EnsureDisplay(&error)) {
      std::fprintf(stderr, "no display: %s\n", error.c_str());
      std::exit(1);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    std::printf("drawing threads: 1 (the user-interface thread); view %d x %d\n", width, height);
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace GuiBench
