#pragma once

#include <cstddef>
#include <cstdint>

// The engine core's plain settings records. Each is stored raw, padding included, as a
// blob of the project file ("display", "application", "linearcalibration",
// "standardcalibration", and one group record per camera group), so sizes and offsets
// are pinned below. Little-endian; flags are 32-bit 0 or 1; colours are 32-bit words
// with red in the lowest byte, then green, then blue, the top byte unused (0xFF in the
// defaults); reals are doubles. Padding and fields without a reader are zeroed so that
// saved projects are byte-for-byte reproducible.

// One camera group's settings (280 bytes).
struct cCameraGroupSettings {
  cCameraGroupSettings();

  int32_t reconstructionEnabled;
  int32_t camerasVisible;
  int32_t numericLeds;
  uint32_t cameraColor;
  uint32_t markerColor;
  uint32_t padding0;
  double distance24;       // mm; copied with the record only
  double residual;         // mm
  double distance40;       // mm; kept with the calibration file
  double distance48;       // mm; kept with the calibration file
  int32_t minimumAngle;    // degrees
  int32_t minimumRays;
  int32_t shutterOffset;   // microseconds
  int32_t precisionPacketCap;  // bytes
  double minimumRayLength;     // metres
  double maximumRayLength;
  double boundsMinX, boundsMaxX, boundsMinY, boundsMaxY, boundsMinZ, boundsMaxZ;
  int32_t filterType;          // 0 none, 2 size and roundness
  int32_t minimumMarkerSize;
  int32_t maximumMarkerSize;
  uint32_t padding1;
  double minimumAspectRatio;
  double minimumRoundness;
  int32_t boundsVisible;
  int32_t boundReconstruction;
  int32_t volumeVisible;
  int32_t interleaveGroup;
  int32_t markersVisible;
  int32_t cameraFovVisible;
  double volumeCameraOverlap;
  double volumeResolution;
  double volumeOpacity;
  double volumeFovIntensity;
  int32_t rayRanking;
  int32_t minimumRayCount;
  int32_t pixelGutter;
  int32_t maximum2DObjects;
  int32_t maximumCalculationTime;  // ms
  int32_t objectMinDiameter;
  int32_t objectMaxDiameter;
  int32_t objectMinPixelIntensity;
  int32_t objectAspectTolerance;
  int32_t objectMargin;
  int32_t pointCloudEngine;     // 1 first engine, 2 second engine
  int32_t markerDiameterMode;   // 0 calculate, 1 set diameter
  double markerDiameter;        // mm
};

static_assert(sizeof(cCameraGroupSettings) == 280);
static_assert(offsetof(cCameraGroupSettings, distance24) == 24);
static_assert(offsetof(cCameraGroupSettings, minimumAngle) == 56);
static_assert(offsetof(cCameraGroupSettings, minimumRayLength) == 72);
static_assert(offsetof(cCameraGroupSettings, filterType) == 136);
static_assert(offsetof(cCameraGroupSettings, minimumAspectRatio) == 152);
static_assert(offsetof(cCameraGroupSettings, boundsVisible) == 168);
static_assert(offsetof(cCameraGroupSettings, volumeCameraOverlap) == 192);
static_assert(offsetof(cCameraGroupSettings, rayRanking) == 224);
static_assert(offsetof(cCameraGroupSettings, pointCloudEngine) == 264);
static_assert(offsetof(cCameraGroupSettings, markerDiameter) == 272);

// Display settings (264 bytes).
struct cDisplaySettings {
  cDisplaySettings();

  int32_t objectCentroids;
  int32_t objectFilter;
  int32_t objectRoundness;
  int32_t showDistortion;
  int32_t further16;
  int32_t showObjectIndices;
  int32_t cameraInfoOverlay;
  int32_t objectExtents;
  int32_t showCameraOverlay;
  int32_t cameraNames;
  int32_t syncCable;
  int32_t solidCamera;
  double paneGap;
  double lodThreshold;
  double textSize;
  int32_t sceneDisplayMode;
  int32_t cameraViewDisplayMode;
  double rasterPriority;   // camera images refreshed per frame step (truncated)
  double visualFpsTarget;
  uint32_t overlayColor;
  uint32_t cameraViewBackgroundColor;
  uint32_t sceneBackgroundColor;
  uint32_t trackedRayColor;
  uint32_t untrackedRayColor;
  uint32_t missingRayColor;
  uint32_t gridColor;
  uint32_t padding124;
  double gridTransparency;
  double gridSize;
  double untrackedRayTransparency;
  double trackedRayTransparency;
  double missingRayTransparency;
  double missingRayThreshold;
  int32_t trackedRays;
  int32_t untrackedRays;
  int32_t missingRays;
  uint32_t padding188;
  double overlayTransparency;
  double overlayResolution;
  int32_t showAsPredistortion;
  int32_t cameraReticle;
  int32_t verboseCameraInfo;
  int32_t cameraHealthInfo;
  int32_t objectCoordinates;
  int32_t objectAspectRatio;
  int32_t objectSize;
  int32_t markerHistory;
  int32_t selectedHistoryOnly;
  int32_t backprojectMarkers;
  int32_t showMarkerLabels;
  int32_t pixelInspection;
  int32_t objectLabel;
  uint32_t padding260;
};

static_assert(sizeof(cDisplaySettings) == 264);
static_assert(offsetof(cDisplaySettings, paneGap) == 48);
static_assert(offsetof(cDisplaySettings, sceneDisplayMode) == 72);
static_assert(offsetof(cDisplaySettings, rasterPriority) == 80);
static_assert(offsetof(cDisplaySettings, overlayColor) == 96);
static_assert(offsetof(cDisplaySettings, gridTransparency) == 128);
static_assert(offsetof(cDisplaySettings, trackedRays) == 176);
static_assert(offsetof(cDisplaySettings, overlayTransparency) == 192);
static_assert(offsetof(cDisplaySettings, cameraReticle) == 212);
static_assert(offsetof(cDisplaySettings, verboseCameraInfo) == 216);
static_assert(offsetof(cDisplaySettings, markerHistory) == 236);
static_assert(offsetof(cDisplaySettings, objectLabel) == 256);

// Application settings (128 bytes).
struct cApplicationSettings {
  cApplicationSettings();

  int32_t sceneLeftButton;
  int32_t sceneRightButton;
  int32_t sceneMiddleButton;
  int32_t cameraViewLeftButton;
  int32_t cameraViewMiddleButton;
  int32_t invertPan;
  int32_t invertRotate;
  uint32_t padding28;
  double panSensitivity;
  double rotateSensitivity;
  double further48;
  double playbackSpeed;   // percent
  int32_t loopPlayback;
  int32_t rightHandedSystem;   // the up-axis flip of the streaming outputs
  int32_t realTimeReconstruction;
  int32_t recordPacketAndGrayscale;
  int32_t startRecordMode;     // 0 new recording, 1 append
  int32_t further84;
  int32_t zoomToMouse;
  int32_t trackSelectedMarkers;   // the selection follows labels
  int32_t c3dUnits;
  int32_t c3dAxisX;
  int32_t c3dAxisY;
  int32_t c3dAxisZ;
  int32_t cameraButtonMjpeg;
  int32_t cameraButtonBoostExposure;
  int32_t activeLabelling;
  uint32_t padding124;
};

static_assert(sizeof(cApplicationSettings) == 128);
static_assert(offsetof(cApplicationSettings, panSensitivity) == 32);
static_assert(offsetof(cApplicationSettings, playbackSpeed) == 56);
static_assert(offsetof(cApplicationSettings, loopPlayback) == 64);
static_assert(offsetof(cApplicationSettings, startRecordMode) == 80);
static_assert(offsetof(cApplicationSettings, c3dUnits) == 96);
static_assert(offsetof(cApplicationSettings, activeLabelling) == 120);

// Mask-capture settings (88 bytes); only the two blocking sizes have readers.
struct cLinearCalibrationSettings {
  cLinearCalibrationSettings();

  uint8_t unused0[16];
  double blockingWidth;    // pixels
  double blockingHeight;   // pixels
  uint8_t unused32[56];
};

static_assert(sizeof(cLinearCalibrationSettings) == 88);
static_assert(offsetof(cLinearCalibrationSettings, blockingWidth) == 16);
static_assert(offsetof(cLinearCalibrationSettings, blockingHeight) == 24);

// Calibration-tool settings (88 bytes).
struct cStandardCalibrationSettings {
  cStandardCalibrationSettings();

  int32_t wandSampleSelection;
  int32_t wandingTime;           // seconds
  int32_t calibrationAccuracy;
  int32_t approximateVolume;
  int32_t minimumCameraCoverage;
  uint32_t padding20;
  double groundPlaneDistance;    // mm
  double groundPlaneOffsetX;
  double groundPlaneOffsetY;
  double groundPlaneOffsetZ;
  int32_t groundPlaneGroup;
  int32_t wandFilterType;
  int32_t wandMinimumMarkerSize;
  int32_t wandMaximumMarkerSize;
  double wandMinimumAspectRatio;
  double wandMinimumRoundness;
};

static_assert(sizeof(cStandardCalibrationSettings) == 88);
static_assert(offsetof(cStandardCalibrationSettings, groundPlaneDistance) == 24);
static_assert(offsetof(cStandardCalibrationSettings, groundPlaneGroup) == 56);
static_assert(offsetof(cStandardCalibrationSettings, wandMinimumAspectRatio) == 72);

// The six values of a camera's object-mode command.
struct cObjectModeSettings {
  int32_t minimumDiameter = 1;
  int32_t maximumDiameter = 56;
  int32_t minimumPixelIntensity = 64;
  int32_t fourth = 255;   // sent as constructed
  int32_t aspectTolerance = 8;
  int32_t objectMargin = 2;
};

static_assert(sizeof(cObjectModeSettings) == 24);

// Packed colours: red in the lowest byte.
constexpr uint32_t PackColor(int red, int green, int blue, int fourth = 255) {
  return static_cast<uint32_t>(red & 0xFF) | static_cast<uint32_t>(green & 0xFF) << 8 |
         static_cast<uint32_t>(blue & 0xFF) << 16 | static_cast<uint32_t>(fourth & 0xFF) << 24;
}
