#include "tracking/core/calibration_record.h"
#include "tracking/core/camera_param.h"

#include <gtest/gtest.h>

#include <array>

namespace {

CameraCalibrationRecord RecordAt(const std::array<float, 9>& R, const std::array<float, 3>& position) {
  return CameraCalibrationRecord::FromCameraModel(640, 480, 740, 745, 330, 235, 0.02f, 0, 0, R, position);
}

// A new view brings its own camera axes: the inverse view is the view's rigid inverse,
// so rays through the same pixel turn with the camera. The position is a group of its
// own and stays.
TEST(CameraParamSetters, SetViewRecomputesTheInverseView) {
  CCameraParam turned(1, RecordAt({-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, -3}));
  const CCameraParam reference(2, RecordAt({0, 0, 1, 0, 1, 0, -1, 0, 0}, {2, 1.5f, 0.5f}));
  turned.SetView(reference.GetView());

  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(turned.GetView().m[i], reference.GetView().m[i]) << i;
    EXPECT_NEAR(turned.GetInverseView().m[i], reference.GetInverseView().m[i], 1e-6f) << i;
  }
  EXPECT_FLOAT_EQ(turned.GetPosition().z, -3.0f);

  const float pixels[][2] = {{330, 235}, {100, 50}, {600, 460}};
  for (const auto& p : pixels) {
    Vec3 a, b;
    ASSERT_TRUE(turned.ImageToDirection(p[0], p[1], a));
    ASSERT_TRUE(reference.ImageToDirection(p[0], p[1], b));
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
  }
}

}  // namespace
