#include "app/testing/gui_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>
#include <filesystem>

namespace GuiTesting {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

std::string SnapshotFolder() {
#ifdef LUMETRA_RENDER_SNAPSHOTS
  return LUMETRA_RENDER_SNAPSHOTS;
#else
  return "render-snapshots";
#endif
}

std::string SaveSnapshot(QWidget* widget, const std::string& name) {
  if (!widget) return {};
  const std::filesystem::path path = std::filesystem::path(SnapshotFolder()) / (name + ".png");
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // grab() renders OpenGL children through their framebuffers as well.
  const QPixmap pixmap = widget->grab();
  if (pixmap.isNull()) return {};
  if (!pixmap.save(QString::fromStdString(path.string()), "PNG")) return {};
  return path.string();
}

void SkipQuickStart() {
  QSettings profile(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Lumetra");
  profile.setValue("Settings/QuickStart", 0);
  profile.sync();
}

void Drag(QWidget* handle, const QPoint& press, const QPoint& target) {
  QTest::mousePress(handle, Qt::LeftButton, {}, press);
  const QPoint from = handle->mapToGlobal(press);
  constexpr int kSteps = 3;
  for (int step = 1; step <= kSteps; ++step) {
    // The handle moves with the drag: each step is placed from the global point.
    QTest::mouseMove(handle, handle->mapFromGlobal(from + (target - from) * step / kSteps));
    QCoreApplication::processEvents();
  }
  QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(target));
  QCoreApplication::processEvents();
}

void ExpectChildPasses(const QProcessEnvironment& environment, const QString& filter, bool allowSkips) {
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // A test program ended by the run's time limit (or a crash) takes its child with it.
  child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
  ASSERT_TRUE(child.waitForStarted());
  // However long a loaded machine makes the child take: its own waits end it when what
  // it waits for never comes.
  ASSERT_TRUE(child.waitForFinished(-1)) << child.errorString().toStdString();
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ]")) << output.toStdString();
  if (!allowSkips) EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.toStdString();
}

}  // namespace GuiTesting
