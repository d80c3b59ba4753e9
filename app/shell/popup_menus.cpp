/*
 * Describes the right-click menus as plain trees of MenuItem values, without creating a widget.
 * ReadCameraFacts first copies the state of a camera into a CameraFacts snapshot, and CameraMenu
 * with its helpers then decides from that snapshot alone which entries appear, are ticked or are
 * greyed. The other builders need just a name, an index or a port. Because the trees are a picture
 * of one moment, a menu has to be built again to show a changed camera.
 */
#include "app/shell/popup_menus.h"

#include "app/shell/popup_command_ids.h"
#include "camera/console/module_console.h"
#include "camera/core/camera.h"
#include "core/groups/tracker_camera.h"

#include <cstdio>

namespace PopupMenus {

using namespace PopupCommands;

namespace {

// The format must hold exactly one int conversion, such as %d. Text beyond 127 characters is cut
// off.
std::string Format(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

MenuItem Label(const std::string& text) {
  MenuItem item;
  item.kind = ItemKind::kLabel;
  item.text = text;
  return item;
}

// The kind stays at MenuItem's default; Tick builds on this and adds the tick state.
MenuItem Button(int id, const std::string& text) {
  MenuItem item;
  item.id = id;
  item.text = text;
  return item;
}

// An unticked item is still marked tickable, so the menu can tell an option that is off from a
// plain button.
MenuItem Tick(int id, const std::string& text, bool ticked) {
  MenuItem item = Button(id, text);
  item.tickable = true;
  item.ticked = ticked;
  return item;
}

MenuItem Sub(const std::string& text) {
  MenuItem item;
  item.kind = ItemKind::kSubMenu;
  item.text = text;
  return item;
}

// The field tells PopupMenuContext which label pointer to record; with kNone the caption is shown
// but no pointer is kept.
MenuItem Control(const std::string& text, Field field) {
  MenuItem item;
  item.kind = ItemKind::kLabelControl;
  item.text = text;
  item.field = field;
  return item;
}

// The position isn't checked against the range here; the slider widget clamps it when it is built.
MenuItem Slider(int id, int minimum, int maximum, int position, Field field) {
  MenuItem item;
  item.kind = ItemKind::kSlider;
  item.id = id;
  item.minimum = minimum;
  item.maximum = maximum;
  item.position = position;
  item.field = field;
  return item;
}

// The revision decides which modes are offered, and the video type decides the tick. When the
// current type has no entry in the chosen list, nothing is ticked: revision 9 at type 1, for
// example, has no plain grayscale entry.
MenuItem VideoTypeMenu(const CameraFacts& c) {
  MenuItem menu = Sub("Video Type");
  auto& items = menu.items;
  const bool grayscale = c.videoType == 1;
  // A single grayscale entry covers type 1 at whatever decimation, so the decimation isn't
  // compared as it is for the other revisions.
  if (c.revision == 11) {
    items = {Tick(kSegmentMode, "Segment Mode", c.videoType == 0), Tick(kObjectMode, "Object Mode", c.videoType == 2),
             Tick(kPrecisionMode, "Precision Mode", c.videoType == 4),
             Tick(kGrayscaleHigh, "Grayscale Mode", grayscale)};
    if (c.hasMJPEG) items.push_back(Tick(kMJPEGMode, "MJPEG Mode", c.videoType == 6));
  } else if (c.revision == 21) {
    // Grayscale is ticked here only at decimation 0, and the MJPEG entry is offered without asking
    // hasMJPEG.
    items = {Tick(kSegmentMode, "Segment Mode", c.videoType == 0), Tick(kObjectMode, "Object Mode", c.videoType == 2),
             Tick(kPrecisionMode, "Precision Mode", c.videoType == 4),
             Tick(kGrayscaleHigh, "1280x1024 Grayscale Mode", grayscale && c.grayscaleDecimation == 0),
             Tick(kMJPEGMode, "MJPEG Grayscale Mode", c.videoType == 6)};
  } else if (c.revision == 9 || c.revision == 18) {
    items.push_back(Tick(kSegmentMode, "Segment Mode", c.videoType == 0));
    // Of the two revisions in this branch, 18 alone offers Object Mode.
    if (c.revision == 18) items.push_back(Tick(kObjectMode, "Object Mode", c.videoType == 2));
    items.push_back(Tick(kPrecisionMode, "Precision Mode", c.videoType == 4));
    items.push_back(Tick(kBitPackedMode, "Bit Packed Mode", c.videoType == 5));
    items.push_back(Tick(kInterleavedGrayscale, "Interleaved Grayscale Mode", c.videoType == 3));
  } else {
    items.push_back(Tick(kSegmentMode, "Segment Mode", c.videoType == 0));
    if (c.revision != 16) items.push_back(Tick(kObjectMode, "Object Mode", c.videoType == 2));
    items.push_back(Tick(kPrecisionMode, "Precision Mode", c.videoType == 4));
    // The three qualities share video type 1 and differ by decimation: type 1 with decimation 2
    // ticks Medium, while type 0 with decimation 2 ticks just Segment Mode.
    items.push_back(Tick(kGrayscaleHigh, "Grayscale Mode: High Quality", grayscale && c.grayscaleDecimation == 0));
    items.push_back(Tick(kGrayscaleMedium, "Grayscale Mode: Medium Quality", grayscale && c.grayscaleDecimation == 2));
    items.push_back(Tick(kGrayscaleLow, "Grayscale Mode: Low Quality", grayscale && c.grayscaleDecimation == 4));
    if (c.hasMJPEG) items.push_back(Tick(kMJPEGMode, "MJPEG Grayscale Mode", c.videoType == 6));
  }
  return menu;
}

MenuItem FrameRateMenu(const CameraFacts& c) {
  MenuItem menu = Sub("Frame Rate");
  char text[64];
  std::snprintf(text, sizeof(text), "Effective Frame Rate: %.1f FPS", static_cast<double>(EffectiveFrameRate(c)));
  menu.items.push_back(Control(text, Field::kNone));
  // The clock entries compare frameRate with percentages. For revision 21 EffectiveFrameRate takes
  // that same value as a rate in frames per second, so the percentages wouldn't fit.
  if (!c.multiImager && c.revision != 21) {
    menu.items.push_back(Label("Imager Clock Speed"));
    const int ids[] = {kClockFull, kClockHalf, kClockQuarter};
    const char* captions[] = {"100% (Full Speed)", "50% (Half Speed)", "25% (Quarter Speed)"};
    const int rates[] = {100, 50, 25};
    for (int i = 0; i < 3; ++i) {
      // The match is exact, so a frame rate of 75 leaves all three speeds unticked.
      MenuItem item = Tick(ids[i], captions[i], c.frameRate == rates[i]);
      // Under external sync the speeds stay visible with their tick but can't be chosen.
      item.enabled = !c.externalSync;
      menu.items.push_back(item);
    }
    menu.items.push_back(Label("Decimation"));
  }
  // The decimation value is the number of frames skipped after each captured one: 0, 1, 3 and 7
  // keep every frame, every second, every fourth and every eighth.
  menu.items.push_back(Tick(kEveryFrame, "Capture Every Frame", c.frameDecimation == 0));
  menu.items.push_back(Tick(kEveryOtherFrame, "Capture Every Other Frame", c.frameDecimation == 1));
  menu.items.push_back(Tick(kEveryFourthFrame, "Capture Every Fourth Frame", c.frameDecimation == 3));
  menu.items.push_back(Tick(kEveryEighthFrame, "Capture Every Eighth Frame", c.frameDecimation == 7));
  return menu;
}

// Builds the exposure part first, then threshold and intensity, then the options the camera has.
// Only a camera with manual exposure and no external sync gets an exposure slider, so the
// context's exposureSlider stays null in the other cases.
MenuItem SettingsMenu(const CameraFacts& c) {
  MenuItem menu = Sub("Settings");
  auto& items = menu.items;
  // External sync is tested before automatic exposure: with both on, the group exposure is shown
  // and the disable button is left out.
  if (c.externalSync) {
    items.push_back(Control(Format("Group Exposure: (%d)", c.exposure), Field::kExposureLabel));
  } else if (c.aec) {
    items.push_back(Control("Exposure: (Automatic)", Field::kExposureLabel));
    // Carries the same id as the Automatic Exposure Control tick further down. When both are
    // present, a lookup by id finds this one, since it comes first.
    items.push_back(Button(kAEC, "Disable Automatic Exposure"));
  } else {
    items.push_back(Control(ExposureLabel(c.exposure), Field::kExposureLabel));
    items.push_back(Slider(kExposureSlider, c.minExposure, c.maxExposure, c.exposure, Field::kExposureSlider));
  }
  items.push_back(Control(ThresholdLabel(c.threshold), Field::kThresholdLabel));
  // The limits are fixed, unlike the exposure limits, which are read from the camera.
  items.push_back(Slider(kThresholdSlider, 3, 250, c.threshold, Field::kThresholdSlider));
  MenuItem intensityLabel = Control(IntensityLabel(c.intensity), Field::kIntensityLabel);
  MenuItem intensitySlider = Slider(kIntensitySlider, 0, 15, c.intensity, Field::kIntensitySlider);
  // Has to happen before the two items are pushed, because the list stores copies. Caption and
  // slider are greyed together.
  if (c.revision == 21 && c.hubType != 2) intensityLabel.enabled = intensitySlider.enabled = false;
  items.push_back(intensityLabel);
  items.push_back(intensitySlider);
  if (c.hasFilterSwitch || c.hasAGC || c.hasAEC) items.push_back(Label("Advanced Settings"));
  if (c.hasAGC) items.push_back(Tick(kAGC, "Automatic Gain Control", c.agc));
  if (c.hasAEC) items.push_back(Tick(kAEC, "Automatic Exposure Control", c.aec));
  if (c.hasMJPEG) {
    // These cameras choose among four levels in a sub-menu; the others get a single tick driven by
    // mjpegQuality.
    if (c.network || c.revision == 21) {
      // The sub-menu's caption shows the current level, so code that looks the sub-menu up by
      // caption must use the matching text. A level outside 0 to 3 gets the High Quality caption
      // with no entry ticked.
      const char* caption = c.mjpegLevel == 0   ? "Minimum Quality MJPEG"
                            : c.mjpegLevel == 1 ? "Low Quality MJPEG"
                            : c.mjpegLevel == 2 ? "Standard Quality MJPEG"
                                                : "High Quality MJPEG";
      MenuItem quality = Sub(caption);
      quality.items = {Tick(kMJPEGHigh, "High Quality", c.mjpegLevel == 3),
                       Tick(kMJPEGStandard, "Standard Quality", c.mjpegLevel == 2),
                       Tick(kMJPEGLow, "Low Quality", c.mjpegLevel == 1),
                       Tick(kMJPEGMinimum, "Minimum Quality", c.mjpegLevel == 0)};
      items.push_back(quality);
    } else {
      // A quality of 50 is unticked and 51 is ticked.
      items.push_back(Tick(kHighQualityMJPEG, "High Quality MJPEG", c.mjpegQuality > 50));
    }
  }
  // The tick is the inverse of the stored flag: continuous IR off means strobed IR on.
  if (c.hasContinuousIR) items.push_back(Tick(kStrobedIR, "Strobed IR", !c.continuousIR));
  if (c.hasHighPowerMode) {
    MenuItem power = Tick(kHighPower, "High Power Mode", c.highPower);
    // A camera that has the mode but can't use it at present shows the entry greyed rather than
    // hiding it.
    power.enabled = c.highPowerAvailable;
    items.push_back(power);
  }
  if (!c.network) items.push_back(Tick(kEnableBlockingMask, "Enable Blocking Mask", c.blockingMaskEnabled));
  if (c.hasFilterSwitch) items.push_back(Tick(kIRSpectrumOnly, "IR Spectrum Only", c.irFilter));
  return menu;
}

// A negative port means no console is open. From port 0 up the item is ticked and names the port,
// so the caption changes with the state while the id stays the same.
MenuItem ConsoleItem(int id, int port) {
  return port >= 0 ? Tick(id, Format("Camera Debug Console (Port: %d)", port), true)
                   : Tick(id, "Camera Debug Console", false);
}

}  // namespace

// Searches depth first in menu order and returns the first match. Sub-menus and captions never
// match themselves, since they are built without a command id, but sub-menus are still searched.
// The pointer refers into this tree and is lost when the tree is destroyed or the list holding the
// item changes.
const MenuItem* MenuItem::Find(int commandId) const {
  for (const MenuItem& item : items) {
    if (item.kind != ItemKind::kSubMenu && item.kind != ItemKind::kLabel && item.kind != ItemKind::kLabelControl &&
        item.id == commandId) {
      return &item;
    }
    if (const MenuItem* found = item.Find(commandId)) return found;
  }
  return nullptr;
}

// Looks at direct children only, so a nested sub-menu takes one call per level: "Settings" first,
// then the MJPEG quality caption inside it.
const MenuItem* MenuItem::SubMenu(const std::string& caption) const {
  for (const MenuItem& item : items) {
    if (item.kind == ItemKind::kSubMenu && item.text == caption) return &item;
  }
  return nullptr;
}

// Covers one level in menu order and doesn't open sub-menus. Sliders are built without text, so a
// placeholder keeps their position visible in the list.
std::vector<std::string> MenuItem::Captions() const {
  std::vector<std::string> captions;
  for (const MenuItem& item : items) captions.push_back(item.kind == ItemKind::kSlider ? "<slider>" : item.text);
  return captions;
}

// Takes the snapshot in two parts: what the tracker knows, then what the device reports. External
// sync is passed in because neither object is asked for it.
CameraFacts ReadCameraFacts(TrackerCamera& tracker, bool externalSync) {
  CameraFacts c;
  c.externalSync = externalSync;
  c.displayNumber = tracker.DisplayNumber();
  c.linearTracking = tracker.IsLinearWandModuleEnabled();
  c.positTracking = tracker.IsPOSITModuleEnabled();
  c.vectorTracking = tracker.IsVectorModuleEnabled();
  c.projectionTracking = tracker.IsProjectionModuleEnabled();
  c.frameImageProjection = tracker.ProjectImage();
  c.fieldOfView = tracker.ShowFrustum();
  c.blockingMaskEnabled = tracker.IsMaskEnabled();
  // Without a console the port keeps its CameraFacts default.
  if (Visorium::cModuleConsole* console = tracker.Console()) c.consolePort = console->Port();
  Visorium::Camera* camera = tracker.Camera();
  // With no device behind the tracker, the tracking, projection, mask and console facts are still
  // returned, and the device facts keep their defaults.
  if (!camera) return c;
  c.revision = camera->Revision();
  c.videoType = camera->VideoType();
  c.grayscaleDecimation = camera->GrayscaleDecimation();
  c.frameRate = camera->FrameRate();
  c.frameDecimation = camera->FrameDecimation();
  c.maxFrameRate = camera->DefaultFrameRate();
  c.exposure = camera->Exposure();
  c.minExposure = camera->MinimumExposure();
  c.maxExposure = camera->MaximumExposure();
  c.threshold = camera->Threshold();
  c.intensity = camera->Intensity();
  c.hasFilterSwitch = camera->HasIRFilterSwitch();
  c.hasAGC = camera->HasAGC();
  c.hasAEC = camera->HasAEC();
  c.hasHighPowerMode = camera->HasHighPowerMode();
  c.highPowerAvailable = camera->HighPowerAvailable();
  c.hasMJPEG = camera->HasMJPEGQuality();
  c.hasContinuousIR = camera->HasContinuousIR();
  c.multiImager = camera->IsMultiImager();
  // This flag removes the Frame Rate menu and the blocking mask entry, and selects the four-level
  // MJPEG menu.
  c.network = camera->IsGroupKind2();
  c.irFilter = camera->IRFilter();
  c.agc = camera->AGC();
  c.aec = camera->AEC();
  c.highPower = camera->HighPowerMode();
  c.continuousIR = camera->ContinuousIR();
  c.started = camera->IsStarted();
  c.mjpegQuality = camera->MJPEGQuality();
  c.mjpegLevel = camera->MJPEGQualityLevel();
  c.imagerIndex = camera->ImagerPosition();
  c.hubType = camera->HubType();
  c.inputType = camera->InputType();
  return c;
}

// Divides the full rate by the number of frames per captured one. With a maximum of 120, a clock
// of 50 percent and decimation 3, the shift is 2 and the divisor 4, giving 120 * 0.5 / 4 = 15. For
// revision 21 frameRate is already a rate, so 240 with decimation 1 gives 120. A decimation other
// than 1, 3 or 7 leaves the rate undivided.
float EffectiveFrameRate(const CameraFacts& c) {
  const int shift = c.frameDecimation == 1 ? 1 : c.frameDecimation == 3 ? 2 : c.frameDecimation == 7 ? 3 : 0;
  const float divisor = static_cast<float>(1 << shift);
  if (c.revision == 21) return static_cast<float>(c.frameRate) / divisor;
  return static_cast<float>(c.maxFrameRate) * (static_cast<float>(c.frameRate) / 100.0f) / divisor;
}

// Assembles the whole camera menu in display order. The root's caption is empty because
// PopupMenuContext::AddItems adds only the root's children.
MenuItem CameraMenu(const CameraFacts& c) {
  MenuItem menu = Sub("");
  auto& items = menu.items;
  items.push_back(Label(Format("Camera %d", c.displayNumber)));
  items.push_back(VideoTypeMenu(c));
  if (!c.network) items.push_back(FrameRateMenu(c));
  MenuItem mask = Sub("Hardware Mask");
  mask.items = {Button(kBlockVisibleMarkers, "Block Visible Markers"), Button(kClearBlocking, "Clear Blocking")};
  items.push_back(mask);
  items.push_back(SettingsMenu(c));
  MenuItem tracking = Sub("Tracking");
  tracking.items = {Tick(kLinearTracking, "Linear Tracking...", c.linearTracking),
                    Tick(kPOSITTracking, "POSIT Tracking", c.positTracking),
                    Tick(kVectorTracking, "Vector Tracking...", c.vectorTracking),
                    Tick(kProjectionTracking, "Projection Tracking...", c.projectionTracking)};
  items.push_back(tracking);
  MenuItem projection = Sub("Projection");
  projection.items = {Tick(kFrameImageProjection, "Frame Image Projection", c.frameImageProjection)};
  items.push_back(projection);
  MenuItem super = Sub("Super User");
  if (c.multiImager) {
    // Saving and loading the device's calibration is offered on the imager at position 0 alone;
    // the two entries after it appear for every imager of a multi-imager device.
    if (c.imagerIndex == 0) {
      super.items.push_back(Button(kSaveCalibrationToDevice, "Save Calibration To Device"));
      super.items.push_back(Button(kLoadCalibrationFromDevice, "Load Calibration From Device"));
    }
    super.items.push_back(Button(kReorientSpanrigDevice, "Reorient Spanrig Device"));
    super.items.push_back(Button(kLoadCalibrationStartingPoint, "Load Calibration Starting Point"));
  }
  // The reset and firmware commands are limited to input type 4.
  if (c.inputType == 4) {
    super.items.push_back(Button(kHardReset, "Hard Reset"));
    super.items.push_back(Button(kSoftReset, "Soft Reset"));
    super.items.push_back(Button(kFlashFirmware, "Flash Firmware..."));
  }
  super.items.push_back(ConsoleItem(kCameraDebugConsole, c.consolePort));
  MenuItem start = Button(kStartCamera, "Start Camera");
  // Start and Stop are both listed, and exactly one of them is enabled.
  start.enabled = !c.started;
  MenuItem stop = Button(kStopCamera, "Stop Camera");
  stop.enabled = c.started;
  super.items.push_back(start);
  super.items.push_back(stop);
  items.push_back(super);
  items.push_back(Tick(kShowFieldOfView, "Show Field of View", c.fieldOfView));
  items.push_back(Button(kSaveFrameAsBMP, "Save Frame As BMP..."));
  items.push_back(Button(kRemoveCamera, "Remove Camera"));
  items.push_back(Button(kIdentifyCamera, "Identify"));
  return menu;
}

// Shares the console item with the camera menu but gives it the device's own command id, so the
// handler can tell the two consoles apart.
MenuItem DeviceMenu(const std::string& deviceName, int consolePort) {
  MenuItem menu = Sub("");
  menu.items.push_back(Label(deviceName));
  MenuItem super = Sub("Super User");
  super.items.push_back(ConsoleItem(kDeviceDebugConsole, consolePort));
  menu.items.push_back(super);
  return menu;
}

MenuItem CameraGroupMenu(int groupIndex) {
  MenuItem menu = Sub("");
  // The index counts from 0 and the caption from 1, so index 0 reads "Camera Group #1". The items
  // don't carry the index; a handler gets it from the menu context.
  menu.items = {Label(Format("Camera Group #%d", groupIndex + 1)), Button(kCameraGroupProperties, "Properties..."),
                Button(kIdentifyCameraGroup, "Identify")};
  return menu;
}

MenuItem RigidBodyMenu(const std::string& name) {
  MenuItem menu = Sub("");
  menu.items = {Label(name), Button(kRigidBodyProperties, "Properties..."), Button(kRemoveRigidBody, "Remove")};
  return menu;
}

// The flag controls just the pivot point entry; the other commands are always offered.
MenuItem TrackableMenu(const std::string& name, bool offerPivotPoint) {
  MenuItem menu = Sub("");
  menu.items.push_back(Label(name));
  if (offerPivotPoint) menu.items.push_back(Button(kSetTrackablePivotPoint, "Set Trackable Pivot Point"));
  menu.items.push_back(Button(kTrackableProperties, "Properties..."));
  menu.items.push_back(Button(kResetPivot, "Reset Pivot"));
  menu.items.push_back(Button(kRemoveTrackable, "Remove"));
  return menu;
}

// Needs exactly one selected marker whose label lies below ten per trackable: with 3 trackables
// label 29 qualifies and 30 doesn't, and with none label 0 already fails.
bool OffersPivotPoint(int selectedCount, int label, int trackableCount) {
  return selectedCount == 1 && label < 10 * trackableCount;
}

// SettingsMenu takes its captions from these three functions, so a caption rewritten through them
// after a slider move keeps the wording the menu opened with.
std::string ExposureLabel(int exposure) { return Format("Exposure: (%d)", exposure); }
std::string ThresholdLabel(int threshold) { return Format("Threshold: (%d)", threshold); }
std::string IntensityLabel(int intensity) { return Format("Intensity: (%d)", intensity); }

}  // namespace PopupMenus
