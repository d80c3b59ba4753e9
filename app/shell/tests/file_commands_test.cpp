// The main window's file commands against simulated Ethernet cameras: a project with two
// camera groups, a trackable and a take saved through the menu, compared with sqlite3
// and reopened; each file kind dropped on the window; CSV and C3D exports through the
// menu; the failures a user meets, each with the engine's text; every question answered
// through the scripted hooks; and the start-up news check against a local HTTP server.
#include "app/kit/scripted_answers.h"
#include "app/shell/application.h"
#include "app/shell/command_ids.h"
#include "app/shell/file_choosers.h"
#include "app/shell/file_commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/message_box.h"
#include "app/shell/profile.h"
#include "app/shell/progress_pacing.h"
#include "app/shell/single_instance.h"
#include "app/shell/tests/local_http_server.h"
#include "app/shell/web_links.h"
#include "app/testing/application_on_cameras.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/simulated_cameras.h"
#include "core/devices/streamable_trackable.h"
#include "core/groups/sync_group.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_track.h"
#include "files/project/project_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTextBrowser>
#include <QtTest/QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using GuiTesting::WaitFor;
using namespace ShellCommands;

// What the sqlite3 program prints for a query on a file.
std::string Sqlite(const QString& file, const std::string& query) {
  const std::string command = "sqlite3 '" + file.toStdString() + "' \"" + query + "\" 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers for the choosers and task dialogs, by "kind:key"; a question without a
// prepared answer is cancelled. Every question is kept.
class Answers {
 public:
  Answers()
      : mScope([this](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
          asked.push_back(question);
          auto& queue = mQueued[question.kind + ":" + question.key];
          if (queue.empty()) return ScriptedAnswers::Answer{2, {}, {}, {}};
          ScriptedAnswers::Answer answer = queue.front();
          queue.pop_front();
          return answer;
        }) {}
  void Path(const QString& kind, const QString& key, const QString& path, int filter = 1) {
    mQueued[kind + ":" + key].push_back({1, path, {}, filter});
  }
  void Task(const QString& name, int id) { mQueued["TaskDialog:" + name].push_back({id, {}, {}, {}}); }
  const ScriptedAnswers::Question* Last(const QString& kind) const {
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }
  std::vector<ScriptedAnswers::Question> asked;

 private:
  std::map<QString, std::deque<ScriptedAnswers::Answer>> mQueued;
  ScriptedAnswers::Scope mScope;
};

std::unique_ptr<cStreamableTrackable> Body(int id) {
  std::vector<Marker> markers;
  for (int i = 0; i < 3; ++i) {
    const float f = static_cast<float>(i);
    markers.push_back({0.1f * f + id, 0.03f * f * f, 0.5f + 0.02f * (i % 2), 0.01f, i + 1, 0.0f});
  }
  auto trackable = std::make_unique<cStreamableTrackable>(3, markers.data(), true);
  cTrackableSettings settings = trackable->Settings();
  settings.id = id;
  std::snprintf(settings.name, sizeof(settings.name), "Body %d", id);
  trackable->SetSettings(settings);
  return trackable;
}

class FileCommandsOnSimulatedCameras : public GuiTesting::ApplicationOnCamerasTest {
 protected:
  void TearDown() override {
    mApp.reset();
    WebLinks::SetOpener({});
    GuiTesting::ApplicationOnCamerasTest::TearDown();
  }
  // With the splash, as a user starts it.
  CMainFrame* Start(int cameras) { return LaunchOnCameras(cameras, CSembrikApp::Options{}); }
  // Drops the files; the window opens them once the drop has returned, from its loop,
  // which runs here unless the caller wants to look first.
  static void Drop(CMainFrame* frame, const QStringList& paths, bool runLoop = true) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &drop);
    if (runLoop) QCoreApplication::processEvents();
  }
};

TEST(FileCommandNames, TimeStampsAndExtensions) {
  struct Stamp {
    QDateTime when;
    const char* text;
  };
  const Stamp stamps[] = {
      {QDateTime(QDate(2012, 5, 22), QTime(9, 5)), "2012-05-22 9.05am"},
      {QDateTime(QDate(2012, 11, 3), QTime(12, 40)), "2012-11-03 12.40pm"},
      {QDateTime(QDate(2012, 1, 1), QTime(0, 0)), "2012-01-01 12.00am"},
      {QDateTime(QDate(2012, 1, 1), QTime(13, 5)), "2012-01-01 1.05pm"},
      {QDateTime(QDate(2026, 12, 31), QTime(23, 59)), "2026-12-31 11.59pm"},
  };
  for (const Stamp& s : stamps) EXPECT_EQ(cFileCommands::TimeStampText(s.when).toStdString(), s.text);

  struct Ending {
    const char* path;
    const char* result;
  };
  const Ending endings[] = {{"A.LMP", "A.LMP"}, {"a.lm", "a.lm.lmp"}, {"", ".lmp"}, {"x/b.lmp", "x/b.lmp"},
                            {"take.csv", "take.csv.lmp"}};
  for (const Ending& e : endings) {
    QString path = e.path;
    cFileCommands::EnsureExtension(path, ".lmp");
    EXPECT_EQ(path.toStdString(), e.result);
  }
}

// An export of thousands of frames, each done in 2 ms, shows its progress a few times a
// second, never once per frame; the first and the last step always show. When a showing
// itself is slow (a large window painted), the job still gets its interval between them.
TEST(ExportProgress, ShownAfterEachIntervalOfWorkAndAlwaysAtTheEnds) {
  struct Case {
    int paintMilliseconds;
    int least, most;
  };
  for (const Case& c : {Case{0, 55, 62}, Case{1000, 5, 7}}) {
    cProgressPacing pacing(100);
    int64_t now = 0;
    std::vector<int> at;
    for (int done = 1; done <= 300 * (c.paintMilliseconds ? 1 : 10); ++done) {
      now += 2;
      const int total = 300 * (c.paintMilliseconds ? 1 : 10);
      if (!pacing.Due(done, total, now)) continue;
      at.push_back(done);
      now += c.paintMilliseconds;
      pacing.Shown(now);
    }
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(at.front(), 1) << c.paintMilliseconds;
    EXPECT_EQ(at.back(), 300 * (c.paintMilliseconds ? 1 : 10)) << c.paintMilliseconds;
    EXPECT_GE(static_cast<int>(at.size()), c.least) << c.paintMilliseconds;
    EXPECT_LE(static_cast<int>(at.size()), c.most) << c.paintMilliseconds;
  }
  // An unknown total never counts as the end.
  cProgressPacing unknown(100);
  EXPECT_TRUE(unknown.Due(1, 0, 0));
  unknown.Shown(0);
  EXPECT_FALSE(unknown.Due(2, 0, 50));
  EXPECT_TRUE(unknown.Due(3, 0, 100));
}

// A message box is one more question to the scripted answers: its caption, text, icon,
// buttons and default go with it, the answer is the button chosen, and no box is shown.
// The test answers over a general answerer take the boxes and leave the rest to it.
TEST(MessageBoxes, AreAnsweredAsScriptedQuestions) {
  struct Case {
    ShellMessages::Message message;
    QList<int> choices;
    QMessageBox::StandardButton answer;
  };
  const Case cases[] = {
      {{"Save Changes", "Save changes to the project?", QMessageBox::Question,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel},
       {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
       QMessageBox::No},
      {{"Run-Time Error", "Unable to spawn runtime", QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok},
       {QMessageBox::Ok},
       QMessageBox::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.caption.toStdString());
    std::vector<ScriptedAnswers::Question> asked;
    {
      ScriptedAnswers::Scope scope([&](const ScriptedAnswers::Question& question) {
        asked.push_back(question);
        return std::optional<ScriptedAnswers::Answer>(ScriptedAnswers::Answer{c.answer, {}, {}, {}});
      });
      EXPECT_EQ(ShellMessages::Show(nullptr, c.message), c.answer);
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, "MessageBox");
    EXPECT_EQ(asked[0].key, c.message.caption);
    EXPECT_EQ(asked[0].title, c.message.caption);
    EXPECT_EQ(asked[0].text, c.message.text);
    EXPECT_EQ(asked[0].choices, c.choices);
    EXPECT_EQ(asked[0].defaultChoice, c.message.defaultButton);
    EXPECT_EQ(asked[0].icon, c.message.icon);

    // Kept as it was raised; a box's own answer is its default button.
    std::vector<QString> tasks;
    ScriptedAnswers::Scope general([&](const ScriptedAnswers::Question& question) {
      tasks.push_back(question.key);
      return std::optional<ScriptedAnswers::Answer>(ScriptedAnswers::Answer{100, {}, {}, {}});
    });
    GuiTesting::cScriptedAnswers boxes;
    EXPECT_EQ(ShellMessages::Show(nullptr, c.message), c.message.defaultButton);
    ScriptedAnswers::Question task;
    task.kind = "TaskDialog";
    task.key = "OnNewDocument";
    const auto answer = ScriptedAnswers::Ask(task);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, 100);
    EXPECT_EQ(tasks, std::vector<QString>{"OnNewDocument"}) << "boxes never reach the general answerer";
    ASSERT_EQ(boxes.Messages().size(), 1u);
    const ShellMessages::Message kept = boxes.Messages()[0];
    EXPECT_EQ(kept.caption, c.message.caption);
    EXPECT_EQ(kept.text, c.message.text);
    EXPECT_EQ(kept.icon, c.message.icon);
    EXPECT_EQ(kept.buttons, c.message.buttons);
    EXPECT_EQ(kept.defaultButton, c.message.defaultButton);
  }
}

// A box whose text is shorter than its caption is widened for the caption, which the
// window manager otherwise cut ("Loa... bles"); a long text keeps the box as wide as it is.
TEST(ErrorBoxes, AreAsWideAsTheirCaption) {
  struct Case {
    const char* caption;
    const char* text;
  };
  const Case cases[] = {{"Load Trackables", "Unable to open file"},
                        {"Load Timeline Recording", "Unable to load timeline."},
                        {"Open Project", "Unable to open project."},
                        {"Run-Time Error", "x"}};
  for (const Case& c : cases) {
    QMessageBox box(QMessageBox::Critical, c.caption, c.text, QMessageBox::Ok);
    ShellMessages::FitCaption(box);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_GE(box.width(), ShellMessages::CaptionWidth(box)) << c.caption;
    GuiTesting::SaveSnapshot(&box, "app_shell/error_box_" + QString(c.caption).replace(' ', '_').toStdString());
    box.hide();
  }
}

// The desktop's file dialog opens where the user last chose a file (kept in the user's
// profile), not in the program's working folder; home before any choice and once the
// folder is gone.
TEST(FileDialogs, OpenWhereTheUserLastChose) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.filePath("profile"));
  ASSERT_TRUE(QDir(folder.path()).mkpath("takes"));
  const QString takes = QDir(folder.filePath("takes")).absolutePath();
  QFile file(takes + "/one.tra");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  // Opens the real dialog, notes the folder it shows and picks `pick` (or cancels).
  auto open = [](const QString& pick, bool save) {
    QString shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      poll.stop();
      shown = dialog->directory().absolutePath();
      if (pick.isEmpty()) {
        dialog->reject();
      } else {
        dialog->selectFile(pick);
        QMetaObject::invokeMethod(dialog, "accept");
      }
    });
    poll.start();
    if (save)
      FileChoosers::SaveFile(nullptr, "Save Trackables", "Trackables.tra", "Trackables (*.tra)|*.tra|");
    else
      FileChoosers::OpenFiles(nullptr, "Load Trackables", QString(), "Trackables (*.tra)|*.tra|", false);
    return shown;
  };
  EXPECT_EQ(open(QString(), false), QDir::homePath()) << "no choice yet";
  EXPECT_EQ(open(takes + "/one.tra", false), QDir::homePath());
  EXPECT_EQ(open(QString(), false), takes) << "an open dialog after a choice";
  EXPECT_EQ(open(QString(), true), takes) << "a save dialog after a choice";
  EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Lumetra").value(FileChoosers::kLastFolderKey).toString(),
            takes);
  ASSERT_TRUE(QDir(takes).removeRecursively());
  EXPECT_EQ(open(QString(), false), QDir::homePath()) << "the folder is gone";
}

TEST_F(FileCommandsOnSimulatedCameras, SavesAProjectWithGroupsAndATakeAndReopensIt) {
  CMainFrame* frame = Start(2);
  ASSERT_NE(frame, nullptr);
  Answers answers;
  GuiTesting::cScriptedAnswers messages;
  cAppCore* core = cAppCore::Existing();
  ASSERT_EQ(core->SyncGroupCount(), 2);
  ASSERT_TRUE(core->AddTrackable(Body(1)));
  SetFrameRate(100);

  // A take of a few frames, recorded by the running window.
  core->StartRecording();
  ASSERT_TRUE(WaitFor([&] {
    cTimelineTrack* track = core->SyncGroupByIndex(0)->TimelineTrack();
    return track && track->FrameCount() >= 20;
  }));
  core->GoLive();
  const int recorded = core->SyncGroupByIndex(0)->TimelineTrack()->FrameCount();

  // The views' states and the window's place travel with the project.
  std::map<int, std::vector<uint8_t>> restored;
  auto viewBytes = [](int view) {
    return std::vector<uint8_t>(cFileCommands::kViewportSettingsSize, static_cast<uint8_t>(0x40 + view));
  };
  // This program has no views: stand-ins give and take the records the same way.
  const cFileCommands::ViewSettingsAccess previous = cFileCommands::RegisterViewSettingsAccess(
      {viewBytes, [&](int view, const std::vector<uint8_t>& bytes) { restored[view] = bytes; }});
  struct PutBack {
    cFileCommands::ViewSettingsAccess access;
    ~PutBack() { cFileCommands::RegisterViewSettingsAccess(std::move(access)); }
  } putBack{previous};
  frame->resize(1000, 700);
  frame->move(30, 40);
  ASSERT_TRUE(WaitFor([&] { return frame->frameGeometry().topLeft() == QPoint(30, 40); }));
  const QRect placed = frame->frameGeometry();

  // Save Project with no project yet is Save Project As: the dialog offers a stamped name.
  // Ctrl+S reaches it.
  const QString project = File("session.lmp");
  answers.Path("SaveFile", "Save Project", File("session"));
  frame->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == frame; }));
  QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
  const ScriptedAnswers::Question* dialog = answers.Last("SaveFile");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->text.startsWith("LumetraProject ") && dialog->text.endsWith(".lmp")) << dialog->text.toStdString();
  EXPECT_EQ(dialog->content, "Lumetra Project (*.lmp)|*.lmp|");
  ASSERT_TRUE(QFile::exists(project)) << "the extension is added";
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
  EXPECT_EQ(core->ProjectPath(), project.toStdString());
  EXPECT_TRUE(frame->windowTitle().contains("session.lmp")) << frame->windowTitle().toStdString();
  EXPECT_FALSE(frame->FileCommands().IsModified());
  const auto status = [&] { return frame->statusBar()->currentMessage().toStdString(); };
  EXPECT_EQ(status(), "Project saved: session.lmp");
  auto* dataRate = frame->statusBar()->findChild<QLabel*>("StatusPane41948");
  ASSERT_NE(dataRate, nullptr);
  EXPECT_FALSE(dataRate->isVisible()) << "the stretching pane leaves the message no room";
  // What the user reads: the bar draws its message from 6 pixels in to 2 short of its
  // first pane, and the whole message fits there.
  const auto room = [&] {
    QStatusBar* bar = frame->statusBar();
    int right = bar->width() - 12;
    for (QLabel* pane : bar->findChildren<QLabel*>()) {
      if (pane->objectName().startsWith("StatusPane") && pane->isVisible()) right = std::min(right, pane->x() - 2);
    }
    return right - 6;
  };
  const auto shownWhole = [&] {
    const int need = frame->statusBar()->fontMetrics().horizontalAdvance(frame->statusBar()->currentMessage());
    QApplication::processEvents();
    EXPECT_GE(room(), need) << status();
  };
  shownWhole();

  // The window's own rows, read back by sqlite3.
  EXPECT_EQ(Sqlite(project, "select name, typeof(binaryData) from userinterface order by name;"),
            "appheight|null\nappleft|null\napptop|null\nappwidth|null\nlayout|blob\npanedata|blob\n");
  EXPECT_EQ(Sqlite(project, "select length(binaryData) from userinterface where name='panedata';"), "132\n");
  EXPECT_EQ(Sqlite(project, "select data from userinterface where name='appwidth';"),
            std::to_string(frame->frameGeometry().width()) + "\n");
  for (int view = 0; view < 4; ++view) {
    EXPECT_EQ(Sqlite(project, "select name, length(binaryData) from viewport" + std::to_string(view) + ";"),
              "settings|572\n");
  }
  EXPECT_EQ(Sqlite(project, "select data from contents where name='camera group count';"), "2\n");
  EXPECT_EQ(Sqlite(project, "select substr(hex(binaryData), 1, 8) from viewport2;"), "42424242\n");

  // The take and the trackables through the menu, then both exports; each names the file
  // it wrote, with the ending it was given.
  answers.Path("SaveFile", "Save Timeline Recording", File("take"));
  Trigger(frame, kSaveTimelineRecording);
  EXPECT_EQ(status(), "Timeline recording saved: take.tim");
  shownWhole();
  answers.Path("SaveFile", "Save Trackables", File("bodies.tra"));
  Trigger(frame, kSaveTrackables);
  EXPECT_EQ(status(), "Trackables saved: bodies.tra");
  shownWhole();
  answers.Path("SaveFile", "Export Tracking Data", File("export"), 1);
  Trigger(frame, kExportTrackingData);
  EXPECT_EQ(status(), "Tracking data exported: export.csv");
  shownWhole();
  answers.Path("SaveFile", "Export Tracking Data", File("export2.csv"), 2);
  Trigger(frame, kExportTrackingData);
  EXPECT_EQ(status(), "C3D tracking data exported: export2.csv.c3d");
  shownWhole();
  GuiTesting::SaveSnapshot(frame->statusBar(), "file_commands/status_bar_message");
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
  ASSERT_TRUE(QFile::exists(File("take.tim")));
  ASSERT_TRUE(QFile::exists(File("bodies.tra")));
  const QByteArray csv = Bytes(File("export.csv"));
  EXPECT_FALSE(csv.isEmpty());
  const QByteArray c3d = Bytes(File("export2.csv.c3d"));
  ASSERT_GE(c3d.size(), 512) << "the C3D filter writes C3D whatever the typed ending";
  EXPECT_EQ(static_cast<uint8_t>(c3d[1]), 0x50) << "C3D parameter-section key";
  EXPECT_FALSE(QFile::exists(File("export2.csv")));
  ASSERT_TRUE(WaitFor([&] { return core->CameraByIndex(0)->Camera()->IsStarted(); }))
      << "the export starts the cameras again";

  // Open with the timeline listed first: the project loads first, then the take.
  const QByteArray saved = Bytes(project);
  frame->resize(900, 600);
  frame->move(0, 0);
  answers.Path("OpenFiles", "Open", File("take.tim") + "\n" + project);
  Trigger(frame, kOpen);
  EXPECT_TRUE(dataRate->isVisible()) << "the opening's message is gone, the data rate back";
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
  core = cAppCore::Existing();
  EXPECT_EQ(core->ProjectPath(), project.toStdString());
  EXPECT_EQ(core->SyncGroupCount(), 2);
  EXPECT_EQ(core->TrackableCount(), 1);
  ASSERT_NE(core->SyncGroupByIndex(0)->TimelineTrack(), nullptr);
  EXPECT_EQ(core->SyncGroupByIndex(0)->TimelineTrack()->FrameCount(), recorded) << "the take loaded after the project";
  EXPECT_EQ(Bytes(project), saved) << "opening never writes";
  EXPECT_TRUE(frame->IsRunning());
  ASSERT_TRUE(WaitFor([&] { return core->CameraCount() == 2; }));
  ASSERT_EQ(restored.size(), 4u);
  for (int view = 0; view < 4; ++view) EXPECT_TRUE(restored[view] == viewBytes(view)) << view;
  EXPECT_TRUE(WaitFor([&] { return frame->frameGeometry() == placed; }))
      << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " " << frame->frameGeometry().width() << "x"
      << frame->frameGeometry().height();

  // Saved again from the reopened project, the engine's rows are the same.
  answers.Path("SaveFile", "Save Project", File("again.lmp"));
  Trigger(frame, kSaveProjectAs);
  // (A trackable's image holds its live pose too, so its rows are compared by size.)
  for (const char* table : {"header", "contents", "group0", "group1", "trackables", "streaming", "modules", "settings"}) {
    const std::string name = table;
    const std::string columns = name == "trackables" ? "name, data, length(binaryData)"
                                : name == "header" || name == "contents" ? "*"
                                                                         : "name, data, hex(binaryData)";
    const std::string query = "select " + columns + " from " + table + " order by name;";
    const std::string before = Sqlite(project, query);
    EXPECT_EQ(before.find("Error"), std::string::npos) << table << ": " << before;
    const std::string after = Sqlite(File("again.lmp"), query);
    EXPECT_TRUE(before == after) << table << ": " << before.substr(0, 300) << " against " << after.substr(0, 300);
  }
  EXPECT_EQ(core->ProjectPath(), File("again.lmp").toStdString());

  // Dropped files: the ending decides, in any case; a trackables file adds its bodies.
  QFile::copy(File("take.tim"), File("upper.TIM"));
  QFile(File("notes.txt")).open(QIODevice::WriteOnly);
  Drop(frame, {File("notes.txt"), File("bodies.tra"), File("upper.TIM")});
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
  EXPECT_EQ(core->TrackableCount(), 2) << "the file's body joins the one loaded";
  EXPECT_EQ(core->SyncGroupByIndex(0)->TimelineTrack()->FrameCount(), recorded);
  {
    // The added body is unsaved work: opening asks first, and "No" drops it.
    GuiTesting::cScriptedAnswers declined(QMessageBox::No);
    Drop(frame, {project});
    ASSERT_EQ(declined.Messages().size(), 1u);
    EXPECT_EQ(declined.Messages().front().text.toStdString(),
              "The current project has unsaved changes.\n\nSave them before opening another project?");
  }
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
  EXPECT_EQ(cAppCore::Existing()->ProjectPath(), project.toStdString());
  EXPECT_EQ(cAppCore::Existing()->TrackableCount(), 1);

  const std::string shot = GuiTesting::SaveSnapshot(frame, "file_commands/reopened_project");
  EXPECT_FALSE(shot.empty());
}

TEST_F(FileCommandsOnSimulatedCameras, FailuresShowTheEngineTextAndKeepTheSession) {
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  Answers answers;
  GuiTesting::cScriptedAnswers messages(QMessageBox::No);
  cAppCore* core = cAppCore::Existing();
  cFileCommands& files = frame->FileCommands();
  auto lastMessage = [&] { return messages.Messages().empty() ? ShellMessages::Message{} : messages.Messages().back(); };

  // Loaders: the engine's own words, captioned by the operation.
  QFile garbage(File("garbage.tra"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("this is no trackables file at all");
  garbage.close();
  QFile::copy(File("garbage.tra"), File("garbage.tim"));
  QFile::copy(File("garbage.tra"), File("garbage.lmp"));
  QFile::copy(File("garbage.tra"), File("garbage.cal"));
  struct Case {
    QString path;
    const char* caption;
  };
  QFile empty(File("empty.lmp"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  const Case cases[] = {{File("missing.tim"), "Load Timeline"},
                        {File("garbage.tim"), "Load Timeline"},
                        {File("garbage.tra"), "Load Trackables"},
                        {File("missing.lmp"), "Open Project"},
                        {File("missing.tra"), "Load Trackables"},
                        {File("empty.lmp"), "Open Project"},
                        {File("garbage.lmp"), "Open Project"}};
  // A dropped project is opened after the drop returns: its question (here the failure)
  // never comes inside the drop, where the drag's source waits for the answer.
  {
    GuiTesting::cScriptedAnswers dropped(QMessageBox::No);
    Drop(frame, {File("garbage.lmp")}, false);
    EXPECT_TRUE(dropped.Messages().empty()) << "opened inside the drop";
    ASSERT_TRUE(WaitFor([&] { return !dropped.Messages().empty(); }));
    EXPECT_EQ(dropped.Messages().front().caption.toStdString(), "Open Project");
  }
  for (const Case& c : cases) {
    const size_t before = messages.Messages().size();
    Drop(frame, {c.path});
    ASSERT_EQ(messages.Messages().size(), before + 1) << c.path.toStdString();
    EXPECT_EQ(lastMessage().caption.toStdString(), c.caption) << c.path.toStdString();
    EXPECT_EQ(lastMessage().icon, QMessageBox::Critical);
    EXPECT_FALSE(lastMessage().text.isEmpty());
  }
  // Each names the file and why it could not be read.
  auto naming = [&](const char* text, const char* name, const char* why) {
    return std::string(text) + "\n\n" + File(name).toStdString() + (*why ? std::string("\n") + why : "");
  };
  const size_t first = messages.Messages().size() - std::size(cases);
  EXPECT_EQ(messages.Messages()[first].text.toStdString(),
            naming("Unable to open file", "missing.tim", "The file does not exist."));
  EXPECT_EQ(messages.Messages()[first + 2].text.toStdString(), naming("Not a trackables file", "garbage.tra", ""));
  EXPECT_EQ(messages.Messages()[first + 3].text.toStdString(),
            naming("Unable to open project.", "missing.lmp", "The file does not exist."));
  EXPECT_EQ(messages.Messages()[first + 4].text.toStdString(),
            naming("Unable to open file", "missing.tra", "The file does not exist."));
  EXPECT_EQ(messages.Messages()[first + 5].text.toStdString(),
            naming("Unable to open project.", "empty.lmp", "The file is empty."));
  EXPECT_EQ(lastMessage().text.toStdString(),
            naming("Unable to open project.", "garbage.lmp", "Reason: file is not a database"));
  EXPECT_EQ(cAppCore::Existing(), core) << "a project that cannot be read resets nothing";

  // A calibration the engine refuses: its text in "LoadCALFail".
  Drop(frame, {File("garbage.cal")});
  const ScriptedAnswers::Question* calibration = answers.Last("TaskDialog");
  ASSERT_NE(calibration, nullptr);
  EXPECT_EQ(calibration->key, "LoadCALFail");
  EXPECT_FALSE(calibration->content.trimmed().isEmpty());

  // A project of another build is refused before anything is reset.
  answers.Path("SaveFile", "Save Project", File("mine.lmp"));
  files.OnSaveProjectAs();
  ASSERT_TRUE(QFile::exists(File("mine.lmp")));
  QFile::copy(File("mine.lmp"), File("other.lmp"));
  Sqlite(File("other.lmp"), "update header set data='14000' where name='changelist';");
  Drop(frame, {File("other.lmp")});
  EXPECT_EQ(lastMessage().text.toStdString(), "Project file originated from another version of the Lumetra software.");
  EXPECT_EQ(cAppCore::Existing(), core);

  // Save As over an existing file asks first; Cancel keeps the file as it was.
  const QByteArray mine = Bytes(File("mine.lmp"));
  ASSERT_TRUE(core->AddTrackable(Body(4)));
  answers.Path("SaveFile", "Save Project", File("mine.lmp"));
  answers.Task("OnFileExists", 2);
  files.OnSaveProjectAs();
  const ScriptedAnswers::Question* overwrite = answers.Last("TaskDialog");
  ASSERT_NE(overwrite, nullptr);
  EXPECT_EQ(overwrite->key, "OnFileExists");
  EXPECT_EQ(overwrite->content.toStdString(), "File Exists: " + File("mine.lmp").toStdString());
  EXPECT_EQ(Bytes(File("mine.lmp")), mine);
  EXPECT_TRUE(files.IsModified());

  // A project another program holds locked: the engine's text, and the old file stays whole.
  {
    const int wait = sProjectLockWaitMilliseconds;
    sProjectLockWaitMilliseconds = 50;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(File("mine.lmp").toLocal8Bit().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
    files.OnSaveProject();
    sqlite3_close(holder);
    sProjectLockWaitMilliseconds = wait;
    EXPECT_EQ(lastMessage().caption.toStdString(), "Save Project");
    EXPECT_NE(lastMessage().text.indexOf("locked"), -1) << lastMessage().text.toStdString();
    EXPECT_EQ(Bytes(File("mine.lmp")), mine);
  }

  // Opening another project over unsaved work asks first; "No" goes on without saving.
  const size_t asked = messages.Messages().size();
  Drop(frame, {File("mine.lmp")});
  ASSERT_GT(messages.Messages().size(), asked);
  EXPECT_EQ(messages.Messages()[asked].caption.toStdString(), "Open Project");
  EXPECT_EQ(messages.Messages()[asked].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  core = cAppCore::Existing();
  EXPECT_EQ(core->TrackableCount(), 0);
  EXPECT_FALSE(files.IsModified());

  // Save Project on a file deleted meanwhile writes nothing.
  ASSERT_TRUE(QFile::remove(File("mine.lmp")));
  files.OnSaveProject();
  EXPECT_EQ(lastMessage().text.toStdString(), "Unable to open file for save project.");
  EXPECT_FALSE(QFile::exists(File("mine.lmp")));

  // New: Cancel changes nothing; OK gives a fresh engine without a project.
  answers.Task("OnNewDocument", 2);
  files.OnNewProject();
  EXPECT_EQ(cAppCore::Existing(), core);
  EXPECT_EQ(core->ProjectPath(), File("mine.lmp").toStdString());
  answers.Task("OnNewDocument", 100);
  Trigger(frame, kNew);
  EXPECT_TRUE(cAppCore::Existing()->ProjectPath().empty());
  EXPECT_EQ(frame->windowTitle(), "Helivex - Lumetra");
  EXPECT_TRUE(frame->IsRunning());
  const uint64_t steps = frame->FrameSteps();
  ASSERT_TRUE(WaitFor([&] { return frame->FrameSteps() > steps + 10; })) << "the new engine runs";

  // An export that cannot be written: the generic text.
  answers.Path("SaveFile", "Export Tracking Data", File("no folder/take.csv"));
  Trigger(frame, kExportTrackingData);
  EXPECT_EQ(lastMessage().caption.toStdString(), "Export Tracking Data");
  EXPECT_EQ(lastMessage().text.toStdString(), "Unable to export tracking data.");
  EXPECT_EQ(frame->statusBar()->currentMessage().indexOf("take.csv"), -1) << "nothing was written";
  // A cancelled dialog does nothing.
  const size_t quiet = messages.Messages().size();
  Trigger(frame, kSaveCameraCalibration);
  Trigger(frame, kSaveTrackables);
  EXPECT_EQ(messages.Messages().size(), quiet);
}

TEST_F(FileCommandsOnSimulatedCameras, NewsCheckAsksOnceForNewerNews) {
  ShellProfile()->setValue("Settings/LatestNewsVersion", 12);
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  ShellTesting::cLocalHttpServer server;
  ASSERT_GT(server.Port(), 0);
  ShellProfile()->setValue("Settings/WebServer", QString::fromStdString(server.Address()));
  Answers answers;
  GuiTesting::cScriptedAnswers messages(QMessageBox::No);
  cFileCommands& files = frame->FileCommands();
  std::vector<QUrl> opened;
  WebLinks::SetOpener([&](const QUrl& url) { opened.push_back(url); });

  // The same version: nothing to say.
  server.SetReply(ShellTesting::cLocalHttpServer::Ok("<URLVersion>12</URLVersion><ReplyURL>http://news.test/12</ReplyURL>"));
  ASSERT_TRUE(WaitFor([&] { return !files.NewsCheckRunning(); }));
  const size_t requests = server.Requests().size();
  files.StartNewsCheck();
  ASSERT_TRUE(WaitFor([&] { return server.Requests().size() > requests && !files.NewsCheckRunning(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.Messages().empty());

  // A malformed reply is ignored.
  server.SetReply(ShellTesting::cLocalHttpServer::Ok("<html>maintenance</html>"));
  files.StartNewsCheck();
  ASSERT_TRUE(WaitFor([&] { return !files.NewsCheckRunning(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.Messages().empty());

  // Newer news: asked; "No" remembers the version.
  server.SetReply(ShellTesting::cLocalHttpServer::Ok("<URLVersion>13</URLVersion><ReplyURL>http://news.test/13</ReplyURL>"));
  files.StartNewsCheck();
  ASSERT_TRUE(WaitFor([&] { return !messages.Messages().empty(); }));
  EXPECT_EQ(messages.Messages().front().text.toStdString(), "Updated news is available.  View news now?");
  EXPECT_EQ(WebLinks::LatestNewsVersion(), 13u);

  // The news dialog shows the reply's page; feedback opens its own window.
  Trigger(frame, kNews);
  const ScriptedAnswers::Question* page = answers.Last("PageDialog");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->text.toStdString(), "http://news.test/13");
  server.SetReply(ShellTesting::cLocalHttpServer::Ok("<ReplyURL>http://feedback.test/form</ReplyURL>"));
  Trigger(frame, kFeedback);
  ASSERT_NE(files.FeedbackWindow(), nullptr);
  EXPECT_TRUE(files.FeedbackWindow()->isVisible());
  EXPECT_EQ(files.FeedbackWindow()->windowTitle(), "Submit Feedback");
  ASSERT_TRUE(WaitFor([&] { return !files.FeedbackWindow()->property("pageLoading").toBool(); }));
  EXPECT_EQ(files.FeedbackWindow()->findChild<QLabel*>("PageAddress")->property("address").toString(),
            "http://feedback.test/form");
  GuiTesting::SaveSnapshot(files.FeedbackWindow(), "file_commands/feedback_window");
  files.FeedbackWindow()->hide();

  // A slow server: the check gives up in time, and says nothing.
  server.SetReply("");
  WebLinks::sQueryTimeoutMilliseconds = 200;
  const size_t said = messages.Messages().size();
  files.StartNewsCheck();
  ASSERT_TRUE(WaitFor([&] { return !files.NewsCheckRunning(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(messages.Messages().size(), said);

  // The page dialogs query off the window's thread: with a server that never answers the
  // command returns at once, the window goes on handling events, and the page falls back
  // to the home page once the query's limit has passed.
  {
    WebLinks::sQueryTimeoutMilliseconds = 1000;
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(10);
    Trigger(frame, kFeedback);
    QDialog* feedback = files.FeedbackWindow();
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(feedback->property("pageLoading").toBool()) << "the query ran inside the command";
    ASSERT_TRUE(WaitFor([&] { return !feedback->property("pageLoading").toBool(); }));
    EXPECT_GT(ticks, 0) << "the window's loop stood still during the query";
    EXPECT_EQ(feedback->findChild<QLabel*>("PageAddress")->property("address").toString(),
              WebLinks::HomePage().toString());
    feedback->hide();
  }
  WebLinks::sQueryTimeoutMilliseconds = 5000;

  // Updates go to the desktop's handler; the help pages beside the program open in the
  // program's own window, whatever folder it started in.
  Trigger(frame, kCheckUpdates);
  Trigger(frame, kTopicIndex);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path().toStdString(), "/update/index.html");
  EXPECT_EQ(files.ProgramFolder(), QCoreApplication::applicationDirPath());
  ASSERT_NE(files.HelpWindow(), nullptr);
  EXPECT_TRUE(files.HelpWindow()->isVisible());
  auto* pages = files.HelpWindow()->findChild<QTextBrowser*>("HelpPages");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->source().toLocalFile(), QDir(files.ProgramFolder()).filePath("Help/lm-index.html"));
  EXPECT_TRUE(pages->toPlainText().contains("Calibrating the cameras"));
  GuiTesting::SaveSnapshot(files.HelpWindow(), "file_commands/help_window");
  files.HelpWindow()->hide();

  // Turning the start-up check off asks first; "No" keeps it on.
  Trigger(frame, kStartupNewsCheck);
  EXPECT_TRUE(WebLinks::CheckNewsSetting());
}

}  // namespace

namespace {

int32_t LittleInt(const QByteArray& bytes, int at) {
  uint32_t value = 0;
  for (int b = 0; b < 4; ++b) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + b])) << (8 * b);
  return static_cast<int32_t>(value);
}

TEST_F(FileCommandsOnSimulatedCameras, PerCameraFilesFollowTheMenuCamera) {
  CMainFrame* frame = Start(2);
  ASSERT_NE(frame, nullptr);
  Answers answers;
  GuiTesting::cScriptedAnswers messages;
  cAppCore* core = cAppCore::Existing();
  cFileCommands& files = frame->FileCommands();
  TrackerCamera* tracker = core->CameraByIndex(0);
  Visorium::Camera* camera = tracker->Camera();
  const int id = camera->CameraID();
  const QString name = QString::fromStdString(camera->Name());

  // A camera that has gone does nothing, not even ask.
  files.OnRecordCameraToFile(987654);
  files.OnSaveFrameAsBMP(987654);
  EXPECT_TRUE(answers.asked.empty());

  // Recording is a toggle: the dialog starts it, the next choice stops it at once.
  answers.Path("SaveFile", "Record Camera To File", File("one.CAM"));
  files.OnRecordCameraToFile(id);
  ASSERT_EQ(answers.asked.size(), 1u);
  EXPECT_EQ(answers.asked.back().text, name + ".CAM");
  EXPECT_TRUE(tracker->IsRecordingToFile());
  EXPECT_EQ(files.CamerasRecordingToFile(), 1);
  EXPECT_TRUE(WaitFor([&] { return QFile::exists(File("one.CAM.part")); })) << "the recorder writes what arrives";
  // While one records, "Record All Cameras" stops it; the next one records every camera.
  files.OnRecordAllCameras();
  EXPECT_EQ(files.CamerasRecordingToFile(), 0);
  EXPECT_EQ(answers.asked.size(), 1u) << "stopping asks nothing";
  answers.Path("ChooseFolder", "Record all cameras to folder:", mFolder.path());
  files.OnRecordAllCameras();
  EXPECT_EQ(files.CamerasRecordingToFile(), 2);
  EXPECT_TRUE(WaitFor([&] { return QFile::exists(File(name + ".CAM.part")); }));
  files.OnRecordAllCameras();
  EXPECT_EQ(files.CamerasRecordingToFile(), 0);
  EXPECT_TRUE(QFile::exists(File(name + ".CAM")));
  EXPECT_TRUE(QFile::exists(File("one.CAM")));

  // Recording into a file that exists asks first: No keeps the file and records nothing.
  const QByteArray kept = Bytes(File("one.CAM"));
  {
    GuiTesting::cScriptedAnswers no(QMessageBox::No);
    answers.Path("SaveFile", "Record Camera To File", File("one.CAM"));
    files.OnRecordCameraToFile(id);
    ASSERT_EQ(no.Messages().size(), 1u);
    EXPECT_EQ(no.Messages()[0].caption, "Confirm Save As");
    EXPECT_EQ(no.Messages()[0].text, "one.CAM already exists.\nDo you want to replace it?");
    EXPECT_EQ(no.Messages()[0].defaultButton, QMessageBox::No);
    EXPECT_FALSE(tracker->IsRecordingToFile());
    EXPECT_EQ(Bytes(File("one.CAM")), kept);
  }
  {
    GuiTesting::cScriptedAnswers yes(QMessageBox::Yes);
    answers.Path("SaveFile", "Record Camera To File", File("one.CAM"));
    files.OnRecordCameraToFile(id);
    EXPECT_EQ(yes.Messages().size(), 1u);
    EXPECT_TRUE(tracker->IsRecordingToFile());
    files.OnRecordCameraToFile(id);
    EXPECT_FALSE(tracker->IsRecordingToFile());
  }

  // The communication log: the extension completed, a toggle too.
  answers.Path("SaveFile", "Log Camera Communication To File", File("traffic"));
  files.OnLogCameraCommunication(id);
  EXPECT_EQ(answers.Last("SaveFile")->text, name + ".TXT");
  EXPECT_TRUE(tracker->HasLogger());
  EXPECT_TRUE(WaitFor([&] { return QFile::exists(File("traffic.txt")) || QFile::exists(File("traffic.txt.part")); }));
  files.OnLogCameraCommunication(id);
  EXPECT_FALSE(tracker->HasLogger());
  EXPECT_TRUE(QFile::exists(File("traffic.txt")));

  // The frame as a grey 24-bit bitmap of the camera window's size.
  answers.Path("SaveFile", "Save Frame Image", File("frame"));
  files.OnSaveFrameAsBMP(id);
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
  const QByteArray bitmap = Bytes(File("frame.bmp"));
  ASSERT_GE(bitmap.size(), 54);
  EXPECT_EQ(bitmap.left(2), "BM");
  EXPECT_EQ(LittleInt(bitmap, 18), camera->Width());
  EXPECT_EQ(std::abs(LittleInt(bitmap, 22)), camera->Height());
  EXPECT_EQ(static_cast<uint8_t>(bitmap[28]), 24);
  const int offset = LittleInt(bitmap, 10);
  bool grey = true;
  for (int at = offset; at + 2 < bitmap.size() && at < offset + 3000; at += 3)
    grey = grey && bitmap[at] == bitmap[at + 1] && bitmap[at] == bitmap[at + 2];
  EXPECT_TRUE(grey);
  // Over an existing file it asks; Cancel keeps the file.
  answers.Path("SaveFile", "Save Frame Image", File("frame.bmp"));
  answers.Task("OnFileExists", 2);
  QFile::resize(File("frame.bmp"), 10);
  files.OnSaveFrameAsBMP(id);
  EXPECT_EQ(answers.Last("TaskDialog")->key, "OnFileExists");
  EXPECT_EQ(QFileInfo(File("frame.bmp")).size(), 10);

  // Firmware only from a ".sram" file.
  answers.Path("OpenFile", "Flash Firmware", File("fw.sram.bak"));
  files.OnFlashFirmware(id);
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages().back().caption.toStdString(), "Error");
  EXPECT_EQ(messages.Messages().back().text.toStdString(), "Filename must have an extension of '.sram'");
}

}  // namespace
