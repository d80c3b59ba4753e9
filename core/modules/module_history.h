#pragma once

#include "core/modules/application_module.h"

#include <memory>

// "Marker History": a fading trail of the last 250 positions of every labelled marker
// (or of the selected markers only, as the display settings say), drawn in the 3D view.
// The trails are allocated once, by the first frame that starts one; nothing is
// allocated per frame after that.
class cModuleHistory : public cApplicationModule {
 public:
  static constexpr int kID = 2;
  static constexpr int kMaxTrails = 512;
  static constexpr int kTrailLength = 250;

  // Left uninitialised when made: a trail is Reset as it becomes active and only active
  // trails are read.
  struct MarkerTrail {
    Marker markers[kTrailLength];
    int head;   // next slot to write
    int fill;
    int label;
    bool seen;

    void Reset(int newLabel) {
      head = fill = 0;
      label = newLabel;
    }
    void Append(const Marker& marker);
    // The k-th newest position (k below fill).
    const Marker& Newest(int k) const { return markers[(head - 1 - k + kTrailLength) % kTrailLength]; }
  };

  cModuleHistory();
  ~cModuleHistory() override;

  const char* ModuleName() override { return "Marker History"; }
  int ModuleID() override { return kID; }
  void FrameUpdate(double frameTime, int markerCount, Marker* markers) override;
  void Draw3D() override;
  void DrawDXView(void* view) override;
  double ProcessingTime() override { return mProcessingTime; }

  void ClearTrails();
  int ActiveTrailCount() const { return mActive; }
  const MarkerTrail& Trail(int index) const { return mTrails[index]; }

 private:
  // 3 MB, made when the first trail starts: an engine that never sees a labelled marker
  // (one started to load a file, then shut down) need not pay for it.
  std::unique_ptr<MarkerTrail[]> mTrails;
  int mActive = 0;
  double mProcessingTime = 0.0;
};
