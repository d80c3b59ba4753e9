#pragma once

// Command ids of the right-click menus built in code (cameras, devices, camera groups,
// rigid bodies, trackables, the 3D view's selection menu) and the few plain commands
// that act on the same objects. The numbers are the ones saved layouts and the views
// send.
namespace PopupCommands {

enum Id : int {
  // Video type
  kSegmentMode = 37807,
  kObjectMode = 36791,
  kPrecisionMode = 36792,
  kGrayscaleHigh = 36793,
  kGrayscaleMedium = 36799,
  kGrayscaleLow = 37800,
  kBitPackedMode = 41942,
  kInterleavedGrayscale = 41943,
  kMJPEGMode = 41979,
  // Frame rate
  kClockFull = 41931,
  kClockHalf = 41932,
  kClockQuarter = 41933,
  kEveryFrame = 41926,
  kEveryOtherFrame = 41927,
  kEveryFourthFrame = 41928,
  kEveryEighthFrame = 41929,
  // Hardware mask
  kBlockVisibleMarkers = 36795,
  kClearBlocking = 36796,
  // Settings
  kExposureSlider = 41904,
  kThresholdSlider = 41905,
  kIntensitySlider = 41906,
  kAGC = 41984,
  kAEC = 41985,
  kMJPEGHigh = 42006,
  kMJPEGStandard = 42007,
  kMJPEGLow = 42008,
  kMJPEGMinimum = 42009,
  kHighQualityMJPEG = 41986,
  kStrobedIR = 42020,
  kHighPower = 41991,
  kEnableBlockingMask = 41997,
  kIRSpectrumOnly = 41975,
  // Tracking and projection
  kLinearTracking = 41934,
  kPOSITTracking = 41966,
  kVectorTracking = 41935,
  kProjectionTracking = 41936,
  kFrameImageProjection = 37812,
  // Super user
  kSaveCalibrationToDevice = 42012,
  kLoadCalibrationFromDevice = 42013,
  kReorientSpanrigDevice = 42014,
  kLoadCalibrationStartingPoint = 42022,
  kHardReset = 42001,
  kSoftReset = 42002,
  kFlashFirmware = 42000,
  kCameraDebugConsole = 41941,
  kStartCamera = 42004,
  kStopCamera = 42005,
  // The rest of the camera menu
  kShowFieldOfView = 42011,
  kSaveFrameAsBMP = 37811,
  kRemoveCamera = 37784,
  kIdentifyCamera = 36797,
  // Routed for the context camera though no menu offers them
  kVideoType7 = 42027,
  kEverySixteenthFrame = 41930,
  kLensFocusMode = 36794,
  kComputeHorizonAngle = 41974,
  kComputeAllHorizonAngles = 41998,
  kClearAllHorizonAngles = 41999,
  kClearHorizonAngle = 41911,
  kClearHorizonAngle2 = 41912,
  kMoveToCameraGroup = 40000,   // 40000 + the camera group's index, up to 40015
  kMoveToLastCameraGroup = 40015,
  // Device menu
  kDeviceDebugConsole = 41990,
  // Camera groups
  kAddCameraGroup = 37802,
  kRemoveCameraGroup = 37804,
  kIdentifyCameraGroup = 37805,
  kCameraGroupProperties = 41007,
  // Rigid bodies
  kRigidBodyProperties = 37810,
  kRemoveRigidBody = 37809,
  kCreateRigidBody = 41008,
  // Trackables and the marker selection
  kTrackableProperties = 41945,
  kRemoveTrackable = 41946,
  kResetPivot = 41011,
  kSetTrackablePivotPoint = 41010,
  kCreateTrackable = 41944,
  kCreateFlexLink = 42023,
  kCreateClubTrackable = 41992,
  kClearSelection = 41009,
  // Plain commands on the same objects
  kResetCameraFrameQueues = 41987,
  kShowTrackablesPane = 32794,
};

// Panes these commands show.
enum PaneId : int {
  kPaneTrackables = 4007,
  kPaneReconstructionProperties = 4013,
};

}  // namespace PopupCommands
