// The kit at 200 %: every kit test runs again in a child of this program with
// QT_SCALE_FACTOR=2 (the factor must be set before the QApplication exists), so the pixel
// checks hold at both scales and screenshots land in render-snapshots/kit/200/.
#include "app/testing/gui_test_support.h"

#include <QtCore/QProcessEnvironment>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
constexpr const char* kChildMark = "LUMETRA_KIT_DOUBLE_SCALE_CHILD";
}  // namespace

TEST(KitDoubleScale, EveryKitTestPassesAtTwiceTheScale) {
  if (std::getenv(kChildMark)) GTEST_SKIP() << "already the child";
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer does not follow a child started from this many threads; the ASan and
  // plain runs cover the second scale.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_SCALE_FACTOR", "2");
  environment.insert(kChildMark, "1");
  GuiTesting::ExpectChildPasses(
      environment, "ReportControl.*:DockingPanes.*:CommandBars.*:TabViews.*:SmallControls.*:KitScale.*");
}

// In the child: the scale took effect.
TEST(KitScale, ScreenRunsAtTheRequestedFactor) {
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  const double expected = factor ? std::atof(factor) : 1.0;
  EXPECT_DOUBLE_EQ(qApp->devicePixelRatio(), expected);
}
