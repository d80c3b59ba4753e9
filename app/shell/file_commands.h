#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CMainFrame;
class QAction;
class QDialog;
class cAppCore;

// What a user does with files from the main window: New, Open, Save Project and Save
// Project As with the window's own rows (placement, docking layout, pane table, four
// view states), dropped files, the timeline, trackables, export and calibration file
// commands, the per-camera file commands, the news and update checks and the help and
// web links. Every command runs on the user-interface thread; the news check alone runs
// on a thread of its own and only posts its finding back.
//
// Failures the engine raises reach the user as the engine's own text in a message box
// whose caption names the operation; the session stays usable and no file the user had
// is lost: saves write beside the target and replace it only when complete.
class cFileCommands : public QObject {
  Q_OBJECT

 public:
  static constexpr int kViewportSettingsSize = 572;
  static constexpr int kViewCount = 4;
  static constexpr int kTaskOk = 100;
  static constexpr int kTaskSaveFile = 101;

  explicit cFileCommands(CMainFrame& frame);
  ~cFileCommands() override;

  // Connects and enables the menu actions whose command id (QAction::data) is one of
  // these commands; others are left alone.
  void ConnectActions(const QList<QAction*>& actions);
  bool Handles(int command) const;
  void Run(int command);

  // --- projects ---
  // False when the confirmation was declined (nothing changed).
  bool ResetSession(bool confirm, bool resetDefaults);
  void OnNewProject();
  void OnOpenFiles();
  void OnSaveProject();
  void OnSaveProjectAs();
  // Projects (ending exactly ".lmp") first, then the others, each in the given order.
  void OpenFiles(const QStringList& paths);
  void OpenFileByExtension(const QString& path);
  void LoadProject(const QString& path);
  void SaveProject(const QString& path);
  // True when the engine's project state differs from the last one loaded, saved or reset.
  bool IsModified();
  // The project as it stands counts as saved: the start's empty project (a load, a save
  // and a reset note theirs themselves).
  void RememberProjectState();
  // Before the window closes: unsaved changes are saved, dropped or kept as the user
  // answers (Save, Don't Save, Cancel); false keeps the window open.
  bool ConfirmClose();
  // "2012-05-22 9.05am"
  static QString TimeStampText(const QDateTime& when = QDateTime::currentDateTime());
  static void EnsureExtension(QString& path, const QString& extension);
  bool ConfirmOverwrite(const QString& path);

  // --- timeline, trackables, export, calibration ---
  void OnLoadTimeline();
  void OnLoadTrackables();
  void LoadTimelineFile(const QString& path);
  void LoadTrackablesFile(const QString& path);
  void LoadCalibrationFile(const QString& path);
  void OnSaveTimeline();
  void OnSaveTrackables();
  void OnExportTrackingData();
  void OnSaveCameraCalibration() { RequestSaveCalibration(std::string()); }
  void OnOpenCameraCalibration();
  void RequestSaveCalibration(const std::string& result);
  void RequestSaveCalibrationTimeline();

  // --- per-camera commands (the camera by its id; a camera gone does nothing) ---
  void OnRecordCameraToFile(int cameraId);
  void OnLogCameraCommunication(int cameraId);
  void OnSaveFrameAsBMP(int cameraId);
  void OnFlashFirmware(int cameraId);
  void OnLoadCalibrationStartingPoint();
  void OnRecordAllCameras();
  void OnAddCameraFromFile();
  int CamerasRecordingToFile() const;

  // --- news, updates, links ---
  // Starts the background news check unless one still runs; a newer version than the
  // profile's reaches the window's OnNewsAvailable.
  void StartNewsCheck();
  bool NewsCheckRunning() const { return mNewsRunning.load(); }
  void OnNews();
  void OnSubmitFeedback();
  void OnCheckForUpdates();
  void OnStartupNewsCheck();
  void OnTopicIndex();
  void OnWebPage(int command);
  QDialog* FeedbackWindow() const { return mFeedback; }
  QDialog* HelpWindow() const { return mHelp; }
  QString ProgramFolder() const { return mProgramFolder; }

  // The view state of view 0..3 (kViewportSettingsSize bytes) and its restoring, as the
  // program's views give and take it. Process-wide, registered before the window is
  // created; without a registration a view's record is zeros and a stored one is ignored.
  struct ViewSettingsAccess {
    std::function<std::vector<uint8_t>(int view)> get;
    std::function<void(int view, const std::vector<uint8_t>& settings)> set;
  };
  // Returns the registration it replaces.
  static ViewSettingsAccess RegisterViewSettingsAccess(ViewSettingsAccess access);

 signals:
  void NewsAvailable(uint32_t version);

 private:
  cAppCore& Core() const;
  int TaskDialog(const char* name, const QString& content = QString());
  void ShowError(const QString& caption, const QString& text);
  template <class Load>
  bool RunLoader(const char* caption, const char* generic, const char* genericCaption, const QString& path, Load load);
  // The shape of the save commands: dialog, extension, overwrite question, the engine's
  // save, then the written file in the status bar, or the generic text (with the
  // engine's under it) when it raises.
  template <class Save>
  void SaveThrough(const char* caption, const QString& defaultName, const char* filter,
                   const char* extension, const char* generic, const char* written,
                   bool withEngineText, Save save);
  // The status bar names the file a command wrote ("<what>: <file name>").
  void ShowWritten(const QString& what, const QString& path);
  std::optional<QString> AskSavePath(const QString& caption, const QString& defaultName, const QString& filter,
                                     const QString& extension, int* filterIndex = nullptr);
  void SaveUserInterface(const std::string& path);
  void LoadUserInterface(const std::string& path);
  // Asks about unsaved changes before `action` ("opening another project"); false when
  // the user cancelled or the save did not happen.
  bool SaveChangesFirst(const QString& caption, const QString& action);
  std::string ProjectDigest();
  // True when the take was written whole; cancelled tells a user's Cancel from a failure.
  bool ExportTake(bool c3d, const std::string& path, bool& cancelled);
  void ShowPageDialog(QDialog* dialog, bool news);
  static ViewSettingsAccess& RegisteredViewSettings();

  CMainFrame& mFrame;
  QString mProgramFolder;
  std::string mSavedDigest;
  std::thread mNewsThread;
  std::atomic<bool> mNewsRunning{false};
  // The page dialogs' queries, each on its own thread (joined when done or at the end).
  struct PageQuery {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<PageQuery> mPageQueries;
  QDialog* mFeedback = nullptr;
  QDialog* mHelp = nullptr;   // the help pages, shown in the program's own window
};
