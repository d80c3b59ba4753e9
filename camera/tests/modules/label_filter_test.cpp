#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/frames/segment.h"
#include "camera/modules/module_label.h"
#include "camera/modules/module_object_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace Visorium {
namespace {

struct Spot {
  float x, y;
};

// A fresh frame with the given id and one object per spot.
std::unique_ptr<Frame> MakeFrame(int id, const std::vector<Spot>& spots) {
  auto frame = std::make_unique<Frame>();
  frame->Reset();
  frame->SetFrameID(id);
  for (const Spot& s : spots) {
    Object* object = frame->Object(frame->ObjectCount());
    object->Clear();
    object->SetCentroid(s.x, s.y, 30.0f, 1);
    frame->SetObjectCount(frame->ObjectCount() + 1);
  }
  return frame;
}

TEST(PoorLabel, EveryObjectIsLabelledWithItsIndex) {
  cModulePoorLabel module;
  auto frame = MakeFrame(1, {{10, 10}, {50, 50}, {90, 20}});
  for (int i = 0; i < 3; ++i) frame->Object(i)->SetLabel(77);
  module.ProcessFrame(nullptr, frame.get());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frame->Object(i)->Label(), i);
}

// A still marker seen in frames 0..8: its label is the mask of the frame ids it was
// matched in (none on its first frame), and once the mask is full (255) the object is
// removed from the frame.
TEST(ActiveLabel, LabelIsTheVisibilityMaskAndAFullMaskRemovesTheObject) {
  cModuleActiveLabel module;
  const int expected[] = {0, 2, 6, 14, 30, 62, 126, 254};
  for (int id = 0; id < 8; ++id) {
    SCOPED_TRACE(id);
    auto frame = MakeFrame(id, {{100, 100}});
    module.ProcessFrame(nullptr, frame.get());
    ASSERT_EQ(frame->ObjectCount(), 1);
    EXPECT_EQ(frame->Object(0)->Label(), expected[id]);
  }
  auto full = MakeFrame(8, {{100, 100}});
  module.ProcessFrame(nullptr, full.get());
  EXPECT_EQ(full->ObjectCount(), 0);
}

// The camera misses a marker for one frame: the frame gets a coasted object at the
// predicted place, labelled with the mask of the frames it was seen in. A frame with
// no objects at all still advances the predictor (the marker coasts into it).
TEST(ActiveLabel, MissedMarkersAreFilledInAlsoIntoEmptyFrames) {
  for (bool otherObjectPresent : {true, false}) {
    SCOPED_TRACE(otherObjectPresent);
    cModuleActiveLabel module;
    for (int id = 0; id < 4; ++id) {
      auto frame = MakeFrame(id, {{100.0f + id, 200.0f}});
      module.ProcessFrame(nullptr, frame.get());
    }
    std::vector<Spot> spots;
    if (otherObjectPresent) spots.push_back({400, 400});
    auto missed = MakeFrame(4, spots);
    module.ProcessFrame(nullptr, missed.get());
    ASSERT_EQ(missed->ObjectCount(), static_cast<int>(spots.size()) + 1);
    Object* coasted = missed->Object(missed->ObjectCount() - 1);
    EXPECT_NEAR(coasted->X(), 104.0f, 0.01f);
    EXPECT_NEAR(coasted->Y(), 200.0f, 0.01f);
    EXPECT_EQ(coasted->Label(), 2 | 4 | 8);  // seen in frames 1, 2, 3
  }
}

TEST(ActiveLabel, FullFrameGetsNoCoastedObjects) {
  cModuleActiveLabel module;
  std::vector<Spot> grid;
  for (int i = 0; i < Frame::kMaxObjects; ++i) {
    grid.push_back({static_cast<float>(20 * (i % 25)), static_cast<float>(20 * (i / 25))});
  }
  for (int id = 0; id < 3; ++id) {
    auto frame = MakeFrame(id, grid);
    module.ProcessFrame(nullptr, frame.get());
  }
  // Every marker but the first is still there; the lost one has no room to coast into.
  std::vector<Spot> lessOne(grid.begin() + 1, grid.end());
  lessOne.push_back({2000, 2000});
  auto full = MakeFrame(3, lessOne);
  module.ProcessFrame(nullptr, full.get());
  EXPECT_EQ(full->ObjectCount(), Frame::kMaxObjects);
  for (int i = 0; i < full->ObjectCount(); ++i) {
    ASSERT_FALSE(full->Object(i)->X() == 0.0f && full->Object(i)->Y() == 0.0f) << i;
  }
}

// An object of area 10 whose runs span 2 x 6 pixels.
Object* NarrowObject(Frame& frame) {
  Object* object = frame.Object(0);
  object->Clear();
  const std::pair<int, int> runs[] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {1, 1}};
  for (int row = 0; row < 6; ++row) {
    Segment* s = frame.Segment(row);
    s->Set(runs[row].first, row, runs[row].second);
    s->mWeightedX = 0;
    s->mWeight = 0;
    object->AddSegment(s);
  }
  frame.SetSegmentCount(6);
  frame.SetObjectCount(1);
  object->ComputeFromSegments();
  return object;
}

TEST(ObjectFilter, ModesTestAreaThenAspectOrRoundness) {
  auto frame = std::make_unique<Frame>();
  frame->Reset();
  Object* object = NarrowObject(*frame);
  ASSERT_FLOAT_EQ(object->Area(), 10.0f);
  ASSERT_EQ(object->Width(), 2);
  ASSERT_EQ(object->Height(), 6);

  struct Case {
    const char* name;
    cModuleObjectFilter::Settings settings;
    float roundness;
    bool accepted;
  };
  const Case cases[] = {
      {"mode 0 accepts", {0, 50, 60, 0.9f, 0.9f}, 0.0f, true},
      {"negative mode accepts", {-1, 50, 60, 0.9f, 0.9f}, 0.0f, true},
      {"mode 1: aspect 1/3 below 0.5", {1, 4, 100, 0.5f, 0.0f}, 1.0f, false},
      {"mode 1: aspect 1/3 above 0.3", {1, 4, 100, 0.3f, 0.0f}, 0.0f, true},
      {"mode 1: area below the minimum", {1, 11, 100, 0.0f, 0.0f}, 1.0f, false},
      {"mode 1: area above the maximum", {1, 4, 9, 0.0f, 0.0f}, 1.0f, false},
      {"mode 1: area on both limits", {1, 10, 10, 0.0f, 0.0f}, 1.0f, true},
      {"mode 2: roundness, not aspect", {2, 4, 100, 0.5f, 0.3f}, 0.4f, true},
      {"mode 2: roundness below", {2, 4, 100, 0.0f, 0.3f}, 0.2f, false},
      {"mode 3: area still tested", {3, 11, 100, 0.0f, 0.0f}, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cModuleObjectFilter filter;
    filter.SetSettings(c.settings);
    object->SetRoundness(c.roundness);
    EXPECT_EQ(filter.Accept(*object), c.accepted);
  }
}

TEST(ObjectFilter, AspectIsNotTestedWithoutSegments) {
  auto frame = MakeFrame(0, {{5, 5}});
  cModuleObjectFilter filter;
  filter.SetSettings({1, 4, 100, 2.0f, 0.0f});  // no object could pass this aspect
  EXPECT_TRUE(filter.Accept(*frame->Object(0)));
}

}  // namespace
}  // namespace Visorium
