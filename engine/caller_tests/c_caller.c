/* A caller of the engine library written in C: initialises the engine, lists its cameras,
 * exercises the camera exports on every camera it finds and with bad arguments, and shuts
 * down. Exits 0 when every check held, 1 otherwise, 77 when it cannot be isolated from the
 * network. Prints one line per failed check and a closing count.
 *
 *   engine_c_caller            in a network namespace of its own: no cameras
 *   engine_c_caller N          already beside N simulated cameras (lumetra_with_cameras):
 *                              waits until the engine holds all N */
#define _GNU_SOURCE
#include "QVLumetrax64.h"
#include "private_network.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int passed = 0;
static int failed = 0;

static void Check(int condition, const char* what) {
  if (condition) {
    ++passed;
  } else {
    ++failed;
    printf("failed: %s\n", what);
  }
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  const int expected = argc > 1 ? atoi(argv[1]) : 0;
  if (expected == 0 && !LumetraEnterPrivateNetwork()) {
    printf("no private network namespace; skipped\n");
    return 77;
  }

  /* Before initialisation nothing is there and nothing is touched. */
  Check(LM_CameraCount() == 0, "no cameras before initialisation");
  Check(LM_Update() == LM_NOT_INITIALIZED, "update before initialisation");
  Check(LM_GetCamera(0) == NULL, "no camera object before initialisation");
  Check(strcmp(LM_GetResultString(LM_NO_FRAME_AVAILABLE), "No frame available") == 0, "result text 14");
  Check(strcmp(LM_GetResultString(16), "Unknown") == 0, "result text 16");

  Check(LM_Initialize() == LM_SUCCESS, "initialise");
  Check(LM_Initialize() == LM_SUCCESS, "second initialise");
  if (expected == 0) Check(LM_Update() == LM_NO_FRAME_AVAILABLE, "update without cameras");

  /* Discovery and bring-up take a few seconds; the frame step takes the cameras in. */
  const double deadline = Now() + 60.0;
  while (LM_CameraCount() < expected && Now() < deadline) {
    LM_Update();
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  int count = LM_CameraCount();
  Check(count == expected, "every simulated camera in the engine");
  printf("%d cameras\n", count);
  for (int i = 0; i < count; ++i) {
    const char* name = LM_CameraName(i);
    Check(name != NULL && name[0] != '\0', "camera name");
    Check(LM_GetCamera(i) != NULL, "camera object");
    Check(LM_SetCameraSettings(i, 2, 100, 200, 15), "camera settings");
    Check(LM_CameraMarkerCount(i) >= 0, "camera marker count");
    printf("  %d: %s at (%.3f, %.3f, %.3f)\n", i, name ? name : "?", LM_CameraXLocation(i), LM_CameraYLocation(i),
           LM_CameraZLocation(i));
  }

  float x = 7.0f, y = 8.0f;
  Check(!LM_CameraMarker(count, 0, &x, &y) && x == 7.0f && y == 8.0f, "marker of a camera past the end");
  Check(LM_CameraOrientationMatrix(count, 0) == 0.0f, "orientation of a camera past the end");
  Check(LM_GetCamera(-1) == NULL, "camera -1");
  Check(LM_CameraName(count) == NULL, "name past the end");
  Check(!LM_SetCameraAEC(count, true), "AEC past the end");
  Check(LM_GetCameraManager() != NULL, "camera manager");

  /* A trackables save that cannot be written returns 16, as the header says. */
  char folder[] = "/tmp/lumetra_c_caller_XXXXXX";
  if (mkdtemp(folder) != NULL) {
    char path[256];
    snprintf(path, sizeof path, "%s/missing/x.tra", folder);
    Check(LM_SaveTrackables(path) == 16, "trackables save into a missing folder");
    Check(LM_SaveTrackables(NULL) == 16, "trackables save without a file");
    snprintf(path, sizeof path, "%s/saved.tra", folder);
    Check(LM_SaveTrackables(path) == LM_SUCCESS, "trackables save");
    remove(path);
    remove(folder);
  } else {
    Check(0, "temporary folder");
  }

  Check(LM_Shutdown() == LM_SUCCESS, "shut down");
  Check(LM_CameraCount() == 0, "no cameras after shutdown");
  Check(LM_FinalCleanup() == LM_SUCCESS, "final clean-up");

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
