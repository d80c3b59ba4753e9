#include "render/context/x_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>

namespace {

// The engine's highest thread priority (its time-critical threads' nice value).
constexpr int kServerNice = -15;

pid_t gServer = 0;
int gServerLog = -1;  // the server's own messages, read back when it fails to come up

void StopServer() {
  if (gServer <= 0) return;
  kill(gServer, SIGTERM);
  waitpid(gServer, nullptr, 0);
  gServer = 0;
}

// Xvfb writes the display number it chose to the descriptor given with -displayfd.
// The screen's size: 1280x1024, or LUMETRA_XVFB_SCREEN as WIDTHxHEIGHT (a run at a large
// scale needs the screen a user of that scale has).
bool ScreenSize(char* text, size_t size) {
  int width = 1280, height = 1024;
  if (const char* wanted = std::getenv("LUMETRA_XVFB_SCREEN")) {
    int w = 0, h = 0, used = 0;
    if (std::sscanf(wanted, "%5dx%5d%n", &w, &h, &used) != 2 || wanted[used] != '\0' || w < 320 || h < 240 ||
        w > 8192 || h > 8192)
      return false;
    width = w, height = h;
  }
  std::snprintf(text, size, "%dx%dx24", width, height);
  return true;
}

// What a server that has not given its number is doing: its state and kernel wait, and
// the first of its own messages.
std::string ServerReport(pid_t server) {
  std::string report;
  std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
  std::string line;
  if (std::getline(stat, line)) {
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size()) {
      report += " (state " + line.substr(close + 2, 1);
      std::ifstream wchan("/proc/" + std::to_string(server) + "/wchan");
      std::string wait;
      if (std::getline(wchan, wait) && !wait.empty() && wait != "0") report += ", waiting in " + wait;
      report += ")";
    }
  }
  if (gServerLog >= 0) {
    char text[1024];
    const ssize_t n = pread(gServerLog, text, sizeof text, 0);
    if (n > 0) report += "; it said: " + std::string(text, static_cast<size_t>(n));
  }
  return report;
}

bool StartServer(std::string* error) {
  char screen[32];
  if (!ScreenSize(screen, sizeof screen)) {
    if (error) *error = "LUMETRA_XVFB_SCREEN is not WIDTHxHEIGHT within 320x240 to 8192x8192";
    return false;
  }
  int pipeFds[2];
  // Close-on-exec: only Xvfb is given the write end (below), no other child either end.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  // The server's messages go to an unlinked file: nothing is left behind.
  char logPath[] = "/tmp/lumetra-xvfb-XXXXXX";
  gServerLog = mkostemp(logPath, O_CLOEXEC);
  if (gServerLog >= 0) unlink(logPath);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    if (error) *error = std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (child == 0) {
    // A test program that aborts (a sanitizer report, a crash) never runs its exit
    // handlers: the server goes with it instead of living on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    // Where the engine may raise its time-critical threads (root, as in CI) the server
    // stands with them: below them, on a few cores shared by tests that run cameras, it
    // was starved for minutes before it gave its number. Elsewhere this changes nothing.
    setpriority(PRIO_PROCESS, 0, kServerNice);
    close(pipeFds[0]);
    fcntl(pipeFds[1], F_SETFD, 0);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO);
      dup2(devNull, STDOUT_FILENO);
      dup2(gServerLog >= 0 ? gServerLog : devNull, STDERR_FILENO);
    }
    char fdText[16];
    std::snprintf(fdText, sizeof fdText, "%d", pipeFds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fdText, "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  gServer = child;
  std::atexit(StopServer);

  // A machine busy with other builds and tests can take Xvfb well past half a minute to
  // come up; a server that exits says so at once, so the long wait costs nothing then.
  std::string number;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    const ssize_t n = read(pipeFds[0], &c, 1);
    if (n <= 0) {
      exited = true;
      break;
    }
    if (c == '\n') break;
    number += c;
  }
  close(pipeFds[0]);
  if (number.empty()) {
    const std::string report = ServerReport(child);
    StopServer();
    if (error)
      *error = (exited ? "Xvfb did not start (is the xvfb package installed?)"
                       : "Xvfb did not give its display number within 180 s") + report;
    return false;
  }
  const std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

}  // namespace

bool EnsureDisplay(std::string* error) {
  static bool done = false;
  static bool ok = false;
  static std::string reason;
  if (!done) {
    done = true;
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    const char* display = std::getenv("DISPLAY");
    ok = (display && *display) || StartServer(&reason);
  }
  if (!ok && error) *error = reason;
  return ok;
}
