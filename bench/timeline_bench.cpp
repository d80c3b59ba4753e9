// A long take end to end: one group of 16 cameras at 120 fps recorded into its track
// (compressed frames made from a camera's record bytes with a 96-byte packet, as a
// recording group makes them), saved as a timeline file, loaded back and played forward
// and backward frame by frame the way the frame step walks it (next recorded time over
// all tracks, then each track's frame at that time). Rows: minutes of take; one iteration each, the phases side by side.
// One thread. Counters: camera frames per second of each phase, file MB, the take's
// own memory estimate and the process's peak resident memory after each phase (MB); the
// load's own peak (from its start: the resident high-water mark's rise, which counts
// every page the load touched, allocator slack and read buffers included) in MB and over
// the file's size, what the loaded records hold on the heap (store_MB, counted from the
// records themselves), and the load's and the save's seconds, so growth with the take's
// length shows row to row. The machine's load at the start is in the context.
#include "camera/frames/compressed_frame.h"
#include "bench/load_average.h"
#include "camera/util/serializer.h"
#include "core/tests/timeline/timeline_test_support.h"
#include "core/timeline/timeline.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCameras = 16;
constexpr int kRate = 120;
constexpr int kPacketBytes = 96;  // a precision packet of a few markers

const bool kContext = [] {
  benchmark::AddCustomContext("load_average_at_start", LoadAverage());
  benchmark::AddCustomContext("threads", "1");
  return true;
}();

// A memory line of the process's status ("VmHWM:" the peak, "VmRSS:" now), in MB.
double StatusMB(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == name) {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
  }
  return 0.0;
}

double PeakResidentMB() { return StatusMB("VmHWM:"); }
double ResidentMB() { return StatusMB("VmRSS:"); }


// Starts the peak over again from what the process holds now, so a phase's own peak
// shows (Linux: writing 5 to clear_refs resets the high-water mark).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The process's processor seconds: on a machine busy with other work the wall clock
// counts their share too.
double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Walks the take from one end to the other as playback does; returns the camera frames
// delivered.
int64_t Play(cTimeline& take, bool forward) {
  for (int t = 0; t < take.TrackCount(); ++t) take.Track(t)->Frame(-1);
  int64_t delivered = 0;
  double time = forward ? take.StartTime() : take.EndTime();
  for (;;) {
    const double at = forward ? time + 0.0001 : time;
    for (int t = 0; t < take.TrackCount(); ++t) {
      if (cTimelineFrame* frame = take.Track(t)->FrameAt(at)) delivered += frame->CameraFrameCount();
    }
    const double next = forward ? take.NextFrameTime(time) : take.PreviousFrameTime(time);
    if (next == time) break;
    time = next;
  }
  return delivered;
}

void BM_LongTake(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0)) * 60 * kRate;
  const int64_t cameraFrames = static_cast<int64_t>(frames) * kCameras;
  const std::string path = "/tmp/lm_timeline_bench_" + std::to_string(::getpid()) + ".tim";
  double record = 0, save = 0, load = 0, forward = 0, backward = 0, fileMB = 0, takeMB = 0;
  double peakRecorded = 0, peakLoaded = 0, loadPeak = 0, storeMB = 0, saveCpu = 0, loadCpu = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      cTimeline take;
      take.AddTrack(new cTimelineTrack);  // one group of all the cameras
      const TimelineTesting::Bytes packet(kPacketBytes, 0x5A);
      for (int f = 0; f < frames; ++f) {
        auto* frame = new cTimelineFrame(kCameras, f / static_cast<double>(kRate));
        for (int c = 0; c < kCameras; ++c) {
          const TimelineTesting::Bytes bytes = TimelineTesting::CameraFrameRecord(1000 + c, f, packet, true, 11);
          frame->Add(new Visorium::CompressedFrame(bytes.data(), static_cast<int>(bytes.size()), 2));
        }
        take.Track(0)->Append(frame);
      }
      record = Seconds(start);
      takeMB = take.MemoryUsage() / 1048576.0;
      peakRecorded = PeakResidentMB();
      start = std::chrono::steady_clock::now();
      const double cpu = CpuSeconds();
      take.Save(path);
      save = Seconds(start);
      saveCpu = CpuSeconds() - cpu;
    }
    {
      // The recorded take's freed memory goes back to the system first, or the load
      // would reuse it unseen.
      ::malloc_trim(0);
      ResetPeak();
      const double before = ResidentMB();
      start = std::chrono::steady_clock::now();
      const double cpu = CpuSeconds();
      std::unique_ptr<cTimeline> loaded = cTimeline::Load(path);
      load = Seconds(start);
      loadCpu = CpuSeconds() - cpu;
      peakLoaded = PeakResidentMB();
      loadPeak = peakLoaded - before;
      int64_t held = 0;
      for (int t = 0; t < loaded->TrackCount(); ++t) {
        const cTimelineTrack& track = *loaded->Track(t);
        held += static_cast<int64_t>(track.FrameCount()) * static_cast<int64_t>(sizeof(void*) + sizeof(cTimelineFrame));
        for (int f = 0; f < track.FrameCount(); ++f) held += track.Frame(f)->HeapBytes();
      }
      storeMB = static_cast<double>(held) / 1048576.0;
      start = std::chrono::steady_clock::now();
      const int64_t ahead = Play(*loaded, true);
      forward = Seconds(start);
      start = std::chrono::steady_clock::now();
      const int64_t back = Play(*loaded, false);
      backward = Seconds(start);
      if (ahead != cameraFrames || back != cameraFrames) state.SkipWithError("playback missed frames");
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    fileMB = static_cast<double>(file.tellg()) / 1048576.0;
    std::remove(path.c_str());
  }
  state.counters["threads"] = 1;
  state.counters["camera_frames"] = static_cast<double>(cameraFrames);
  state.counters["record_fps"] = cameraFrames / record;
  state.counters["save_fps"] = cameraFrames / save;
  state.counters["load_fps"] = cameraFrames / load;
  state.counters["play_fwd_fps"] = cameraFrames / forward;
  state.counters["play_back_fps"] = cameraFrames / backward;
  state.counters["file_MB"] = fileMB;
  state.counters["take_MB"] = takeMB;
  state.counters["peak_recorded_MB"] = peakRecorded;
  state.counters["peak_loaded_MB"] = peakLoaded;
  // What the load itself added at its peak, and that over the file's size (target < 1.5).
  state.counters["load_peak_MB"] = loadPeak;
  state.counters["load_peak_per_file"] = fileMB > 0 ? loadPeak / fileMB : 0;
  state.counters["store_MB"] = storeMB;
  state.counters["load_s"] = load;
  state.counters["save_s"] = save;
  state.counters["load_cpu_s"] = loadCpu;
  state.counters["save_cpu_s"] = saveCpu;
}

BENCHMARK(BM_LongTake)->Arg(1)->Arg(10)->Arg(30)->ArgName("minutes")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
