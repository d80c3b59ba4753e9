// The program itself, left the ways a user leaves it: File > Exit from the keyboard, Exit's
// shortcut, the window's close, Ctrl-C and a polite kill. Each ends with status 0 and
// nothing on stderr (no crash, no sanitizer report, no stray warning), with and without
// cameras. The real Lumetra runs as a child on the tests' X server and on a private wire;
// the test speaks to its window only through the X server, as a user's desktop does.
#include "app/testing/simulated_cameras.h"
#include "render/testing/mesa_suppressions.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>  // last: Xlib's macros clash with the test framework's names
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// The GUI test main's race suppressions, handed to the child's ThreadSanitizer.
extern "C" const char* __tsan_default_suppressions();

namespace {

// Bounds of the waits (a start under a sanitizer on a loaded machine is slow); a run that
// goes well never waits them out.
constexpr int kWindowMilliseconds = 4 * GuiTesting::kWaitMilliseconds;
constexpr int kExitMilliseconds = 2 * GuiTesting::kWaitMilliseconds;
constexpr int kPollMilliseconds = 10;

// Waits until `condition` holds, looking every few milliseconds; false after `bound`.
template <class Condition>
bool Until(Condition condition, int bound) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
  }
  return true;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The X server as the desktop sees it: the child's windows by its process id, and the
// events a window manager or a keyboard would send them.
class cDesktop {
 public:
  cDesktop() : mDisplay(XOpenDisplay(nullptr)) {}
  ~cDesktop() {
    if (mDisplay) XCloseDisplay(mDisplay);
  }
  bool Open() const { return mDisplay != nullptr; }

  // A viewable top-level window of `pid`: an ordinary one (the main window; the splash
  // names itself differently) or a popup (a menu).
  Window Find(pid_t pid, bool popup, const char* title = nullptr) {
    Window root = DefaultRootWindow(mDisplay), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(mDisplay, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(mDisplay, children[i], &attributes)) continue;
      if (attributes.map_state != IsViewable || (attributes.override_redirect != 0) != popup) continue;
      if (Pid(children[i]) != pid) continue;
      if (title && Title(children[i]).find(title) == std::string::npos) continue;
      found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  // The window's place on the root window, in the server's pixels.
  XWindowAttributes Attributes(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(mDisplay, window, &attributes);
    return attributes;
  }
  XWindowAttributes Root() { return Attributes(DefaultRootWindow(mDisplay)); }

  void Focus(Window window) {
    XSetInputFocus(mDisplay, window, RevertToParent, CurrentTime);
    XSync(mDisplay, False);
  }

  // A key pressed and released in `window`, with `modifiers` held.
  void Key(Window window, KeySym symbol, unsigned modifiers) {
    XKeyEvent event{};
    event.display = mDisplay;
    event.window = window;
    event.root = DefaultRootWindow(mDisplay);
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.state = modifiers;
    event.keycode = XKeysymToKeycode(mDisplay, symbol);
    event.type = KeyPress;
    XSendEvent(mDisplay, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
    event.type = KeyRelease;
    XSendEvent(mDisplay, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    XSync(mDisplay, False);
  }

  // The window manager's request to close, as a title bar's close button sends it.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(mDisplay, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(mDisplay, window, False, NoEventMask, &event);
    XSync(mDisplay, False);
  }

 private:
  pid_t Pid(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(mDisplay, window, XInternAtom(mDisplay, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data && items == 1 && format == 32) {
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }
  std::string Title(Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(mDisplay, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
  }

  Display* mDisplay;
};

enum class Way { kMenu, kShortcut, kCloseButton, kInterrupt, kTerminate };

const char* Name(Way way) {
  switch (way) {
    case Way::kMenu: return "File > Exit";
    case Way::kShortcut: return "Ctrl+Q";
    case Way::kCloseButton: return "the window's close";
    case Way::kInterrupt: return "SIGINT";
    case Way::kTerminate: return "SIGTERM";
  }
  return "?";
}

class ProgramExit : public GuiTesting::SimulatedCamerasTest {
 protected:
  void SetUp() override {
    GuiTesting::SimulatedCamerasTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(mHome.isValid());
    ASSERT_TRUE(mDesktop.Open()) << "no X display";
    // The sanitizers' excuses for the libraries under the program, as the GUI test main
    // has them (its leak list is a string it frees at exit, so it is not borrowed here).
    QFile leaks(mHome.filePath("leaks.supp")), races(mHome.filePath("races.supp"));
    ASSERT_TRUE(leaks.open(QIODevice::WriteOnly) && races.open(QIODevice::WriteOnly));
    leaks.write(RenderTesting::kMesaLeakSuppressions);
    leaks.write("leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libQt6Widgets.so\nleak:libQt6Core.so\n"
                "leak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n");
    races.write(__tsan_default_suppressions());
  }

  struct Run {
    int status = -1;
    std::string err;
    XWindowAttributes window{};
    bool shown = false;
  };

  // Starts the program in a fresh home (profile, runtime folder) and leaves it `way`.
  Run StartAndLeave(Way way, const std::vector<std::string>& extraEnvironment = {}) {
    Run run;
    const QString home = mHome.filePath(QString("run%1").arg(++mRuns));
    QDir().mkpath(home + "/config/Quorvane");
    {
      // A user who unticked the Quick Start's "Show on Startup": its dialog would hold the
      // first tick, and leaving while it is up is not what these runs check.
      QFile profile(home + "/config/Quorvane/Lumetra.ini");
      profile.open(QIODevice::WriteOnly);
      profile.write("[Settings]\nQuickStart=0\n");
    }
    QDir().mkpath(home + "/data");
    QDir().mkpath(home + "/runtime");
    chmod((home + "/runtime").toLocal8Bit().constData(), 0700);
    const std::string errPath = (home + "/stderr").toStdString();

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      if (name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" || name == "XDG_RUNTIME_DIR" || name == "LSAN_OPTIONS" ||
          name == "TSAN_OPTIONS" || name == "LUMETRA_SCRIPTED_ANSWERS" || name == "QT_SCALE_FACTOR" ||
          name == "ASAN_OPTIONS" || name == "LD_PRELOAD")
        continue;
      environment.push_back(text);
    }
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const char* tsan = std::getenv("TSAN_OPTIONS");
    environment.push_back("XDG_CONFIG_HOME=" + (home + "/config").toStdString());
    environment.push_back("XDG_DATA_HOME=" + (home + "/data").toStdString());
    environment.push_back("XDG_RUNTIME_DIR=" + (home + "/runtime").toStdString());
    environment.push_back("LSAN_OPTIONS=" + std::string(lsan ? lsan : "") +
                          ":suppressions=" + mHome.filePath("leaks.supp").toStdString());
    environment.push_back("TSAN_OPTIONS=" + std::string(tsan ? tsan : "") +
                          ":suppressions=" + mHome.filePath("races.supp").toStdString());
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's driver is unloaded with the last GL context, and its allocations would then be
    // reported with no frames to excuse them: preloaded, it stays (as the test main keeps it).
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    environment.push_back("LD_PRELOAD=libGLX_mesa.so.0:/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so");
#elif defined(__SANITIZE_THREAD__)
    // ThreadSanitizer ends the run when a library its suppressions excuse is unloaded.
    environment.push_back("LD_PRELOAD=libGLX_mesa.so.0:/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so");
#endif
    for (const std::string& entry : extraEnvironment) environment.push_back(entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(LUMETRA_PROGRAM), nullptr};

    // This thread is on the host side of the private wire: so is the child.
    const pid_t child = fork();
    if (child == 0) {
      const int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int nothing = open("/dev/null", O_RDWR);
      dup2(nothing, 0);
      dup2(nothing, 1);
      dup2(errFile, 2);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    if (child < 0) return run;
    int status = 0;
    bool ended = false;
    auto exited = [&] {
      if (!ended) ended = waitpid(child, &status, WNOHANG) == child;
      return ended;
    };

    Window window = 0;
    run.shown = Until([&] { return exited() || (window = mDesktop.Find(child, false, "Lumetra")) != 0; },
                      kWindowMilliseconds) &&
                window != 0;
    if (run.shown) {
      run.window = mDesktop.Attributes(window);
      switch (way) {
        case Way::kMenu:
          mDesktop.Focus(window);
          mDesktop.Key(window, XK_f, Mod1Mask);
          if (Until([&] { return exited() || mDesktop.Find(child, true) != 0; }, kWindowMilliseconds))
            mDesktop.Key(window, XK_x, 0);
          break;
        case Way::kShortcut:
          mDesktop.Focus(window);
          mDesktop.Key(window, XK_q, ControlMask);
          break;
        case Way::kCloseButton: mDesktop.Close(window); break;
        case Way::kInterrupt: kill(child, SIGINT); break;
        case Way::kTerminate: kill(child, SIGTERM); break;
      }
    }
    if (!Until(exited, kExitMilliseconds)) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      run.err = ReadWhole(errPath) + "\n(did not end: killed)";
      return run;
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = ReadWhole(errPath);
    return run;
  }

  void LeaveEveryWay(int rounds) {
    for (int round = 0; round < rounds; ++round) {
      for (Way way : {Way::kMenu, Way::kShortcut, Way::kCloseButton, Way::kInterrupt, Way::kTerminate}) {
        SCOPED_TRACE(std::string(Name(way)) + ", round " + std::to_string(round + 1));
        const Run run = StartAndLeave(way);
        EXPECT_TRUE(run.shown) << "the window never showed";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
      }
    }
  }

  QTemporaryDir mHome;
  cDesktop mDesktop;
  int mRuns = 0;
};

TEST_F(ProgramExit, EveryWayOutEndsCleanlyWithoutCameras) {
  StartCameras(0);
  LeaveEveryWay(2);
}

TEST_F(ProgramExit, EveryWayOutEndsCleanlyWithCameras) {
  StartCameras(2);
  LeaveEveryWay(1);
}

// With no runtime folder named the program starts and ends without a word on stderr.
TEST_F(ProgramExit, StartsQuietlyWithNoRuntimeFolderNamed) {
  StartCameras(0);
  QDir().mkpath(mHome.filePath("tmp"));
  const Run run = StartAndLeave(Way::kCloseButton, {"XDG_RUNTIME_DIR=", "TMPDIR=" + mHome.filePath("tmp").toStdString()});
  EXPECT_TRUE(run.shown);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// A display scale that makes the default size larger than the screen: the window opens
// fitted inside the screen, its title bar and menus on it.
TEST_F(ProgramExit, WindowOpensInsideAScaledUpScreen) {
  StartCameras(0);
  const XWindowAttributes root = mDesktop.Root();
  for (const char* factor : {"1", "2"}) {
    SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") + factor);
    const Run run = StartAndLeave(Way::kCloseButton, {std::string("QT_SCALE_FACTOR=") + factor});
    ASSERT_TRUE(run.shown);
    EXPECT_GE(run.window.x, 0);
    EXPECT_GE(run.window.y, 0);
    EXPECT_LE(run.window.x + run.window.width, root.width);
    EXPECT_LE(run.window.y + run.window.height, root.height);
    EXPECT_GT(run.window.width * 2, root.width) << "still a window to work in";
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

}  // namespace
