// Where the main window goes: never larger than the screen's available area, never
// outside it, also when a project stored a placement from a larger screen.
#include "app/kit/scripted_answers.h"
#include "app/shell/application.h"
#include "app/shell/file_commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/single_instance.h"
#include "app/shell/window_placement.h"
#include "app/testing/application_on_cameras.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/simulated_cameras.h"
#include "files/project/project_database.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <X11/Xlib.h>

namespace {

using GuiTesting::WaitFor;

TEST(WindowPlacement, FitsInsideTheAvailableArea) {
  const QRect screen(0, 0, 1920, 1040);
  struct Case {
    const char* name;
    QRect wanted, fitted;
  };
  const Case cases[] = {
      {"inside: unchanged", {100, 50, 1280, 800}, {100, 50, 1280, 800}},
      {"twice the default at scale 2, centred off the top-left", {-319, -240, 2560, 1600}, {0, 0, 1920, 1040}},
      {"hanging over the right and bottom", {1000, 600, 1280, 800}, {640, 240, 1280, 800}},
      {"far off to the left", {-5000, 100, 800, 600}, {0, 100, 800, 600}},
      {"wider only", {200, 100, 3000, 500}, {0, 100, 1920, 500}},
      {"no size", {10, 10, 0, 0}, {10, 10, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowPlacement::FitInside(c.wanted, screen), c.fitted);
  }
  // A second screen to the right: the area's own origin counts.
  EXPECT_EQ(WindowPlacement::FitInside({1800, 20, 1280, 800}, {1920, 0, 1280, 1024}), QRect(1920, 20, 1280, 800));
  EXPECT_EQ(WindowPlacement::FitInside({5, 5, 50, 50}, QRect()), QRect(5, 5, 50, 50)) << "no screen: left alone";
}

using WindowPlacementOnSimulatedCameras = GuiTesting::ApplicationOnCamerasTest;

// A project saved on a larger screen (or by hand) opens with the window fitted to this one.
TEST_F(WindowPlacementOnSimulatedCameras, StoredPlacementTooLargeIsFittedToTheScreen) {
  CMainFrame* frame = Launch();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(WaitFor([&] { return frame->PendingFilesOpened(); }));
  const QRect available = frame->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(frame->frameGeometry())) << "the default size fits this screen too";

  const QString project = mFolder.filePath("large.lmp");
  {
    ScriptedAnswers::Scope chooser([&](const ScriptedAnswers::Question&) {
      return std::optional<ScriptedAnswers::Answer>(ScriptedAnswers::Answer{1, project, {}, {}});
    });
    frame->FileCommands().SaveProject(QString());
  }
  struct Case {
    const char* name;
    QRect stored;
  };
  const Case cases[] = {
      {"twice the screen, starting off its top-left", QRect(-319, -240, 2 * available.width(), 2 * available.height())},
      {"the screen's size, hanging off its bottom-right", QRect(available.center(), available.size())},
  };
  GuiTesting::cScriptedAnswers messages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      cProjectDatabase db = cProjectDatabase::OpenForUpdate(project.toStdString(), "test");
      db.ProjectExec("delete from userinterface where name in ('appleft', 'apptop', 'appwidth', 'appheight');");
      db.ProjectInsertInt("userinterface", "appleft", c.stored.left());
      db.ProjectInsertInt("userinterface", "apptop", c.stored.top());
      db.ProjectInsertInt("userinterface", "appwidth", c.stored.width());
      db.ProjectInsertInt("userinterface", "appheight", c.stored.height());
    }
    frame->FileCommands().OpenFiles({project});
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
    EXPECT_TRUE(WaitFor([&] { return available.contains(frame->frameGeometry()); }))
        << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " " << frame->frameGeometry().width()
        << "x" << frame->frameGeometry().height();
    EXPECT_GT(frame->frameGeometry().width(), available.width() / 2) << "still a window to work in";
  }
  GuiTesting::SaveSnapshot(frame, "app_shell/window_fitted_from_project");
}

// A window manager frames the window after it was placed, when the title bar it adds was
// not yet known: once framed, the frame is fitted again, so a window placed at the whole
// available area keeps its title bar and status bar on the screen.
TEST_F(WindowPlacementOnSimulatedCameras, AFrameAddedByAWindowManagerIsFittedInside) {
  CMainFrame* frame = Launch();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(WaitFor([&] { return frame->PendingFilesOpened(); }));
  ASSERT_EQ(frame->frameGeometry(), frame->geometry()) << "no window manager runs here";
  const QRect available = frame->screen()->availableGeometry();
  WindowPlacement::Place(*frame, available);
  ASSERT_TRUE(WaitFor([&] { return frame->geometry() == available; }));

  // Framed as a window manager does it: a parent window with a title bar and borders.
  constexpr int kBorder = 4, kTitle = 26;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window client = static_cast<Window>(frame->winId());
  const Window decoration = XCreateSimpleWindow(display, DefaultRootWindow(display), available.x(), available.y(),
                                                available.width() + 2 * kBorder, available.height() + kTitle + kBorder, 0,
                                                0, 0);
  XReparentWindow(display, client, decoration, kBorder, kTitle);
  XMapWindow(display, decoration);
  // The notice a window manager sends of where the client now stands on the screen.
  XEvent notice{};
  notice.xconfigure.type = ConfigureNotify;
  notice.xconfigure.event = client;
  notice.xconfigure.window = client;
  notice.xconfigure.x = available.x() + kBorder;
  notice.xconfigure.y = available.y() + kTitle;
  notice.xconfigure.width = available.width();
  notice.xconfigure.height = available.height();
  XSendEvent(display, client, False, StructureNotifyMask, &notice);
  XSync(display, False);

  // The client gives up what the title bar and borders take (this stand-in window manager
  // does not resize its decoration after it, so the frame is checked through the client).
  const QRect inside = available.adjusted(kBorder, kTitle, -kBorder, -kBorder);
  EXPECT_TRUE(WaitFor([&] { return inside.contains(frame->geometry()); }))
      << frame->geometry().x() << "," << frame->geometry().y() << " " << frame->geometry().width() << "x"
      << frame->geometry().height();
  XDestroyWindow(display, decoration);
  XCloseDisplay(display);
}

}  // namespace
