// The main of every GUI test program: a display (a private Xvfb when none is set), one
// QApplication on the xcb platform for the whole run, then the tests.
#include "common/testing/test_folders.h"
#include "render/context/x_display.h"
#include "render/testing/mesa_suppressions.h"

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


// Mesa, fontconfig and the X libraries keep allocations and threads of their own that the
// sanitizers would report; only those libraries are excused, never this project's code.
extern "C" const char* __lsan_default_suppressions() {
  static const std::string suppressions = std::string(RenderTesting::kMesaLeakSuppressions) +
                                          "leak:libfontconfig.so\n"
                                          "leak:libQt6Gui.so\n"
                                          "leak:libQt6Widgets.so\n"
                                          "leak:libQt6Core.so\n"
                                          "leak:libQt6XcbQpa.so\n"
                                          "leak:libxcb\n"
                                          "leak:libX11.so\n"
                                          "leak:libdbus-1.so\n"
                                          "leak:libglib-2.0.so\n";
  return suppressions.c_str();
}
// The keyboard library under Qt's X platform reads past the end of its strings through
// strndup while the application starts; that one wrapper is off (the test environment
// sets the same when it gives ASAN_OPTIONS). The sanitizer's guess at the bounds of Mesa's
// run-time thread-local blocks is off too: at exit it sent the leak check's tracer into a
// small address now and then (see the main of the programs without a window).
extern "C" const char* __asan_default_options() { return "intercept_strndup=0:intercept_tls_get_addr=0"; }
// ThreadSanitizer asks while it starts, before any constructor ran and before it can trace
// instrumented code: so no std::string, no guarded static, no instrumentation here.
extern "C" __attribute__((no_sanitize("thread"))) const char* __tsan_default_suppressions() {
  static char text[1024];
  const char* const parts[] = {RenderTesting::kMesaRaceSuppressions,
                               "called_from_lib:libQt6Core.so\n"
                               "called_from_lib:libQt6Gui.so\n"
                               "called_from_lib:libQt6XcbQpa.so\n"
                               "called_from_lib:libglib-2.0.so\n"
                               "called_from_lib:libdbus-1.so\n"
                               "mutex:libxcb.so\n"
                               // xcb takes its extension and I/O locks in either order
                               // while Qt's first pixmaps connect; both stay inside xcb.
                               "deadlock:libxcb.so\n"
                               // xcb's reader thread uses descriptors the test's own
                               // sockets get again once xcb closed them.
                               "race:libxcb.so\n"};
  size_t length = 0;
  for (const char* part : parts)
    for (; *part && length + 1 < sizeof(text); ++part) text[length++] = *part;
  text[length] = '\0';
  return text;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  std::string error;
  if (!EnsureDisplay(&error)) {
    std::fprintf(stderr, "no display: %s\n", error.c_str());
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Qt's accessibility bridge asks for the session bus when a window first shows text;
  // with no bus named, D-Bus starts one through dbus-launch and waits on it without a
  // bound, which hung a test now and then on a loaded machine. The tests need no bus: name
  // one that is not there, so the bridge gives up at once.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumetra-test-bus", 1);
  const std::vector<std::string> ownFolders = TestFolders::TakeOwn();
  // Mesa's driver is unloaded when Qt closes its last GL context, and what it left behind
  // would then be reported with no frames to match the suppressions above: keep it loaded.
  dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  // Qt refuses a runtime folder that is missing or open to others.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    std::error_code ignored;
    std::filesystem::create_directories(runtime, ignored);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ignored);
  }
  int result = 0;
  {
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  TestFolders::Remove(ownFolders);
  return result;
}
