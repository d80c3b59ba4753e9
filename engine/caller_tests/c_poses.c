/* A caller of the engine library written in C that tracks a body: beside simulated cameras
 * (lumetra_with_cameras --still-body FOLDER), it initialises the engine, loads the cameras'
 * calibration and the trackables from FOLDER, runs LM_Update until the body has been
 * tracked for a while and compares its pose with FOLDER/truth.txt. Exits 0 when every
 * check held, 1 otherwise. Prints one line per failed check and the pose it read.
 *
 *   engine_c_poses FOLDER CAMERAS */
#define _GNU_SOURCE
#include "QVLumetrax64.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int failed = 0;

static void Check(int condition, const char* what) {
  if (!condition) {
    ++failed;
    printf("failed: %s\n", what);
  }
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static void Pause(void) {
  struct timespec pause = {0, 2 * 1000 * 1000};
  nanosleep(&pause, NULL);
}

/* Smallest difference of two angles in degrees. */
static double AngleDifference(double a, double b) {
  double d = fmod(fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: engine_c_poses FOLDER CAMERAS\n");
    return 2;
  }
  const char* folder = argv[1];
  const int cameras = atoi(argv[2]);
  char path[4096];
  double truth[6];
  snprintf(path, sizeof path, "%s/truth.txt", folder);
  FILE* file = fopen(path, "r");
  if (!file || fscanf(file, "%lf %lf %lf %lf %lf %lf", &truth[0], &truth[1], &truth[2], &truth[3], &truth[4],
                      &truth[5]) != 6) {
    printf("failed: cannot read %s\n", path);
    return 1;
  }
  fclose(file);

  Check(LM_Initialize() == LM_SUCCESS, "initialise");
  double deadline = Now() + 60.0;
  while (LM_CameraCount() < cameras && Now() < deadline) {
    LM_Update();
    Pause();
  }
  Check(LM_CameraCount() == cameras, "every simulated camera found");

  snprintf(path, sizeof path, "%s/calibration.cal", folder);
  Check(LM_LoadCalibration(path) == LM_SUCCESS, "calibration loaded");
  snprintf(path, sizeof path, "%s/trackables.tra", folder);
  Check(LM_LoadTrackables(path) == LM_SUCCESS, "trackables loaded");
  Check(LM_TrackableCount() == 1, "one trackable");

  /* Tracked in 50 processed frames in a row, each pose near the truth and near the first. */
  enum { kFrames = 50 };
  int tracked = 0, frames = 0;
  float first[3] = {0, 0, 0};
  double worstPosition = 0.0, worstAngle = 0.0, spread = 0.0;
  float x = 0, y = 0, z = 0, qx = 0, qy = 0, qz = 0, qw = 0, yaw = 0, pitch = 0, roll = 0;
  deadline = Now() + 30.0;
  while (tracked < kFrames && Now() < deadline) {
    if (LM_Update() != LM_SUCCESS) {
      Pause();
      continue;
    }
    ++frames;
    if (!LM_IsTrackableTracked(0)) {
      tracked = 0;
      worstPosition = worstAngle = spread = 0.0;
      continue;
    }
    LM_TrackableLocation(0, &x, &y, &z, &qx, &qy, &qz, &qw, &yaw, &pitch, &roll);
    if (tracked == 0) first[0] = x, first[1] = y, first[2] = z;
    ++tracked;
    const double position = sqrt(pow(x - truth[0], 2) + pow(y - truth[1], 2) + pow(z - truth[2], 2));
    const double angle = fmax(AngleDifference(yaw, truth[3]),
                              fmax(AngleDifference(pitch, truth[4]), AngleDifference(roll, truth[5])));
    const double moved = sqrt(pow(x - first[0], 2) + pow(y - first[1], 2) + pow(z - first[2], 2));
    worstPosition = fmax(worstPosition, position);
    worstAngle = fmax(worstAngle, angle);
    spread = fmax(spread, moved);
  }
  printf("%d frames processed; last pose %.4f %.4f %.4f m, %.2f %.2f %.2f deg (truth %.4f %.4f %.4f)\n", frames, x,
         y, z, yaw, pitch, roll, truth[0], truth[1], truth[2]);
  printf("over %d tracked frames: worst position error %.2f mm, worst angle error %.2f deg, spread %.2f mm\n",
         tracked, worstPosition * 1000, worstAngle, spread * 1000);
  Check(tracked == kFrames, "tracked in 50 frames in a row");
  Check(worstPosition < 0.005, "position within 5 mm of the truth");
  Check(worstAngle < 1.0, "angles within 1 degree of the truth");
  Check(spread < 0.001, "pose stable within 1 mm");
  Check(fabs(qx * qx + qy * qy + qz * qz + qw * qw - 1.0) < 1e-4, "unit quaternion");

  Check(LM_Shutdown() == LM_SUCCESS, "shutdown");
  Check(LM_FinalCleanup() == LM_SUCCESS, "final clean-up");
  printf("%s\n", failed ? "FAILED" : "passed");
  return failed ? 1 : 0;
}
