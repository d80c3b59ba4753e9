// The camera information texts of a tile: mode and frame data top left, notices bottom
// centre, synchronisation and transport data bottom left, status and health messages
// bottom right, name and imager settings top right. Sizes follow the sensor height so a
// small sensor's texts fit its tile.
#include "camera/core/camera.h"
#include "camera/frames/camera_status.h"
#include "camera/frames/frame.h"
#include "camera/input/input_base.h"
#include "render/context/gl.h"
#include "render/fonts/gl_font.h"
#include "render/views/camera_views.h"
#include "render/views/camera_views_tile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// All three carry TextYDown because the tile is drawn with y growing downwards. They differ only
// in how a text lies relative to the x it is given.
constexpr int kLeft = TextYDown | TextShadow;
constexpr int kRight = TextYDown | TextShadow | TextAlignRight;
constexpr int kCentre = TextYDown | TextShadow | TextAlignCenter;

// "hh:mm:ss:ff.s" with blanks written as zeros.
std::string TimecodeText(uint32_t timecode, uint32_t subframe) {
  // %2d pads a single digit with a blank, so timecode 0x01020304 with subframe 0 first reads " 1:
  // 2: 3: 4.0", and the loop below turns it into "01:02:03:04.0".
  char text[64];
  std::snprintf(text, sizeof text, "%2d:%2d:%2d:%2d.%d", static_cast<int>(timecode >> 24),
                static_cast<int>((timecode >> 16) & 0xFF), static_cast<int>((timecode >> 8) & 0xFF),
                static_cast<int>(timecode & 0xFF), static_cast<int>(subframe));
  for (char* p = text; *p; ++p)
    if (*p == ' ') *p = '0';
  return text;
}

std::string VersionText(const uint8_t* v) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return text;
}

}  // namespace

// Runs inside the transform DrawTile has set up, so positions are camera pixels with y downwards.
// Each corner's block keeps its own x and y cursor; adding a row to one corner cannot move the
// others. The sync status is the one DrawCameraViews read for the whole draw, so the tiles agree
// on it.
void cCameraViews::DrawInformation(const Tile& t) {
  const cCameraViewSettings& settings = *t.settings;
  if (!settings.cameraInfoOverlay || !settings.verboseCameraInfo) return;
  Visorium::Camera& camera = *t.camera;
  Visorium::Frame* frame = t.frame;
  // From 480 rows up the scale is 1. A sensor of 240 rows gets N = 0.5, hence titles of size 16,
  // rows of size 8 and a row step of 7.5.
  const float N = InformationScale(static_cast<int>(t.camH));
  const float K = 32 * N, S = 16 * N, G = -1 * N;
  // G is negative, so rows stand slightly closer than their text size: 15 apart for size 16 at
  // full scale.
  const float line = S + G;

  const cSyncStatusView& sync = mSync;
  const bool hasSync = mHasSync;
  // White without a sync status, yellow when it is valid and not recording, red when it is
  // recording or invalid. The frame mode and the camera name share this colour.
  float syncColour[3] = {1, 1, 1};
  if (hasSync) {
    syncColour[1] = sync.valid && !sync.recording ? 1.0f : 0.0f;
    syncColour[2] = 0;
  }

  // Without a frame only this corner stays empty; the other blocks do not need one.
  if (frame) {
    float x = 5, y = 2;
    glColor3fv(syncColour);
    Text(*mTextFont, x, y, kLeft, K, "%s", FrameModeName(frame->FrameType(), frame->MJPEGQuality()));
    y += K + G;
    x += 10;
    float c = 140;
    glColor3f(0.75f, 0.75f, 1);
    // Captures by reference, so each call sees the current c and moves y on for the next row. The
    // value is right-aligned at column c, and an empty value leaves the label alone.
    auto row = [&](const char* label, const std::string& value) {
      Text(*mFixedFont, x, y, kLeft, S, "%s", label);
      if (!value.empty()) Text(*mFixedFont, x + c * N, y, kRight, S, "%s", value.c_str());
      y += line;
    };
    char value[64];
    if (hasSync && sync.valid && sync.timecodePresent) {
      // Widens the value column for the longer time code. It stays widened for the rows below, so
      // their values still line up.
      c = 190;
      row("Time Code", TimecodeText(sync.timecode, sync.subframe));
    }
    // The buffer is reused for several rows; row draws its text before returning, so the next
    // print may overwrite it.
    std::snprintf(value, sizeof value, "%.4fs", frame->TimeStamp());
    row("Time", value);
    row("Data Rate", DataRateText(camera.DataRate()));
    std::snprintf(value, sizeof value, "%3d", frame->FrameID());
    row("Frame ID", value);
    std::snprintf(value, sizeof value, "%.0f", t.item->VisualFrameRate());
    row("Visual FPS", value);
    // Two conditions: a status was delivered at all, and that status calls itself valid. The
    // recording and lock rows mean something only when both hold.
    const bool syncValid = hasSync && sync.valid;
    row("Sync Info", syncValid ? "Valid" : "Missing");
    if (syncValid) {
      row("Recording", sync.recording ? "Yes" : "No");
      row("Ext Lock", sync.externalLock ? "Yes" : "No");
    }
    const bool image = frame->IsImageType();
    // Image frames and empty frames get no object count; an empty frame that is no image is named
    // further down instead.
    if (!image && !frame->HasNoObjects()) {
      std::snprintf(value, sizeof value, "%3d", frame->ObjectCount());
      row("Objects", value);
    }
    y += line;
    if (frame->HasNoObjects() && !image) row("Empty Frame", "");
    if (frame->IsInvalid()) row("Corrupt Frame", "");
  }

  // Baseline of the lowest row for the three bottom blocks, which grow upwards by subtracting
  // line. For 480 rows: 480 - 2 - 22.5 = 455.5.
  const float bottom = t.camH - 2 - 1.5f * line;
  {
    float y = bottom;
    if (settings.activeLabelling) {
      glColor3f(1, 0.5f, 0);
      Text(*mTextFont, t.camW / 2, y, kCentre, S, "Tracking Active Beacon Markers");
      y -= line;
    }
    // Takes the lowest row, or the one above it when the labelling notice is already there.
    if (t.item->IsAutoMasking()) {
      glColor3f(0.75f, 0.75f, 1);
      Text(*mTextFont, t.camW / 2, y, kCentre, S, "...Auto Masking...");
    }
  }

  {
    const float x = 15;
    float y = bottom;
    const cGroupSyncView group = t.item->GroupSync();
    // This colour holds for the stamp and spread rows; the sync row chooses its own, so mode 0
    // shows the first two in blue and "Sync: None" in red.
    if (group.mode == 1)
      glColor3f(1, 0.3f, 0.3f);
    else
      glColor3f(0.75f, 0.75f, 1);
    Text(*mFixedFont, x, y, kLeft, S, "Frame Stamp : %.3fs", group.timestamp);
    y -= line;
    // The explicit plus is needed because printf writes only a minus by itself. Seconds become
    // milliseconds: an offset of 0.00025 reads "+0.250ms".
    if (group.frameOffset > 0)
      Text(*mFixedFont, x, y, kLeft, S, "Frame Spread: %.2fms (+%.3fms)", group.frameSpread * 1000,
           group.frameOffset * 1000);
    else
      Text(*mFixedFont, x, y, kLeft, S, "Frame Spread: %.2fms (%.3fms)", group.frameSpread * 1000,
           group.frameOffset * 1000);
    y -= line;
    if (group.mode == 1) {
      glColor3f(1, 0.3f, 0.3f);
      Text(*mFixedFont, x, y, kLeft, S, "Sync: Software");
    } else if (group.mode == 2) {
      glColor3f(0.75f, 0.75f, 1);
      Text(*mFixedFont, x, y, kLeft, S, "Sync: Hardware");
    } else {
      glColor3f(1, 0.3f, 0.3f);
      Text(*mFixedFont, x, y, kLeft, S, "Sync: None");
    }
    y -= line;
    // Each call moves y up, so the row drawn first ends up lowest.
    auto versionRow = [&](const char* label, const uint8_t* version) {
      Text(*mFixedFont, x, y, kLeft, S, "%s", label);
      Text(*mFixedFont, x + 150, y, kLeft, S, "%s", VersionText(version).c_str());
      y -= line;
    };
    const int input = camera.InputType();
    // USB cameras list versions only above revision 20; input types other than USB and Ethernet
    // add nothing here.
    if (input == Visorium::kInputTypeUSB && camera.Revision() > 20) {
      y -= line;
      glColor3f(0.9f, 0.9f, 1);
      versionRow("FPGA Version", camera.FPGAVersion());
      versionRow("Firmware Version", camera.FirmwareVersion());
    } else if (input == Visorium::kInputTypeEthernet) {
      y -= line;
      glColor3f(0.9f, 0.9f, 1);
      cNetworkCountersView counters;
      // The counters may be used only when this returns true, so the result is kept for the
      // bootloader row at the end as well.
      const bool hasCounters = t.item->NetworkCounters(counters);
      if (hasCounters) {
        auto rate = [&](const char* label, float bytesPerSecond) {
          Text(*mFixedFont, x, y, kLeft, S, "%s", label);
          // A KB is 1000 bytes here, unlike the 1024 in DataRateText: 2500 bytes per second reads
          // "2.500 KB/sec".
          Text(*mFixedFont, x + 150, y, kLeft, S, "%.3f KB/sec", bytesPerSecond / 1000.0);
          y -= line;
        };
        auto count = [&](const char* label, int value) {
          Text(*mFixedFont, x, y, kLeft, S, "%s", label);
          Text(*mFixedFont, x + 150, y, kLeft, S, "%d", value);
          y -= line;
        };
        rate("Out Of Band Data:", counters.outOfBandRate);
        rate("Bad Data:", counters.outOfBandRate);
        rate("Good Data:", counters.goodDataRate);
        count("Aggregation Failures:", counters.aggregationFailures);
        count("Aggregation Successes:", counters.aggregationSuccesses);
        count("Packets Rejected:", counters.packetsRejected);
        count("Packets Accepted", counters.packetsAccepted);
      }
      versionRow("FPGA Version", camera.FPGAVersion());
      versionRow("Firmware Version", camera.FirmwareVersion());
      if (hasCounters) versionRow("Bootloader Version", counters.bootloaderVersion);
    }
  }

  if (settings.cameraHealthInfo) {
    Visorium::cCameraStatus& status = camera.Status();
    // Comes before the counts are read, so the loops index the lists as this call leaves them.
    status.Expire();
    const float x = t.camW - 15;
    float y = bottom;
    glColor3f(1, 0.3f, 0.3f);
    auto message = [&](const char* text) {
      // A null or empty text uses up no row, so the list shows no gaps.
      if (!text || !*text) return;
      Text(*mTextFont, x, y, kRight, S, "%s", text);
      y -= line;
    };
    const int messages = status.MessageCount();
    for (int i = 0; i < messages; ++i) message(status.MessageText(i));
    const int flags = status.FlagCount();
    for (int i = 0; i < flags; ++i) message(status.FlagText(i));
  }

  {
    float x = t.camW - 5, y = 2;
    glColor3fv(syncColour);
    Text(*mTextFont, x - 2, y, kRight, K, "%s", camera.Name().c_str());
    y += K + G;
    x -= 10;
    glColor3f(0.75f, 0.75f, 1);
    // A null format draws the label alone, for states that have no number. Otherwise format must
    // hold exactly one conversion for a double. Labels end at x, and values start valueOffset
    // scaled units to the left of it.
    auto row = [&](const char* label, const char* format, double value, float valueOffset) {
      Text(*mFixedFont, x, y, kRight, S, "%s", label);
      if (format) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        Text(*mFixedFont, x - valueOffset * N, y, kLeft, S, "%s", text);
      }
      y += line;
    };
    auto integer = [&](const char* label, int value) {
      Text(*mFixedFont, x, y, kRight, S, "%s", label);
      Text(*mFixedFont, x - 110 * N, y, kLeft, S, "%d", value);
      y += line;
    };
    // Under automatic exposure the label replaces the number, so the column keeps the same height.
    if (camera.AEC())
      row("Automatic Exposure", nullptr, 0, 0);
    else
      integer("Exposure", camera.Exposure());
    integer("Threshold", camera.Threshold());
    integer("Intensity", camera.Intensity());
    integer("Frame Rate", camera.FrameRate());
    if (camera.AGC()) row("Automatic Gain Control", nullptr, 0, 0);
    // A camera with the switch shows one of the two labels in either position, whereas the two
    // modes below appear only while they are on.
    if (camera.HasIRFilterSwitch()) row(camera.IRFilter() ? "IR Spectrum" : "Visible Spectrum", nullptr, 0, 0);
    if (camera.HasContinuousIR() && camera.ContinuousIR()) row("Continuous IR Illumination", nullptr, 0, 0);
    if (camera.HasQuietMode() && camera.QuietMode()) row("Silent Recording", nullptr, 0, 0);
    const bool temperature = camera.HasTemperature(), fan = camera.HasFanSpeed();
    // One blank row sets off the sensor readings, even if just one of them exists.
    if (temperature || fan) y += line;
    if (temperature) row("Temperature", "%.3f", camera.Temperature(), 120);
    if (fan) row("Fan Speed", "%.3f", camera.FanSpeed(), 120);
    if (camera.CustomFPGAImage()) {
      y += line;
      // The mismatch is a fraction: 0.125 reads "12.5% Custom Bitstream".
      Text(*mFixedFont, x, y, kRight, S, "%.1f%% Custom Bitstream", camera.CustomImageMismatch() * 100);
      y += line;
    }
  }
}
