/* A caller of the engine library written in C: initialises the engine, lists its cameras,
 * exercises the camera exports on every camera it finds and with bad arguments, and shuts
 * down. Exits 0 when every check held, 1 otherwise, 77 when it cannot be isolated from the
 * network. Prints one line per failed check and a closing count. */
#define _GNU_SOURCE
#include "QVLumetrax64.h"
#include "private_network.h"

#include <stdio.h>
#include <string.h>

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

int main(void) {
  if (!LumetraEnterPrivateNetwork()) {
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
  Check(LM_Update() == LM_NO_FRAME_AVAILABLE, "update without cameras");

  int count = LM_CameraCount();
  Check(count >= 0, "camera count");
  printf("%d cameras\n", count);
  for (int i = 0; i < count; ++i) {
    const char* name = LM_CameraName(i);
    Check(name != NULL, "camera name");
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

  Check(LM_Shutdown() == LM_SUCCESS, "shut down");
  Check(LM_CameraCount() == 0, "no cameras after shutdown");
  Check(LM_FinalCleanup() == LM_SUCCESS, "final clean-up");

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
