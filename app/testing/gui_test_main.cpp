// The main of every GUI test program: a display (a private Xvfb when none is set), one
// QApplication on the xcb platform for the whole run, then the tests.
#include "render/context/x_display.h"
#include "render/testing/mesa_suppressions.h"

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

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
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
// ThreadSanitizer asks for its suppressions before it can run instrumented code, so the
// text is put together at compile time and handed out without touching memory.
namespace {
constexpr const char* kToolkitRaceSuppressions =
    "called_from_lib:libQt6Core.so\n"
    "called_from_lib:libQt6Gui.so\n"
    "called_from_lib:libQt6XcbQpa.so\n"
    "called_from_lib:libglib-2.0.so\n"
    "called_from_lib:libdbus-1.so\n"
    "mutex:libxcb.so\n";   // the X connection destroys a held lock when the process ends
constexpr size_t Length(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}
template <size_t N>
struct FixedText {
  char chars[N];
};
constexpr auto kRaceSuppressions = [] {
  FixedText<Length(RenderTesting::kMesaRaceSuppressions) + Length(kToolkitRaceSuppressions) + 1> text{};
  size_t at = 0;
  for (const char* part : {RenderTesting::kMesaRaceSuppressions, kToolkitRaceSuppressions}) {
    for (size_t i = 0; part[i] != '\0'; ++i) text.chars[at++] = part[i];
  }
  text.chars[at] = '\0';
  return text;
}();
}  // namespace
extern "C" __attribute__((no_sanitize("thread"))) const char* __tsan_default_suppressions() {
  return kRaceSuppressions.chars;
}

// The X keyboard library copies its keymap names with strndup from buffers that end
// exactly at the given length, which is correct C but fails AddressSanitizer's strict
// string checks inside QApplication's start. Those checks are switched off for GUI
// programs only, by starting this program once more with the option changed (the
// sanitizer reads its options before main).
static void RelaxStrictStringChecks(char** argv) {
  const char* options = std::getenv("ASAN_OPTIONS");
  if (!options || !std::strstr(options, "strict_string_checks=1")) return;
  std::string relaxed = options;
  for (size_t at; (at = relaxed.find("strict_string_checks=1")) != std::string::npos;) {
    relaxed.replace(at, std::strlen("strict_string_checks=1"), "strict_string_checks=0");
  }
  setenv("ASAN_OPTIONS", relaxed.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::perror("cannot restart with relaxed string checks");
}

int main(int argc, char** argv) {
  RelaxStrictStringChecks(argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  std::string error;
  if (!EnsureDisplay(&error)) {
    std::fprintf(stderr, "no display: %s\n", error.c_str());
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Qt refuses a runtime folder that is missing or open to others.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    std::error_code ignored;
    std::filesystem::create_directories(runtime, ignored);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ignored);
  }
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
