#pragma once

#include <string>
#include <vector>

class TrackerCamera;

// The right-click menus as plain data: which items a menu has, in which order, which are
// ticked and which greyed, built from a snapshot of the camera or object the menu is
// about. The window turns a built menu into real menu items (PopupMenuContext); keeping
// the rules here lets them be checked by tables without a window or a camera.
namespace PopupMenus {

enum class ItemKind {
  kLabel,          // a caption that cannot be chosen
  kButton,         // a command; may be tickable, ticked or greyed
  kSubMenu,        // holds further items
  kLabelControl,   // a caption the window may rewrite (the slider labels)
  kSlider,         // a slider control sending its command id as it moves
  kSeparator,      // a line between items
};

// The context fields a control is kept in, so a slider move can rewrite its label.
enum class Field { kNone, kExposureLabel, kExposureSlider, kThresholdLabel, kThresholdSlider, kIntensityLabel,
                   kIntensitySlider };

struct MenuItem {
  ItemKind kind = ItemKind::kButton;
  int id = 0;
  std::string text;
  bool tickable = false;   // the item has a tick condition
  bool ticked = false;
  bool enabled = true;
  int minimum = 0, maximum = 0, position = 0;   // sliders
  Field field = Field::kNone;
  std::vector<MenuItem> items;                  // sub-menus

  // The first item with this command id, searching sub-menus too; null when none.
  const MenuItem* Find(int commandId) const;
  // The first sub-menu with this caption (direct children only); null when none.
  const MenuItem* SubMenu(const std::string& caption) const;
  // The item captions of this level, for tables.
  std::vector<std::string> Captions() const;
};

// What the camera menu reads of a camera at the moment it opens.
struct CameraFacts {
  int revision = 0;
  int videoType = 0;            // 0 segment .. 6 MJPEG
  int grayscaleDecimation = 0;
  int frameRate = 100;          // per cent of full speed, or frames per second (rev 21, network)
  int frameDecimation = 0;      // 0, 1, 3, 7 or 15
  int maxFrameRate = 100;       // the revision's full-speed rate
  int exposure = 0, minExposure = 1, maxExposure = 399;
  int threshold = 0, intensity = 0;
  bool hasFilterSwitch = false, hasAGC = false, hasAEC = false, hasHighPowerMode = false,
       highPowerAvailable = false, hasMJPEG = false, hasContinuousIR = false, multiImager = false,
       network = false;
  bool irFilter = false, agc = false, aec = false, highPower = false, continuousIR = false,
       blockingMaskEnabled = false, started = false;
  int mjpegQuality = 0, mjpegLevel = 0, imagerIndex = 3, hubType = 0, inputType = 0;
  int displayNumber = 0;
  bool linearTracking = false, positTracking = false, vectorTracking = false, projectionTracking = false;
  bool frameImageProjection = false, fieldOfView = false;
  int consolePort = -1;         // the attached debug console's port; -1 for none
  bool externalSync = false;    // the camera manager runs on an external sync source
};

// Reads the facts of an engine camera (user-interface thread).
CameraFacts ReadCameraFacts(TrackerCamera& camera, bool externalSync);

// The rate the "Frame Rate" sub-menu's label shows, in frames per second.
float EffectiveFrameRate(const CameraFacts& facts);

// Each menu is returned as a root sub-menu holding the items in order.
MenuItem CameraMenu(const CameraFacts& facts);
MenuItem DeviceMenu(const std::string& deviceName, int consolePort);
MenuItem CameraGroupMenu(int groupIndex);   // without "Remove Camera Group" (the explorer adds it)
MenuItem RigidBodyMenu(const std::string& name);
MenuItem TrackableMenu(const std::string& name, bool offerPivotPoint);

// "Set Trackable Pivot Point" is offered for exactly one selected marker whose label
// (10 x trackable + model marker + 1) is below 10 x the trackable count.
bool OffersPivotPoint(int selectedCount, int label, int trackableCount);

// The texts of the slider labels.
std::string ExposureLabel(int exposure);
std::string ThresholdLabel(int threshold);
std::string IntensityLabel(int intensity);

}  // namespace PopupMenus
