// A save cut short by a kill never harms the project on disk: a child process saves over
// an existing project and is killed at several points of the save; the project left
// behind must open, pass the integrity check and be the old project or the new one whole.
#include "core/devices/streamable_trackable.h"
#include "files/project/project_save_stages.h"
#include "files/project/tests/project_test_support.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace ProjectTesting;

constexpr const char* kChildVariable = "LUMETRA_PROJECT_SAVE_CHILD";
constexpr int kOldCameras = 1;
constexpr int kNewCameras = 2;

// The child's side: saves a project of two cameras and a trackable (some 6 MB, so the
// file takes a while to write) over the path, and kills itself at the stage
// named. Runs only when the kill test starts it.
TEST(ProjectSaveChild, SavesOverTheProjectAndDiesWhereTold) {
  const char* request = std::getenv(kChildVariable);
  if (!request) GTEST_SKIP() << "the kill test's child process";
  const std::string text = request;
  const std::string path = text.substr(0, text.find('|'));
  const std::string stage = text.substr(text.find('|') + 1);
  ProjectEngine engine;
  for (int i = 0; i < kNewCameras; ++i) engine.AddCamera(2000 + i);
  const Marker markers[] = {{0, 0, 0, 0, 0, 0}, {0.1f, 0, 0, 0, 0, 0}, {0, 0.2f, 0, 0, 0, 0}};
  engine.Core().AddTrackable(std::make_unique<cStreamableTrackable>(3, markers, true));
  SetProjectSaveObserver([stage](const char* reached) {
    if (stage == reached) ::raise(SIGKILL);
  });
  SaveProjectFile(engine.Core(), path);
}

pid_t StartChild(const std::string& path, const std::string& stage) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // A fresh process image: nothing of the parent's threads or locks comes along.
  const std::string request = path + "|" + stage;
  ::setenv(kChildVariable, request.c_str(), 1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::execl("/proc/self/exe", "project_tests", "--gtest_filter=ProjectSaveChild.*", static_cast<char*>(nullptr));
  ::_exit(127);
}

// Kills the child as soon as its new file appears beside the project, and reaps it.
int KillWhileWriting(pid_t pid, const TempFolder& folder, const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;   // finished first: the new project is whole
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      if (entry.path().string() != path) ::kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int SavedCameraCount(const std::string& path) {
  RawDatabase db(path);
  EXPECT_EQ(db.Value("PRAGMA integrity_check"), "ok");
  cProjectDatabase project = cProjectDatabase::OpenForReading(path, "");
  return static_cast<int>(ReadProjectContents(project).cameras.size());
}

TEST(ProjectSaveKill, TheOldProjectSurvivesAKillAnywhereInASave) {
  TempFolder folder;
  const std::string path = folder.File("project.lmp");
  {
    ProjectEngine engine;
    for (int i = 0; i < kOldCameras; ++i) engine.AddCamera(1000 + i);
    ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
  }
  const std::vector<uint8_t> old = FileBytes(path);

  struct Case { const char* stage; std::vector<int> allowed; };
  const Case cases[] = {
      {"captured", {kOldCameras}},                // before any file is touched
      {"written", {kOldCameras}},                 // the new database complete in memory
      {"writing", {kOldCameras, kNewCameras}},    // the new file half written beside the old
      {"replaced", {kNewCameras}},                // just after the new file took the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    WriteBytes(path, old);
    const pid_t pid = StartChild(path, c.stage);
    ASSERT_GT(pid, 0);
    int status = 0;
    if (std::string(c.stage) == "writing") {
      status = KillWhileWriting(pid, folder, path);
    } else {
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not reach " << c.stage;
    }
    const int cameras = SavedCameraCount(path);
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), cameras), c.allowed.end()) << cameras << " cameras";
    // A killed save may leave its unfinished file beside the project; it is never the
    // project, and the next save of the project removes it.
    {
      ProjectEngine engine;
      engine.AddCamera(1000);
      ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      EXPECT_EQ(entry.path().string(), path) << "left behind";
    }
  }
}

}  // namespace
