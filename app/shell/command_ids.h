#pragma once

// Command ids the main window's actions carry (QAction::data), so commands keep the
// numbers the rest of the application and saved layouts refer to.
namespace ShellCommands {

enum Id : int {
  kNew = 41900,
  kOpen = 41901,
  kSaveProject = 41902,
  kSaveProjectAs = 41903,
  kExportTrackingData = 41914,
  kSaveCameraCalibration = 37801,
  kSaveTimelineRecording = 41908,
  kSaveTrackables = 41965,
  kExit = 57665,
  kClearTimeline = 41909,
  kDeleteBefore = 41915,
  kDeleteAfter = 41916,
  kSettings = 32798,
  kResetDefaults = 42021,
  kShowAllPanes = 32781,
  kHideAllPanes = 32782,
  kProjectExplorer = 32790,
  kCameras = 32795,
  kCameraCalibration = 32797,
  kReconstructionProperties = 32799,
  kRecordingPlayback = 41919,
  kTrackableProperties = 32794,
  kFrameInformation = 32796,
  kStreamingPane = 32800,
  kPerspectiveView = 32791,
  kCameraPreview = 32792,
  kViewPortPane = 32793,
  kToolbar = 59392,
  kCustomize = 35001,
  kStatusBar = 59393,
  kDefaultLayout = 37004,
  kCalibrationLayout = 37000,
  kCameraLayout = 37002,
  kTrackingLayout = 37003,
  kModules = 41989,
  kAskQuestion = 41968,
  kTutorials = 41969,
  kFeedback = 41977,
  kCatalog = 41970,
  kForums = 41972,
  kTopicIndex = 41983,
  kNews = 41920,
  kCheckUpdates = 41921,
  kShowQuickStart = 41925,
  kStartupNewsCheck = 41924,
  kAbout = 57664,
  // The accelerator table's commands without a menu item of their own.
  kAppNew = 57600,
  kEditUndo = 57643,
  kEditCut = 57635,
  kEditCopy = 57634,
  kEditPaste = 57637,
  kNextPane = 57680,
  kPreviousPane = 57681,
  // File commands without a menu item of the window's own (the Quick Start sends them).
  kLoadTimeline = 41907,
  kOpenCameraCalibration = 36798,
};

// The Quick Start's command links.
enum QuickStartLink : int {
  kQuickStartOpenProject = 11,
  kQuickStartCalibration = 12,
  kQuickStartRecordedData = 13,
  kQuickStartCalibrationFile = 14,
  kQuickStartInvestigation = 15,
  kQuickStartBlockMarkers = 16,
};

// Status-bar panes, in display order.
enum Pane : int {
  kPaneStatus = 41947,
  kPaneDataRate = 41948,
  kPaneCameraRate = 41949,
  kPaneDisplayRate = 41950,
  kPaneLatency = 41980,
  kPanePointCloud = 42019,
};

}  // namespace ShellCommands
