/* The engine library's shared records: the 3D marker (C and C++) and, for C++ callers,
 * the API listener class. The engine itself uses these same definitions. */
#ifndef QVLUMETRAX64_TYPES_H
#define QVLUMETRAX64_TYPES_H

#include <stdint.h>

/* One 3D marker of the point cloud (24 bytes): metres; residual in metres per ray
 * (shown x1000 as "mm/ray"). Arrays of markers are built without initialisation. */
struct Marker {
  float x;
  float y;
  float z;
  float size;      /* streamed as the labelled marker's size */
  int32_t label;   /* 0 when unlabelled */
  float residual;  /* reconstruction residual */
};
#ifndef __cplusplus
typedef struct Marker Marker;
#else

/* The caller's listener. LMAPIFrameAvailable runs on the camera thread that completed a
 * frame group (also while the caller is inside an export); InitialPointCloud inside the
 * frame step (LM_Update, the caller's thread), where the caller may edit the frame's
 * markers and set count within 0..max (a count outside is clamped). The engine holds the
 * listener without owning it: keep it alive while attached. */
class cLMAPIListener {
 public:
  virtual ~cLMAPIListener() = default;

  virtual void LMAPIFrameAvailable() {}
  virtual void InitialPointCloud(Marker* markers, int& count, int max) {
    (void)markers, (void)count, (void)max;
  }
};
#endif

#endif /* QVLUMETRAX64_TYPES_H */
