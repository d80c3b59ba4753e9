// engine_fuzz_seeds: writes the seed inputs of the engine's fuzz targets as the engine
// itself writes them, from simulated cameras watching the moving bodies:
//
//   lumetra_with_cameras --cameras 4 --moving-bodies DIR -- engine_fuzz_seeds DIR engine/fuzz
//
// It starts the engine as a library caller does, loads the cameras' true calibration and
// the bodies' trackables from DIR, waits until a body is tracked, records a short take,
// and writes into the fuzz folder:
//   calibration_apply_seeds/four_cameras.cal              the engine's calibration file
//   take_playback_seeds/four_cameras.tim                  the recorded take
//   project_apply_seeds/four_cameras.lmp                  the project (LM_SaveProject)
//   project_apply_seeds/revision9_illumination_max.lmp    the same, camera 0 stored as a
//       revision-9 camera with illumination 2147483647
// The whole project (DIR/whole.lmp) holds 4 MB a trackable and 0.7 MB a camera's
// blocking mask, too much for an input that is mutated and written out thousands of
// times: the seeds leave those rows out (a project may lack them) and are compacted.
// Exits 0 when every file was written, 1 otherwise, 2 for bad arguments.
#include "QVLumetrax64.h"

#include "core/app_core.h"
#include "core/timeline/timeline.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr int kCameras = 4;
constexpr int kTakeFrames = 12;   // frame groups of the take: small, yet a real take
constexpr double kWaitSeconds = 60.0;

using Clock = std::chrono::steady_clock;

bool Fail(const std::string& what) {
  std::fprintf(stderr, "engine_fuzz_seeds: %s\n", what.c_str());
  return false;
}

// Steps the engine until done holds or the wait runs out.
template <class Done>
bool StepUntil(Done&& done) {
  const auto end = Clock::now() + std::chrono::duration<double>(kWaitSeconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    if (LM_Update() != LM_SUCCESS) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs the statements on a copy of the whole project, then compacts it.
bool WriteTrimmedCopy(const std::string& whole, const std::string& path, const std::string& statements) {
  std::error_code error;
  std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return false;
  sqlite3* db = nullptr;
  const std::string sql = "delete from trackables where name glob 'trackable[0-9]*';"
                          "update trackables set data = '0' where name = 'trackablecount';"
                          "delete from camera0 where name = 'hardwarebitmask';"
                          "delete from camera1 where name = 'hardwarebitmask';"
                          "delete from camera2 where name = 'hardwarebitmask';"
                          "delete from camera3 where name = 'hardwarebitmask';" +
                          statements + "vacuum;";
  const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

bool Run(const std::string& truth, const std::filesystem::path& out) {
  namespace fs = std::filesystem;
  if (LM_Initialize() != LM_SUCCESS) return Fail("the engine did not start");
  cAppCore& core = *cAppCore::Existing();
  if (!StepUntil([] { return LM_CameraCount() == kCameras; })) return Fail("the simulated cameras were not found");
  if (LM_LoadCalibration((truth + "/calibration.cal").c_str()) != LM_SUCCESS) return Fail("calibration not loaded");
  if (LM_LoadTrackables((truth + "/trackables.tra").c_str()) != LM_SUCCESS) return Fail("trackables not loaded");
  if (!StepUntil([] { return LM_IsTrackableTracked(0); })) return Fail("no body was tracked");

  core.StartRecording();
  if (!StepUntil([&] { return core.Timeline()->Track(0) && core.Timeline()->Track(0)->FrameCount() >= kTakeFrames; })) {
    return Fail("nothing was recorded");
  }
  core.GoLive();

  for (const char* folder : {"project_apply_seeds", "calibration_apply_seeds", "take_playback_seeds"}) {
    fs::create_directories(out / folder);
  }
  try {
    core.SaveTimeline((out / "take_playback_seeds" / "four_cameras.tim").c_str());
  } catch (const char* text) {
    return Fail(std::string("take not saved: ") + text);
  }
  if (!core.SaveCalibration((out / "calibration_apply_seeds" / "four_cameras.cal").string())) {
    return Fail("calibration not saved");
  }
  const std::string whole = truth + "/whole.lmp";
  if (LM_SaveProject(whole.c_str()) != LM_SUCCESS) return Fail("project not saved");
  if (!WriteTrimmedCopy(whole, (out / "project_apply_seeds" / "four_cameras.lmp").string(), "")) {
    return Fail("the project seed not written");
  }
  if (!WriteTrimmedCopy(whole, (out / "project_apply_seeds" / "revision9_illumination_max.lmp").string(),
                        "update camera0 set data = '9' where name = 'revision';"
                        "update camera0 set data = '2147483647' where name = 'illumination';")) {
    return Fail("the revision-9 project not written");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::printf("usage: engine_fuzz_seeds TRUTH_FOLDER FUZZ_FOLDER (no options, no defaults)\n"
                "  run beside 4 simulated cameras: lumetra_with_cameras --cameras 4 --moving-bodies\n"
                "  TRUTH_FOLDER -- engine_fuzz_seeds TRUTH_FOLDER engine/fuzz\n");
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "engine_fuzz_seeds: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: engine_fuzz_seeds TRUTH_FOLDER FUZZ_FOLDER\n");
    return 2;
  }
  const bool written = Run(argv[1], argv[2]);
  LM_FinalCleanup();
  return written ? 0 : 1;
}
