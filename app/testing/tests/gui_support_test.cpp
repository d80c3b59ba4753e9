// The GUI test harness itself: a real window shows, its screenshot lands on disk.
#include "app/testing/gui_test_support.h"

#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

#include <filesystem>

TEST(GuiTestSupport, ShownWindowIsSavedAsScreenshot) {
  QLabel label("Lumetra");
  label.resize(200, 60);
  label.show();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return label.isVisible() && label.windowHandle(); }));
  const std::string path = GuiTesting::SaveSnapshot(&label, "app/gui_support");
  ASSERT_FALSE(path.empty());
  EXPECT_GT(std::filesystem::file_size(path), 100u);
}
