#pragma once

#include <QtCore/QStringList>

#include <memory>
#include <string>

class CMainFrame;
class CTransparentSplashDlg;
class QSocketNotifier;
class cSingleInstanceGuard;

// The program's command line: files to open after start-up, or a request to print help
// or the version, or a refusal that names the bad option.
struct cCommandLine {
  QStringList files;
  bool help = false;
  bool version = false;
  std::string error;   // non-empty: print it and exit 2

  static cCommandLine Parse(int argc, const char* const* argv);
  static std::string HelpText();
};

// The application object: the start-up sequence that ends with the main window shown and
// the command-line files handed to it, and the end of the process's use of the cameras.
// One per process, on the user-interface thread, after the QApplication.
class CSembrikApp {
 public:
  struct Options {
    int splashMinimumMilliseconds = 500;   // the splash stays this long over the shown window
    bool splash = true;
  };
  static constexpr const char* kAnotherInstance = "Another instance of the Helivex Lumetra is already running.";
  static constexpr const char* kAnotherInstanceCaption = "Quorvane Lumetra";
  static constexpr const char* kSkinFailure =
      "The application encountered an error while loading skin resources and will now exit.  Please re-install or "
      "contact technical support if the problem persists.";

  explicit CSembrikApp(const cSingleInstanceGuard& guard);
  CSembrikApp(const cSingleInstanceGuard& guard, Options options);
  ~CSembrikApp();
  CSembrikApp(const CSembrikApp&) = delete;
  CSembrikApp& operator=(const CSembrikApp&) = delete;

  // False ends the process without a main window (a second instance: exit status 0).
  // From here until ExitInstance, SIGINT and SIGTERM stop the window (CMainFrame::Stop).
  bool InitInstance(const QStringList& files);
  // The program's loop until the window has closed; its exit status. A window closed
  // while start-up still ran (its close box, a key) has nothing left to wait for.
  int Run();
  // Closes the window when still open, then hands back and deletes the camera objects
  // (the manager shut them down when the window closed).
  void ExitInstance();

  CMainFrame* MainFrame() const { return mFrame.get(); }
  CTransparentSplashDlg* Splash() const { return mSplash.get(); }
  bool SecondInstance() const { return mSecondInstance; }

  // The dark theme every window uses; false when the style is not available.
  static bool ApplyTheme();
  // Before the QApplication: with no runtime folder named, the toolkit falls back to a
  // private one in the temporary folder and warns on every start. That folder is made
  // here (owner only) and named, so a normal start is quiet.
  static void SettleRuntimeFolder();

 private:
  const cSingleInstanceGuard& mGuard;
  Options mOptions;
  std::unique_ptr<CTransparentSplashDlg> mSplash;
  std::unique_ptr<CMainFrame> mFrame;
  void CatchStopSignals();
  void ReleaseStopSignals();

  bool mSecondInstance = false;
  bool mOwnsCameras = false;
  std::unique_ptr<QSocketNotifier> mStopSignals;
  bool mStopSignalled = false;
  bool mStarting = true;   // until InitInstance returns
};
