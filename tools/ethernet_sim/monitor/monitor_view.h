#pragma once

#include <string>
#include <vector>

// The pipeline monitor's options and screen, apart from the live pipeline so that both
// can be checked without cameras. The screen is a list of lines for a terminal of a given
// size: the summary first, then one row per camera as many as fit.
namespace EthernetSim {

struct MonitorOptions {
  int cameras = 8;
  int rate = 120;
  std::string type = "objects";
  int videoType = 2;  // the camera library's code of `type` (2: objects)
  bool sync = false;
  double seconds = 0.0;  // 0: until interrupted
  int usb = 0;
};

// The limits the options accept.
constexpr int kMonitorMaxCameras = 64;
constexpr int kMonitorMinRate = 30;
constexpr int kMonitorMaxRate = 250;
constexpr int kMonitorMaxUsb = 16;

enum class MonitorParse { kRun, kHelp, kError };
// Every number is read whole (no trailing characters, no blanks, within its range); a
// bad or unknown option is named in error.
MonitorParse ParseMonitorOptions(int argc, const char* const* argv, MonitorOptions& options, std::string& error);
std::string MonitorHelp(const std::string& program);

// The rate the simulated cameras really send for a video type asked at `rate`, and why
// when it is lower.
int SimulatedRate(const std::string& type, int rate, std::string* why);
// Every cap of the simulator, as one line.
std::string SimulatorLimits();

// A camera row's notes: MJPEG decoding per second, and the frames that arrived since the
// start but joined no group (a frame whose id another camera missed; in grayscale, which
// has no frame ids, a frame of a camera that ran ahead). Up to `held` frames may still be
// waiting for their group and are not counted; nothing is said when no frame is lost.
std::string MJPEGNote(double decodedPerSecond, double undecodablePerSecond);
std::string WithUngroupedFrames(const std::string& note, long arrived, long grouped, int held);

struct MonitorCameraRow {
  std::string name;
  int serial = 0;
  std::string state;
  double framesPerSecond = 0.0;
  long dropped = 0;       // since the start
  long incomplete = 0;    // groups without this camera's frame, since the start
  double temperature = -1.0;  // below 0: none
  double fanSpeed = -1.0;
  double kilobytesPerSecond = 0.0;
  std::string note;       // e.g. MJPEG decoding
};

struct MonitorScreen {
  double elapsed = 0.0;
  MonitorOptions options;
  double groupsPerSecond = 0.0;
  int groups = 0;
  int complete = 0;
  int byFrameId = 0;
  double latencyMeanMs = 0.0;
  double latencyMaxMs = 0.0;
  std::vector<MonitorCameraRow> cameras;
  std::vector<std::string> devices;  // further lines (the sync device)
  std::string status;                // e.g. the shutdown's progress
};

// Lines no longer than `columns`, at most `rows` of them.
std::vector<std::string> RenderMonitorScreen(const MonitorScreen& screen, int rows, int columns);

}  // namespace EthernetSim
