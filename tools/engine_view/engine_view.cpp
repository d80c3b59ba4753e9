// lumetra_engine_view: drives the engine through its library as an outside program does
// and shows, refreshed in place once a second, the cameras, the frame rate and frame-step
// time, the markers, and each trackable's pose with its error against the truth. Runs
// beside simulated cameras that write the truth (lumetra_with_cameras --moving-bodies).
//
//   lumetra_engine_view FOLDER CAMERAS [--seconds S]
//
// FOLDER holds calibration.cal, trackables.tra and truth.txt. Streams Orbicast in unicast
// (commands 1510, data 1511), VRPN (3883) and trackd (4994) in the caller's network;
// LUMETRA_STREAMS_ON_HOST (from lumetra_with_cameras) says how they are reached from the
// machine, and is shown. Lines fit 80 columns; the last screen is drawn
// however short --seconds is. Exit status: 0 after --seconds, 130 on Ctrl-C
// (143 on SIGTERM), 2 for a bad option, 3 when the cameras or files cannot be had.
#include "QVLumetrax64.h"

#include <sqlite3.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t gSignal = 0;
void OnSignal(int signal) { gSignal = signal; }

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The circle a body's origin travels (engine world, metres).
struct Truth {
  double centre[3] = {0, 0, 0};
  double radius = 0;
};

struct TrackableRow {
  bool tracked = false;
  float pose[6] = {};  // x, y, z (m), yaw, pitch, roll (degrees)
  int trackedFrames = 0, frames = 0;
  double worstError = 0;  // mm, last second
  double worstTilt = 0;   // degrees, last second
};

bool ReadTruth(const std::string& folder, std::vector<Truth>& out) {
  std::FILE* file = std::fopen((folder + "/truth.txt").c_str(), "re");
  if (!file) return false;
  Truth t;
  char name[64];
  while (std::fscanf(file, "%lf %lf %lf %lf %63[^\n]", &t.centre[0], &t.centre[1], &t.centre[2], &t.radius, name) ==
         5) {
    out.push_back(t);
  }
  std::fclose(file);
  return !out.empty();
}

int Usage(const char* why) {
  std::fprintf(stderr, "lumetra_engine_view: %s\nusage: lumetra_engine_view FOLDER CAMERAS [--seconds S]\n", why);
  return 2;
}

// Terminal rows and columns; 24 x 80 when not a terminal.
void TerminalSize(int& rows, int& columns) {
  winsize size{};
  rows = 24, columns = 80;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) rows = size.ws_row, columns = size.ws_col;
}

// The library has no call for the Orbicast type: a project the engine saved itself, with
// the type set to unicast, sets it and leaves every other setting as it was. Unicast is
// what reaches a client through the run's relay (a group does not cross the namespaces).
bool UseUnicastOrbicast(const std::string& folder) {
  const std::string path = folder + "/streaming.lmp";
  if (LM_SaveProject(path.c_str()) != LM_SUCCESS) return false;
  sqlite3* db = nullptr;
  bool changed = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                 sqlite3_exec(db, "UPDATE streaming SET data = '0' WHERE name = 'orbicastmulticast'", nullptr, nullptr,
                              nullptr) == SQLITE_OK &&
                 sqlite3_changes(db) == 1;
  sqlite3_close(db);
  return changed && LM_LoadProject(path.c_str()) == LM_SUCCESS;
}

// Parts split by "; " packed into lines of at most width columns (a part longer than
// that gets a line of its own); later lines are indented.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  bool fresh = true;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("; ", at);
    const std::string part = end == std::string::npos ? text.substr(at) : text.substr(at, end + 1 - at);
    at = end == std::string::npos ? text.size() : end + 2;
    if (!fresh && line.size() + 1 + part.size() > width) {
      lines.push_back(line);
      line = "  ";
      fresh = true;
    }
    if (!fresh) line += ' ';
    line += part;
    fresh = false;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: lumetra_engine_view FOLDER CAMERAS [--seconds S (default: until Ctrl-C)]\n");
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[3], "--seconds") == 0) return Usage("--seconds needs a value");
  if (argc != 3 && argc != 5) return Usage("FOLDER and CAMERAS are needed");
  const std::string folder = argv[1];
  char* end = nullptr;
  const long cameras = std::strtol(argv[2], &end, 10);
  if (*end != '\0' || cameras < 1 || cameras > 64) return Usage("CAMERAS is a whole number from 1 to 64");
  double seconds = 0;
  if (argc == 5) {
    if (std::strcmp(argv[3], "--seconds") != 0) return Usage((std::string("unknown option ") + argv[3]).c_str());
    seconds = std::strtod(argv[4], &end);
    if (*end != '\0' || !std::isfinite(seconds) || seconds < 0) return Usage("--seconds takes a number >= 0");
  }
  std::vector<Truth> truth;
  if (!ReadTruth(folder, truth)) {
    std::fprintf(stderr, "lumetra_engine_view: no truth in %s/truth.txt\n", folder.c_str());
    return 3;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const bool terminal = isatty(STDOUT_FILENO);

  const Clock::time_point start = Clock::now();
  LM_Initialize();
  const bool unicast = UseUnicastOrbicast(folder);
  const char* onHost = std::getenv("LUMETRA_STREAMS_ON_HOST");
  std::printf("waiting for %ld cameras...\n", cameras);
  std::fflush(stdout);
  while (LM_CameraCount() < cameras && Seconds(start) < 60 && !gSignal) {
    LM_Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int status = 0;
  if (LM_CameraCount() < cameras && !gSignal) {
    std::fprintf(stderr, "lumetra_engine_view: only %d of %ld cameras came up\n", LM_CameraCount(), cameras);
    status = 3;
  }
  const int calibration = status || gSignal ? 0 : LM_LoadCalibration((folder + "/calibration.cal").c_str());
  const int trackables = status || gSignal ? 0 : LM_LoadTrackables((folder + "/trackables.tra").c_str());
  if (calibration || trackables) {
    std::fprintf(stderr, "lumetra_engine_view: calibration: %s, trackables: %s\n", LM_GetResultString(calibration),
                 LM_GetResultString(trackables));
    status = 3;
  }
  const int orbicast = LM_StreamQV(true);
  const int vrpn = LM_StreamVRPN(true, 3883);
  const int trackd = LM_StreamTrackd(true);

  std::vector<TrackableRow> rows(static_cast<size_t>(std::min<int>(LM_TrackableCount(), truth.size())));
  Clock::time_point second = Clock::now();
  const Clock::time_point running = Clock::now();
  int frames = 0;
  double stepTotal = 0, stepMax = 0;
  // The cameras' own rate, from the steps between the frames' time stamps: frames the engine
  // did not process leave wider steps, so the two rates side by side show them. The lower
  // quartile step stands against both the clock's jitter and up to three frames in four lost.
  double lastStamp = -1;
  std::vector<double> stampSteps;
  while (!status && !gSignal) {
    const Clock::time_point before = Clock::now();
    if (LM_Update() != LM_SUCCESS) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      const double step = Seconds(before) * 1000.0;
      const double stamp = LM_FrameTimeStamp();
      if (lastStamp >= 0 && stamp > lastStamp) stampSteps.push_back(stamp - lastStamp);
      lastStamp = stamp;
      ++frames;
      stepTotal += step;
      stepMax = std::max(stepMax, step);
      for (size_t i = 0; i < rows.size(); ++i) {
        TrackableRow& row = rows[i];
        ++row.frames;
        row.tracked = LM_IsTrackableTracked(static_cast<int>(i));
        if (!row.tracked) continue;
        ++row.trackedFrames;
        float q[4];
        float* p = row.pose;
        LM_TrackableLocation(static_cast<int>(i), &p[0], &p[1], &p[2], &q[0], &q[1], &q[2], &q[3], &p[3], &p[4],
                             &p[5]);
        const Truth& t = truth[i];
        const double radial = std::hypot(p[0] - t.centre[0], p[2] - t.centre[2]) - t.radius;
        row.worstError = std::max(row.worstError, std::hypot(radial, p[1] - t.centre[1]) * 1000.0);
        row.worstTilt = std::max(row.worstTilt, static_cast<double>(std::max(std::fabs(p[4]), std::fabs(p[5]))));
      }
    }
    // The last screen is always drawn, however short the run (--seconds 0.5).
    const bool ending = seconds > 0 && Seconds(running) >= seconds;
    if (Seconds(second) < 1.0 && !ending) continue;

    int height = 0, width = 0;
    TerminalSize(height, width);
    std::string screen;
    char line[512];
    int lines = 0;
    auto add = [&](const char* text) {
      ++lines;
      screen.append(text, std::min<size_t>(std::strlen(text), static_cast<size_t>(width)));
      screen += terminal ? "\033[K\n" : "\n";
    };
    char rate[32] = "-";
    if (!stampSteps.empty()) {
      const auto quartile = stampSteps.begin() + static_cast<std::ptrdiff_t>(stampSteps.size() / 4);
      std::nth_element(stampSteps.begin(), quartile, stampSteps.end());
      std::snprintf(rate, sizeof rate, "%.0f", 1.0 / *quartile);
    }
    std::snprintf(line, sizeof line, "engine library  %.0f s  %d camera%s  %.1f frames/s processed, cameras send %s/s",
                  Seconds(running), LM_CameraCount(), LM_CameraCount() == 1 ? "" : "s", frames / Seconds(second), rate);
    add(line);
    std::snprintf(line, sizeof line, "frame step %.2f ms mean, %.2f ms max   markers %d", frames ? stepTotal / frames : 0.0,
                  stepMax, LM_FrameMarkerCount());
    add(line);
    std::snprintf(line, sizeof line, "streaming: Orbicast %s, VRPN %s, trackd %s",
                  orbicast ? "failed to start" : unicast ? "(unicast 1510/1511)" : "(multicast)",
                  vrpn ? "failed to start" : "(3883)", trackd ? "failed to start" : "(4994)");
    add(line);
    if (onHost) {
      for (const std::string& part : Wrap(std::string("on this machine: ") + onHost, static_cast<size_t>(width)))
        add(part.c_str());
    } else {
      add("inside the run's private network only");
    }
    add("trackable    tracked     x m     y m     z m    yaw  pitch   roll error mm tilt");
    for (size_t i = 0; i < rows.size(); ++i) {
      TrackableRow& row = rows[i];
      const char* name = LM_TrackableName(static_cast<int>(i));
      if (row.trackedFrames == 0) {
        // Zeros would read as a perfect pose.
        std::snprintf(line, sizeof line, "%-10.10s %4d/%-4d  not tracked", name ? name : "?", row.trackedFrames,
                      row.frames);
      } else {
        std::snprintf(line, sizeof line, "%-10.10s %4d/%-4d %7.3f %7.3f %7.3f %6.1f %6.1f %6.1f %8.2f %4.1f",
                      name ? name : "?", row.trackedFrames, row.frames, row.pose[0], row.pose[1], row.pose[2],
                      row.pose[3], row.pose[4], row.pose[5], row.worstError, row.worstTilt);
      }
      add(line);
      row = TrackableRow{};
    }
    add("camera                          2D objects");
    const int shown = std::max(0, std::min(LM_CameraCount(), height - lines - 1));
    // By name, whatever order the cameras were found in.
    std::vector<std::string> names;
    for (int c = 0; c < LM_CameraCount(); ++c) {
      const char* name = LM_CameraName(c);
      names.push_back(name ? name : "?");
    }
    std::vector<int> order(names.size());
    for (size_t c = 0; c < order.size(); ++c) order[c] = static_cast<int>(c);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
    for (int k = 0; k < shown; ++k) {
      const int c = order[static_cast<size_t>(k)];
      const char* name = LM_CameraName(c);
      std::snprintf(line, sizeof line, "%-31.31s %10d", name ? name : "?", LM_CameraMarkerCount(c));
      add(line);
    }
    if (shown < LM_CameraCount()) {
      std::snprintf(line, sizeof line, "... %d more cameras not shown", LM_CameraCount() - shown);
      add(line);
    }
    if (terminal) screen = "\033[H" + screen + "\033[J";
    std::fputs(screen.c_str(), stdout);
    std::fflush(stdout);
    frames = 0;
    stepTotal = stepMax = 0;
    stampSteps.clear();
    second = Clock::now();
    if (ending) break;
  }
  if (gSignal) std::printf("\nstopping...\n");
  LM_Shutdown();
  LM_FinalCleanup();
  if (gSignal) return 128 + gSignal;
  return status;
}
