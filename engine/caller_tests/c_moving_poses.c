/* A caller of the engine library written in C that tracks moving bodies: beside simulated
 * cameras (lumetra_with_cameras --moving-bodies FOLDER), it initialises the engine, loads
 * the cameras' calibration, then loads the bodies' trackables LOADS times over, and after
 * each load checks every pose reported tracked in the next FRAMES processed frames, from
 * the first on, against the truth: the bodies' markers placed by the reported poses must
 * lie within 1 mm of where the scene puts them at one moment common to the whole frame.
 * Exits 0 when every check held, 1 otherwise; prints each pose that was wrong.
 *
 *   engine_c_moving_poses FOLDER CAMERAS LOADS FRAMES */
#define _GNU_SOURCE
#include "QVLumetrax64.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxBodies = 8, kMaxModel = 7, kMaxCandidates = 4096 };

static const double kTolerance = 0.001; /* metres */

/* A body of the scene (lumetra_with_cameras' truth.txt and motion.txt): its origin travels
 * a circle about centre at speed rad/s from phase while it turns about the vertical at
 * spin rad/s; its markers are its trackable's model. Engine world, metres. */
typedef struct {
  double centre[3], radius, phase, speed, spin;
  int markers;
  double model[kMaxModel][3];
} Body;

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

/* Where the scene puts model marker m of body b at time t (the simulator turns the body
 * about its vertical and works with z negated). */
static void TrueMarker(const Body* b, int m, double t, double out[3]) {
  const double a = b->phase + b->speed * t, s = b->spin * t;
  const double c = cos(s), n = sin(s);
  const double mx = b->model[m][0], my = b->model[m][1], mz = -b->model[m][2];
  const double ox = b->centre[0] + b->radius * cos(a), oz = -b->centre[2] + b->radius * sin(a);
  out[0] = ox + c * mx + n * mz;
  out[1] = b->centre[1] + my;
  out[2] = -(oz - n * mx + c * mz);
}

/* A reported pose: a model marker lies at conj(q) m q + position. */
typedef struct {
  double position[3], q[4]; /* x, y, z, w */
} Pose;

static void PlacedMarker(const Body* b, int m, const Pose* p, double out[3]) {
  /* v' = u v u* with u = conj(q). */
  const double ux = -p->q[0], uy = -p->q[1], uz = -p->q[2], uw = p->q[3];
  const double* v = b->model[m];
  const double tx = 2.0 * (uy * v[2] - uz * v[1]);
  const double ty = 2.0 * (uz * v[0] - ux * v[2]);
  const double tz = 2.0 * (ux * v[1] - uy * v[0]);
  out[0] = v[0] + uw * tx + (uy * tz - uz * ty) + p->position[0];
  out[1] = v[1] + uw * ty + (uz * tx - ux * tz) + p->position[1];
  out[2] = v[2] + uw * tz + (ux * ty - uy * tx) + p->position[2];
}

/* The largest distance of a tracked body's placed markers from the truth at time t. */
static double FrameError(const Body* bodies, int count, const int* tracked, const Pose* poses, double t) {
  double worst = 0.0;
  for (int b = 0; b < count; ++b) {
    if (!tracked[b]) continue;
    for (int m = 0; m < bodies[b].markers; ++m) {
      double truth[3], placed[3];
      TrueMarker(&bodies[b], m, t, truth);
      PlacedMarker(&bodies[b], m, &poses[b], placed);
      const double d = sqrt(pow(truth[0] - placed[0], 2) + pow(truth[1] - placed[1], 2) + pow(truth[2] - placed[2], 2));
      if (d > worst) worst = d;
    }
  }
  return worst;
}

/* The frame's error at the moment that fits it best: the moments at which a tracked body's
 * reported position lies at its angle on the circle (up to latest seconds) are tried,
 * the best few refined. */
static double BestFrameError(const Body* bodies, int count, const int* tracked, const Pose* poses, double latest,
                             double* when) {
  static double candidates[kMaxCandidates];
  int n = 0;
  for (int b = 0; b < count; ++b) {
    if (!tracked[b]) continue;
    const double angle =
        atan2(-poses[b].position[2] + bodies[b].centre[2], poses[b].position[0] - bodies[b].centre[0]);
    const double period = 2.0 * M_PI / bodies[b].speed;
    double t = fmod((angle - bodies[b].phase) / bodies[b].speed, period);
    if (t < 0.0) t += period;
    for (; t <= latest && n < kMaxCandidates; t += period) candidates[n++] = t;
  }
  double best = INFINITY;
  *when = 0.0;
  for (int pass = 0; pass < 3; ++pass) {
    /* The candidate whose moment fits best, not yet refined. */
    int pick = -1;
    double pickError = INFINITY;
    for (int i = 0; i < n; ++i) {
      const double e = FrameError(bodies, count, tracked, poses, candidates[i]);
      if (e < pickError) pickError = e, pick = i;
    }
    if (pick < 0) break;
    double t0 = candidates[pick];
    candidates[pick] = candidates[--n];
    /* Coarse steps over 40 ms around it, then a ternary search on the best step. */
    double step = 0.0005, tBest = t0, eBest = pickError;
    for (double t = t0 - 0.02; t <= t0 + 0.02; t += step) {
      const double e = FrameError(bodies, count, tracked, poses, t);
      if (e < eBest) eBest = e, tBest = t;
    }
    double lo = tBest - step, hi = tBest + step;
    for (int i = 0; i < 60; ++i) {
      const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
      if (FrameError(bodies, count, tracked, poses, m1) < FrameError(bodies, count, tracked, poses, m2)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    const double e = FrameError(bodies, count, tracked, poses, (lo + hi) / 2.0);
    if (e < eBest) eBest = e, tBest = (lo + hi) / 2.0;
    if (eBest < best) best = eBest, *when = tBest;
  }
  return best;
}

static int ReadBodies(const char* folder, Body* bodies) {
  char path[4096], name[64];
  snprintf(path, sizeof path, "%s/truth.txt", folder);
  FILE* truth = fopen(path, "r");
  snprintf(path, sizeof path, "%s/motion.txt", folder);
  FILE* motion = fopen(path, "r");
  int count = 0;
  while (truth && motion && count < kMaxBodies) {
    Body* b = &bodies[count];
    if (fscanf(truth, "%lf %lf %lf %lf %63[^\n]", &b->centre[0], &b->centre[1], &b->centre[2], &b->radius, name) != 5 ||
        fscanf(motion, "%lf %lf %lf %63[^\n]", &b->phase, &b->speed, &b->spin, name) != 4) {
      break;
    }
    ++count;
  }
  if (truth) fclose(truth);
  if (motion) fclose(motion);
  return count;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: engine_c_moving_poses FOLDER CAMERAS LOADS FRAMES\n");
    return 2;
  }
  const char* folder = argv[1];
  const int cameras = atoi(argv[2]), loads = atoi(argv[3]), frames = atoi(argv[4]);
  const double start = Now();
  setvbuf(stdout, NULL, _IONBF, 0);
  Body bodies[kMaxBodies];
  const int count = ReadBodies(folder, bodies);
  if (count == 0) {
    printf("failed: no bodies in %s/truth.txt and motion.txt\n", folder);
    return 1;
  }
  char path[4096], what[256];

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

  int trackedFrames[kMaxBodies] = {0}, processed = 0, wrong = 0;
  double worst = 0.0;
  for (int load = 0; load < loads && !failed; ++load) {
    Check(LM_LoadTrackables(path) == LM_SUCCESS, "trackables loaded");
    Check(LM_TrackableCount() == count, "a trackable per body");
    if (failed) break;
    for (int b = 0; b < count; ++b) {
      bodies[b].markers = LM_TrackableMarkerCount(b);
      if (bodies[b].markers > kMaxModel) bodies[b].markers = kMaxModel;
      for (int m = 0; m < bodies[b].markers; ++m) {
        float x = 0, y = 0, z = 0;
        LM_TrackableMarker(b, m, &x, &y, &z);
        bodies[b].model[m][0] = x, bodies[b].model[m][1] = y, bodies[b].model[m][2] = z;
      }
    }
    deadline = Now() + 120.0;
    for (int frame = 0; frame < frames && Now() < deadline;) {
      if (LM_Update() != LM_SUCCESS) {
        Pause();
        continue;
      }
      int tracked[kMaxBodies] = {0}, any = 0;
      Pose poses[kMaxBodies];
      for (int b = 0; b < count; ++b) {
        tracked[b] = LM_IsTrackableTracked(b);
        if (!tracked[b]) continue;
        any = 1;
        ++trackedFrames[b];
        float x, y, z, qx, qy, qz, qw, yaw, pitch, roll;
        LM_TrackableLocation(b, &x, &y, &z, &qx, &qy, &qz, &qw, &yaw, &pitch, &roll);
        const double p[7] = {x, y, z, qx, qy, qz, qw};
        memcpy(poses[b].position, p, sizeof poses[b].position);
        memcpy(poses[b].q, p + 3, sizeof poses[b].q);
      }
      ++processed;
      if (any) {
        double when = 0.0;
        const double error = BestFrameError(bodies, count, tracked, poses, Now() - start + 600.0, &when);
        if (error > worst) worst = error;
        if (error > kTolerance) {
          ++wrong;
          printf("load %d, frame %d after it: poses %.1f mm from the scene at %.4f s:", load + 1, frame + 1,
                 error * 1000.0, when);
          for (int b = 0; b < count; ++b) {
            if (!tracked[b]) continue;
            printf(" body %d %.4f %.4f %.4f (%.3f %.3f %.3f %.3f)", b + 1, poses[b].position[0],
                   poses[b].position[1], poses[b].position[2], poses[b].q[0], poses[b].q[1], poses[b].q[2],
                   poses[b].q[3]);
          }
          printf("\n");
        }
      }
      ++frame;
    }
  }
  printf("%d frames processed after %d loads; worst tracked pose %.3f mm from the scene; %d frames wrong\n",
         processed, loads, worst * 1000.0, wrong);
  Check(processed == loads * frames, "every frame processed");
  Check(wrong == 0, "every tracked pose within 1 mm of the scene");
  for (int b = 0; b < count; ++b) {
    printf("body %d tracked in %d frames\n", b + 1, trackedFrames[b]);
    snprintf(what, sizeof what, "body %d tracked in most frames", b + 1);
    Check(trackedFrames[b] * 2 > processed, what);
  }

  Check(LM_Shutdown() == LM_SUCCESS, "shutdown");
  Check(LM_FinalCleanup() == LM_SUCCESS, "final clean-up");
  printf("%s\n", failed ? "FAILED" : "passed");
  return failed ? 1 : 0;
}
