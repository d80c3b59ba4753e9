#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class PopupMenuContext;
class QWidget;
class TrackerCamera;
class cAppCore;

// The main window's handlers of the commands its right-click menus send: camera,
// device, camera-group, rigid-body and trackable commands and the 3D view's selection
// commands. They keep no state of their own: each reads the camera id or index from the
// window's current menu context and looks the object up again, so a camera that went
// away, or an index that now names another object, makes the command do nothing and say
// so. User-interface thread only.
class cPopupCommands : public QObject {
  Q_OBJECT

 public:
  // Delay between attaching a debug console and starting the terminal on it.
  static inline int sConsoleLaunchMilliseconds = 50;
  // Pause between stopping the cameras and freeing their frame queues.
  static inline int sFrameQueuePauseMilliseconds = 100;
  // The profile value naming the terminal program of the debug console, and its default.
  // "{port}" becomes the console's port, "{url}" the address telnet://127.0.0.1:<port>.
  static constexpr const char* kTerminalKey = "Settings/ConsoleTerminal";
  static constexpr const char* kDefaultTerminal = "x-terminal-emulator -e telnet 127.0.0.1 {port}";

  // What the commands need of the window around them.
  struct Host {
    QWidget* window = nullptr;                       // parent of message boxes and dialogs
    std::function<void(int paneId)> showPane;        // 4007 Trackables, 4013 Reconstruction Properties
    std::function<void()> groupSettingsChanged;      // the window's own listener callback
    std::function<void()> refreshRigidBodyDialog;
    std::function<void(const QString&)> notice;      // a short line for the user (status bar)
    // The camera's tracking settings dialog for 41934, 41935 or 41936; unset, the
    // commands say the dialogs are not available.
    std::function<void(int command, int cameraId)> trackingDialog;
    // "Create Club Trackable" of the club tracker's module, when the program has it.
    std::function<void()> createClubTrackable;
    // One engine frame step through the window's guard (never inside a running step).
    std::function<void()> frameStep;
  };

  explicit cPopupCommands(Host host, QObject* parent = nullptr);
  ~cPopupCommands() override;

  // True for the ids these handlers own.
  static bool Handles(int id);
  // Runs command `id` for the context (null when no menu was opened); false when the id
  // is not one of these handlers'.
  bool Run(int id, PopupMenuContext* context);
  // The terminal command line for a console port (from the profile value).
  static QString TerminalCommand(int port);

 private:
  bool RunCameraCommand(int id, TrackerCamera& camera, int cameraId);
  void ToggleCameraConsole(TrackerCamera& camera);
  void ToggleDeviceConsole(int cameraId);
  void LaunchTerminal(int port);
  void SwitchToMJPEG(TrackerCamera& camera);
  bool RunGroupCommand(int id, PopupMenuContext* context);
  bool RunObjectCommand(int id, PopupMenuContext* context);
  void SetPivotOnSelectedMarker();
  void ResetPivot(int index);
  void CreateTrackableFromSelection();
  void ResetCameraFrameQueues();
  void Notice(const QString& text) const;
  void ShowPane(int id) const;

  Host mHost;
};
