// Finalize plus the per-object statistics of a full frame (500 objects of 8 runs each),
// as the packet parser and the engine run them on every frame.
#include "camera/frames/frame.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using Visorium::Frame;
using Visorium::Object;

// 500 round blobs of 8 runs on a 20-pixel grid; every object's list built anew.
void FillFrame(Frame& frame) {
  frame.Reset();
  frame.SetFrameType(Frame::kTypeSegment);
  int segment = 0;
  for (int i = 0; i < Frame::kMaxObjects; ++i) {
    Object* o = frame.Object(i);
    o->Clear();
    const int cx = 10 + (i % 25) * 20;
    const int cy = 10 + (i / 25) * 20;
    static const int kHalfWidths[8] = {1, 2, 3, 3, 3, 3, 2, 1};
    for (int r = 0; r < 8; ++r) {
      Visorium::Segment* s = frame.Segment(segment++);
      s->Set(cx - kHalfWidths[r], cy - 4 + r, cx + kHalfWidths[r]);
      o->AddSegment(s);
    }
  }
  frame.SetSegmentCount(segment);
  frame.SetObjectCount(Frame::kMaxObjects);
}

// Finalize and every object's statistics; with roundness also the eight quadrant masses
// over each object's pixels.
void BM_Finalize(benchmark::State& state, bool roundness) {
  auto frame = std::make_unique<Frame>();
  for (auto _ : state) {
    state.PauseTiming();
    FillFrame(*frame);
    state.ResumeTiming();
    for (int i = 0; i < frame->ObjectCount(); ++i) frame->Object(i)->ComputeFromSegments();
    frame->Finalize();
    float total = 0.0f;
    for (int i = 0; i < frame->ObjectCount(); ++i) {
      Object* o = frame->Object(i);
      total += o->X() + o->Y() + o->Area();
      total += roundness ? o->Roundness() : o->Radius() + static_cast<float>(o->Width());
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * Frame::kMaxObjects);
}
BENCHMARK_CAPTURE(BM_Finalize, Statistics, false);
BENCHMARK_CAPTURE(BM_Finalize, StatisticsAndRoundness, true);

}  // namespace
