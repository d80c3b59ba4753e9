/*
 * Gives each settings record its start-up defaults. Every constructor first clears the whole
 * object by its size, padding included, and then assigns its defaults, so a field a constructor
 * does not name starts as 0, and the clearing has to stay first. The records hold only plain
 * numbers, which is what lets them be cleared byte by byte; a member with a constructor of its
 * own, such as a string, would be wiped after it was built.
 */
#include "core/settings/settings_records.h"

#include <cstring>

cCameraGroupSettings::cCameraGroupSettings() {
  // The cast to void* keeps compilers from warning about clearing a type that has its own
  // constructor.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  reconstructionEnabled = 0;
  camerasVisible = 1;
  numericLeds = 1;
  // Packs to 0xFF0099FF: red 255 in the lowest byte, then green 153 (0x99), blue 0, and
  // PackColor's default 255 on top.
  cameraColor = PackColor(255, 153, 0);
  markerColor = PackColor(255, 255, 255);
  distance24 = 12.0;
  residual = 10.0;
  distance40 = 8.0;
  distance48 = 22.0;
  minimumAngle = 5;
  minimumRays = 2;
  shutterOffset = 0;
  precisionPacketCap = 20000;
  minimumRayLength = 0.2;
  maximumRayLength = 10.0;
  boundsMinX = boundsMinY = boundsMinZ = -6.0;
  boundsMaxX = boundsMaxY = boundsMaxZ = 6.0;
  filterType = 2;
  minimumMarkerSize = 4;
  maximumMarkerSize = 500;
  minimumAspectRatio = 0.6;
  minimumRoundness = 0.6;
  markersVisible = 1;
  cameraFovVisible = 1;
  volumeCameraOverlap = 3.0;
  volumeResolution = 50.0;
  volumeOpacity = 100.0;
  volumeFovIntensity = 50.0;
  minimumRayCount = 4;
  maximum2DObjects = 512;
  maximumCalculationTime = 50;
  // The object limits come from a default cObjectModeSettings, so both start from the same
  // numbers: diameter 1 to 56, intensity 64, tolerance 8, margin 2. Its value 255 has no field in
  // this record.
  const cObjectModeSettings objectMode;
  objectMinDiameter = objectMode.minimumDiameter;
  objectMaxDiameter = objectMode.maximumDiameter;
  objectMinPixelIntensity = objectMode.minimumPixelIntensity;
  objectAspectTolerance = objectMode.aspectTolerance;
  objectMargin = objectMode.objectMargin;
  pointCloudEngine = 2;
  markerDiameterMode = 0;
  markerDiameter = 12.0;
}

cDisplaySettings::cDisplaySettings() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  objectFilter = 1;
  cameraInfoOverlay = 1;
  showCameraOverlay = 1;
  cameraNames = 1;
  solidCamera = 1;
  paneGap = 12.0;
  lodThreshold = 40.0;
  textSize = 60.0;
  sceneDisplayMode = 1;
  rasterPriority = 1.0;
  visualFpsTarget = 65.0;
  overlayColor = PackColor(204, 255, 102);
  // The desktop's menu colour has no counterpart here: a light grey stands in.
  cameraViewBackgroundColor = PackColor(240, 240, 240);
  // Black still has to be assigned: with its top byte it is 0xFF000000, not the 0 that memset
  // left.
  sceneBackgroundColor = PackColor(0, 0, 0);
  trackedRayColor = PackColor(0, 255, 0);
  untrackedRayColor = PackColor(255, 0, 0);
  missingRayColor = PackColor(255, 255, 0);
  gridColor = PackColor(255, 255, 255);
  gridTransparency = 100.0;
  gridSize = 30.0;
  untrackedRayTransparency = 100.0;
  trackedRayTransparency = 80.0;
  missingRayTransparency = 100.0;
  missingRayThreshold = 10.0;
  // untrackedRays and missingRays keep their 0, so only tracked rays start switched on, although
  // all three kinds have a colour and a transparency.
  trackedRays = 1;
  overlayTransparency = 10.0;
  overlayResolution = 40.0;
  cameraHealthInfo = 1;
  markerHistory = 1;
  selectedHistoryOnly = 1;
  backprojectMarkers = 1;
}

cApplicationSettings::cApplicationSettings() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  sceneRightButton = 2;
  sceneMiddleButton = 1;
  cameraViewLeftButton = 3;
  cameraViewMiddleButton = 1;
  panSensitivity = 100.0;
  rotateSensitivity = 100.0;
  further48 = 16000.0;
  playbackSpeed = 100.0;
  loopPlayback = 1;
  rightHandedSystem = 1;
  realTimeReconstruction = 1;
  recordPacketAndGrayscale = 1;
  further84 = 1;
  zoomToMouse = 1;
  trackSelectedMarkers = 1;
  // c3dAxisX keeps the 0 from memset, so the three axes start with the distinct codes 0, 2 and 4.
  c3dAxisY = 2;
  c3dAxisZ = 4;
  cameraButtonMjpeg = 1;
  cameraButtonBoostExposure = 1;
}

cLinearCalibrationSettings::cLinearCalibrationSettings() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  blockingWidth = 4.0;
  blockingHeight = 4.0;
}

cStandardCalibrationSettings::cStandardCalibrationSettings() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  wandingTime = 10;
  calibrationAccuracy = 60;
  approximateVolume = 1;
  minimumCameraCoverage = 2;
  groundPlaneDistance = 400.0;
  wandFilterType = 2;
  // Narrower than the camera group's defaults: sizes 8 to 150 against 4 to 500, and roundness from
  // 0.8 against 0.6.
  wandMinimumMarkerSize = 8;
  wandMaximumMarkerSize = 150;
  wandMinimumAspectRatio = 0.6;
  wandMinimumRoundness = 0.8;
}
