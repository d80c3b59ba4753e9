#pragma once

#include "core/modules/application_module.h"

#include <QtWidgets/QMainWindow>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The Ethernet production panel: "Board Verification" (boot script, packet test,
// firmware) and "Program Settings" (serial number, model, sub-model) for the one
// connected camera. Remembers its four entries in the settings file. UI thread only.
class cQTEthernetGui : public QMainWindow {
  Q_OBJECT
 public:
  // The settings file, in the working folder; tests point it elsewhere.
  static inline std::string sSettingsPath = "ethernetpanelsettings.dat";
  // The boot script, in the working folder; run as a program (an executable shell script).
  static inline std::string sBootScript = "downloadbootstrapcode.sh";

  explicit cQTEthernetGui(QWidget* parent = nullptr);
  ~cQTEthernetGui() override;

  // Once per frame and per tick: the device label (every 32nd call) and the packet test.
  void RunPacketTest();
  void SavePanelSettings();
  void LoadPanelSettings();
  void ClearRunning() { mRunning = false; }
  bool Running() const { return mRunning; }

  QLabel* Detect1() const { return mDetect1; }
  QLineEdit* PacketCountEntry() const { return mPacketCount; }
  QPushButton* PacketTestButton() const { return mPacketTest; }
  QLabel* PacketTestStatusLabel() const { return mPacketStatus; }
  QPushButton* BootCameraButton() const { return mBootCamera; }
  QPushButton* ProgramBootloaderButton() const { return mBootloader; }
  QLineEdit* SerialNumber() const { return mSerial; }
  QCheckBox* AutoIncrement() const { return mAutoIncrement; }
  QComboBox* Model() const { return mModel; }
  QComboBox* SubModel() const { return mSubModel; }
  QPushButton* FlashDeviceButton() const { return mFlashDevice; }
  QTabWidget* Tabs() const { return mTabs; }

 public slots:
  void pressedReturnButton() {}
  void pressedTheButton() {}
  void pressedBootCameraButton();
  void pressedProgramBootloader();
  void pressedPacketTestButton();
  void pressedFlashSettingsButton();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void RetranslateUi();

  int32_t mSerialNumber = 0;
  int32_t mPacketCountValue = 0;
  int32_t mModelIndex = 0;
  int32_t mSubModelIndex = 0;
  bool mRunning = false;
  int mRequested = 0;

  QLabel* mDetect1 = nullptr;
  QLabel* mDetect2 = nullptr;
  QTabWidget* mTabs = nullptr;
  QPushButton* mBootCamera = nullptr;
  QLabel* mPacketLabel = nullptr;
  QLineEdit* mPacketCount = nullptr;
  QPushButton* mPacketTest = nullptr;
  QLabel* mPacketStatus = nullptr;
  QPushButton* mBootloader = nullptr;
  QLineEdit* mSerial = nullptr;
  QLabel* mSerialLabel = nullptr;
  QCheckBox* mAutoIncrement = nullptr;
  QLabel* mModelLabel = nullptr;
  QComboBox* mModel = nullptr;
  QLabel* mSubModelLabel = nullptr;
  QComboBox* mSubModel = nullptr;
  QPushButton* mFlashDevice = nullptr;
  class QGroupBox* mDeviceBox = nullptr;
  class QGroupBox* mProgramBox = nullptr;
  class QGroupBox* mPacketBox = nullptr;
  class QGroupBox* mInfoBox = nullptr;
};

// "Ethernet Production Tools": its panel, visible at start, stepped every frame and tick.
class cModuleEthernetProdTools : public cApplicationModule {
 public:
  static constexpr int kModuleID = 17;

  cModuleEthernetProdTools();
  ~cModuleEthernetProdTools() override;

  const char* ModuleName() override { return "Ethernet Production Tools"; }
  int ModuleID() override { return kModuleID; }
  void FrameUpdate(double frameTime, int markerCount, Marker* markers) override;
  bool HasPane() override { return true; }
  bool PaneVisibleAtStart() override { return true; }
  void* CreatePane(void* parent) override;
  int PaneWidth() override { return 260; }
  int PaneHeight() override { return 360; }
  void UpdatePane() override;

  cQTEthernetGui* Panel() const;

 private:
  struct PaneHold;
  PaneHold* mPane;
};

// Referenced by a program so that the module's registration (and its pane) is linked in.
void LinkEthernetProdToolsModule();
