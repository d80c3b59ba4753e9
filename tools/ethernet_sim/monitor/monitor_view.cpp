/*
 * Turns the monitor's command line into options and a snapshot of its figures into lines of text,
 * without touching cameras or the terminal. ParseMonitorOptions checks each value before storing
 * it; SimulatedRate and SimulatorLimits put the streamer's caps into words, which the help and the
 * screen both reuse. RenderMonitorScreen lays out the summary first, gives the rows left over to
 * the cameras and cuts overlong lines last. Nothing is kept between calls, so each refresh depends
 * on its arguments alone.
 */
#include "tools/ethernet_sim/monitor/monitor_view.h"

#include "camera/core/camera.h"
#include "tools/ethernet_sim/frame_streamer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace EthernetSim {
namespace {

// The first test refuses what strtol would let through: a leading space or plus, and an empty
// text, which would read as 0 with nothing left over. errno is cleared because strtol sets it on
// overflow but does not reset it. out changes only on success.
bool ParseWhole(const char* text, long low, long high, long& out) {
  if (!text || !*text || *text == ' ' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

bool ParseSeconds(const char* text, double& out) {
  if (!text || !*text || *text == ' ' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // strtod also reads "inf" and "nan", hence the isfinite test; the upper bound keeps the run time
  // to ten million seconds.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 1e7) return false;
  out = value;
  return true;
}

struct TypeName {
  const char* name;
  int videoType;
};
// These names end up in MonitorOptions::type, and SimulatedRate compares that text with
// "grayscale" and "mjpeg", so renaming an entry means changing it there and in the --type messages
// as well.
const TypeName kTypes[] = {{"objects", Visorium::kVideoTypeObject},
                           {"segments", Visorium::kVideoTypeSegment},
                           {"precision", Visorium::kVideoTypePrecision},
                           {"grayscale", Visorium::kVideoTypeGrayscale},
                           {"mjpeg", Visorium::kVideoTypeMJPEG}};

// The result is cut at 511 characters, so longer texts have to be joined from several calls.
// Strings must be passed as c_str(), since the arguments are not type-checked here.
std::string Format(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

}  // namespace

// Works from left to right and stops at the first problem or help request. Options before that
// point have already been stored, and a repeated option overrides the earlier one.
MonitorParse ParseMonitorOptions(int argc, const char* const* argv, MonitorOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") return MonitorParse::kHelp;
    if (option == "--sync") {
      options.sync = true;
      continue;
    }
    const bool takesValue = option == "--cameras" || option == "--rate" || option == "--type" ||
                            option == "--seconds" || option == "--usb";
    if (!takesValue) {
      error = "unknown option '" + option + "'";
      return MonitorParse::kError;
    }
    if (i + 1 >= argc) {
      error = option + " needs a value";
      return MonitorParse::kError;
    }
    // The next argument is taken as the value whatever it looks like: "--rate --sync" fails as a
    // bad number and does not switch sync on.
    const char* value = argv[++i];
    long number = 0;
    const auto whole = [&](long low, long high, int& field) {
      if (!ParseWhole(value, low, high, number)) {
        error = option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                ", not '" + value + "'";
        return false;
      }
      field = static_cast<int>(number);
      return true;
    };
    if (option == "--cameras") {
      if (!whole(1, kMonitorMaxCameras, options.cameras)) return MonitorParse::kError;
    } else if (option == "--rate") {
      if (!whole(kMonitorMinRate, kMonitorMaxRate, options.rate)) return MonitorParse::kError;
    } else if (option == "--usb") {
      if (!whole(0, kMonitorMaxUsb, options.usb)) return MonitorParse::kError;
    } else if (option == "--seconds") {
      if (!ParseSeconds(value, options.seconds)) {
        error = std::string("--seconds takes a number of seconds, 0 or more, not '") + value + "'";
        return MonitorParse::kError;
      }
    } else {
      // Only --type gets here, because takesValue let through five options and the other four are
      // handled above. A new option with a value needs its own branch, or it would be read as a
      // type.
      bool known = false;
      for (const TypeName& type : kTypes) {
        if (type.name == std::string(value)) {
          options.type = type.name;
          options.videoType = type.videoType;
          known = true;
        }
      }
      if (!known) {
        error = std::string("--type takes objects, segments, precision, grayscale or mjpeg, not '") + value + "'";
        return MonitorParse::kError;
      }
    }
  }
  return MonitorParse::kRun;
}

// The ranges and defaults in the option list are plain text, while SimulatorLimits formats its
// figures from the constants; when a limit or default changes, edit this text too.
std::string MonitorHelp(const std::string& program) {
  return "usage: " + program +
         " [options]\n"
         "Simulated Ethernet cameras looking at a moving scene on a private wire, found, brought\n"
         "up and synchronised by the camera library, with a live table of what arrives.\n"
         "\n"
         "  --cameras N   simulated Ethernet cameras, 1 to 64 (default 8)\n"
         "  --rate R      frames per second asked of every camera, 30 to 250 (default 120)\n"
         "  --type T      objects, segments, precision, grayscale or mjpeg (default objects)\n"
         "  --sync        add a simulated synchronisation device (default off)\n"
         "  --seconds S   stop after S seconds; 0 runs until Ctrl-C (default 0)\n"
         "  --usb N       simulated USB cameras beside them, 0 to 16 (default 0)\n"
         "  -h, --help    show this help and exit\n"
         "\n" +
         SimulatorLimits() +
         "\n"
         "Ctrl-C stops and shows the shutdown's progress; a second Ctrl-C stops at once.\n"
         "Exit status: 0 after --seconds, 130 when interrupted, 2 for a bad option, 3 when the\n"
         "private network cannot be made or the cameras do not come up.\n";
}

// Asking mjpeg for 200 returns 125 and the reason; asking for 120 returns 120 and clears why, so
// an empty why means the rate was kept. why may be null. The lowest rate the options accept is 30,
// so grayscale from the command line comes out at 10.
int SimulatedRate(const std::string& type, int rate, std::string* why) {
  if (type == "grayscale" && rate > kGrayscaleRate) {
    if (why) *why = Format("grayscale runs at %d fps, not %d (the simulated cameras send at most %d images a second)",
                           kGrayscaleRate, rate, kGrayscaleRate);
    return kGrayscaleRate;
  }
  if (type == "mjpeg" && rate > kMJPEGRate) {
    if (why) *why = Format("MJPEG runs at %d fps, not %d (the simulated cameras send at most %d MJPEG frames a second)",
                           kMJPEGRate, rate, kMJPEGRate);
    return kMJPEGRate;
  }
  if (why) why->clear();
  return rate;
}

std::string SimulatorLimits() {
  return Format("Simulator limits: 1 to %d cameras, %d to %d fps, 0 to %d USB cameras;\n"
                "grayscale at most %d fps (bandwidth), MJPEG at most %d fps with a new picture\n"
                "at most %d times a second (CPU; the frames between repeat it).\n",
                kMonitorMaxCameras, kMonitorMinRate, kMonitorMaxRate, kMonitorMaxUsb, kGrayscaleRate, kMJPEGRate,
                kMJPEGEncodeRate);
}

std::string MJPEGNote(double decodedPerSecond, double undecodablePerSecond) {
  return Format("MJPEG %.1f/s decoded, %.1f/s undecodable", decodedPerSecond, undecodablePerSecond);
}

// With 1000 arrived, 990 grouped and up to 4 held, 6 are reported as in no group. A difference of
// zero or less leaves the note as it was.
std::string WithUngroupedFrames(const std::string& note, long arrived, long grouped, int held) {
  const long lost = arrived - grouped - held;
  if (lost <= 0) return note;
  return (note.empty() ? "" : note + "; ") + Format("%ld in no group", lost);
}

namespace {

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A summary line wider than the terminal breaks at its wide gaps, the rest indented.
void AddWrapped(std::vector<std::string>& lines, const std::string& line, int columns) {
  // A width of 0 or less means no limit, here and in the rest of the screen code.
  if (columns <= 0 || static_cast<int>(line.size()) <= columns) {
    lines.push_back(line);
    return;
  }
  std::string current;
  for (size_t from = 0; from <= line.size();) {
    size_t gap = line.find("   ", from);
    if (gap == std::string::npos) gap = line.size();
    const std::string part = line.substr(from, gap - from);
    // Parts of 20, 15 and 10 characters at 40 columns: the first two join to 38, the third would
    // make 51 and starts a new indented line. A part that is too wide by itself stays whole here
    // and is cut at the end of RenderMonitorScreen.
    if (!current.empty() && static_cast<int>(current.size() + 3 + part.size()) > columns) {
      lines.push_back(current);
      current = "  " + part;
    } else {
      current += (current.empty() ? "" : "   ") + part;
    }
    from = gap + 3;
  }
  if (!current.empty()) lines.push_back(current);
}

}  // namespace

std::vector<std::string> RenderMonitorScreen(const MonitorScreen& screen, int rows, int columns) {
  const MonitorOptions& o = screen.options;
  std::vector<std::string> lines;
  AddWrapped(lines,
             Format("Lumetra pipeline monitor   %.1f s   %s%s%s   %s at %d fps asked   Ctrl-C stops", screen.elapsed,
                    Plural(o.cameras, "camera", "cameras").c_str(), o.sync ? " + sync device" : "",
                    o.usb > 0 ? Format(" + %d USB", o.usb).c_str() : "", o.type.c_str(), o.rate),
             columns);
  // Before the first group the share is shown as 0, which avoids dividing by zero.
  const double completeShare = screen.groups > 0 ? 100.0 * screen.complete / screen.groups : 0.0;
  AddWrapped(lines,
             Format("Frame groups %.1f/s   with every camera %.1f %%   by frame id %d   latency mean %.3f ms, "
                    "max %.3f ms",
                    screen.groupsPerSecond, completeShare, screen.byFrameId, screen.latencyMeanMs,
                    screen.latencyMaxMs),
             columns);
  std::string why;
  // Called just for the reason; the rate asked stays in the heading and the note explains the
  // lower one.
  SimulatedRate(o.type, o.rate, &why);
  const std::string limits = SimulatorLimits();
  // The limits text ends in a newline, so the loop stops right after its last line and adds no
  // blank one.
  for (size_t from = 0; from < limits.size();) {
    const size_t end = limits.find('\n', from);
    lines.push_back(limits.substr(from, end - from));
    from = end == std::string::npos ? limits.size() : end + 1;
  }
  if (!why.empty()) AddWrapped(lines, "Note: " + why + ".", columns);
  if (!screen.status.empty()) lines.push_back(screen.status);
  for (const std::string& device : screen.devices) lines.push_back(device);
  lines.emplace_back();
  lines.push_back("frames/s and kB/s over the last second; dropped and incomplete since the start");
  lines.push_back(Format("%-15s %6s %-9s %8s %7s %7s %6s %7s %6s", "camera", "serial", "state", "frames/s", "dropped",
                         "incompl", "temp C", "fan rpm", "kB/s"));
  // The camera's row, and its note (MJPEG decoding) after it when the row has no room for it.
  const auto row = [columns](const MonitorCameraRow& c) {
    // Names and states are cut to their column widths to stay under the headings. A row is 79
    // characters unless a number outgrows its field, so at 80 columns a note goes on a line of its
    // own, while at 120 a note of up to 39 characters stays beside the row.
    std::string line = Format("%-15.15s %6d %-9.9s %8.1f %7ld %7ld", c.name.c_str(), c.serial, c.state.c_str(),
                              c.framesPerSecond, c.dropped, c.incomplete);
    line += c.temperature >= 0 ? Format(" %6.1f", c.temperature) : Format(" %6s", "-");
    line += c.fanSpeed >= 0 ? Format(" %7.0f", c.fanSpeed) : Format(" %7s", "-");
    line += Format(" %6.0f", c.kilobytesPerSecond);
    std::vector<std::string> out{line};
    if (!c.note.empty()) {
      if (columns <= 0 || static_cast<int>(line.size() + 2 + c.note.size()) <= columns) out[0] += "  " + c.note;
      else out.push_back("  " + c.note);
    }
    return out;
  };
  // Ethernet cameras by serial, then the USB ones by serial: the same order every refresh.
  std::vector<MonitorCameraRow> cameras = screen.cameras;
  // A row counts as USB when its note is exactly "USB". The stable sort leaves cameras with equal
  // serials in the order they came.
  std::stable_sort(cameras.begin(), cameras.end(), [](const MonitorCameraRow& a, const MonitorCameraRow& b) {
    const bool usbA = a.note == "USB", usbB = b.note == "USB";
    return usbA != usbB ? usbB : a.serial < b.serial;
  });
  const auto hidden = [](int count) {
    return "... " + Plural(count, "more camera", "more cameras") +
           " not shown: enlarge the terminal (totals above count them all)";
  };
  std::vector<std::string> table;
  int fitting = 0;  // cameras whose lines fit with room for the note of the hidden ones
  // Counted after the whole summary and the table heading are in lines, so anything added to the
  // summary must come before this. It can be zero or negative on a small terminal.
  const int room = rows - static_cast<int>(lines.size());
  const int count = static_cast<int>(cameras.size());
  for (int i = 0; i < count; ++i) {
    const std::vector<std::string> camera = row(cameras[static_cast<size_t>(i)]);
    // Every camera but the last must leave one line free for the note about hidden ones. With room
    // 5 and 8 one-line cameras, four fit and the fifth line says 4 more; with 5 cameras all are
    // shown, as the last needs no spare line. A camera and its note line go in together or not at
    // all.
    const int needed = static_cast<int>(table.size() + camera.size()) + (i + 1 < count ? 1 : 0);
    if (needed > room) break;
    table.insert(table.end(), camera.begin(), camera.end());
    ++fitting;
  }
  if (fitting == count) {
    lines.insert(lines.end(), table.begin(), table.end());
  } else if (room >= 1) {
    lines.insert(lines.end(), table.begin(), table.end());
    lines.push_back(hidden(count - fitting));
  } else if (rows > 0) {
    // Not even the summary fits: its top, and the note that cameras are hidden.
    lines.resize(static_cast<size_t>(rows - 1));
    // Room below 1 means lines already held at least rows entries, so the resize just shortened
    // them and this note takes the last row.
    if (count > 0) lines.push_back(hidden(count));
  }
  for (std::string& line : lines) {
    // Device, status and camera lines are not wrapped above, so this cut is what keeps them from
    // running past the terminal's edge and upsetting the row count.
    if (columns > 0 && static_cast<int>(line.size()) > columns) line.resize(static_cast<size_t>(columns));
  }
  return lines;
}

}  // namespace EthernetSim
