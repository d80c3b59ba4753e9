/*
 * Builds the Options and Display property grids and keeps their items in step with the settings
 * records of the engine core. Rebuild creates the items and ties them to record fields through
 * bindings; Show then copies a field to its item and Store copies an item to its field. Some
 * choice items have no binding and are held in members that are copied by hand. User edits arrive
 * in OnGridNotify, and RefreshDisplay carries record changes the other way. Both do nothing until
 * Rebuild has set the core, or once that core is no longer the existing one.
 */
#include "app/shell/settings_grids.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/property_grid_theme.h"
#include "app/kit/tab_view.h"
#include "core/app_core.h"
#include "core/settings/settings_records.h"

#include <climits>
#include <cmath>

namespace {

// Keeps the low 24 bits of a colour: 0xFF204060 becomes 0x00204060. The mask is applied both when
// showing and when storing, so an edit clears the field's top byte.
constexpr uint32_t kColourBytes = 0x00FFFFFF;

PropertyGridItemEnum* AddEnum(PropertyGridItem* category, const char* caption, int value,
                              std::initializer_list<std::pair<const char*, int>> choices) {
  auto* item = category->AddChildItem(new PropertyGridItemEnum(caption, value));
  for (const auto& [text, number] : choices) item->AddConstraint(text, number);
  item->SetEnum(value);   // shown with its choice's text now that the choices exist
  return item;
}

// Even numbers are positive axes and odd ones negative, with the axis in number / 2: 3 is 3 / 2 =
// 1, negative Y. As named namespace-scope lists, these keep their backing arrays for the whole
// run; a list returned from a function would not.
const std::initializer_list<std::pair<const char*, int>> kAxes = {
    {"Positive X Axis", 0}, {"Negative X Axis", 1}, {"Positive Y Axis", 2},
    {"Negative Y Axis", 3}, {"Positive Z Axis", 4}, {"Negative Z Axis", 5}};
// The number beside a caption is what the settings record holds, whatever the order of the list:
// Select comes last here but is stored as 0.
const std::initializer_list<std::pair<const char*, int>> kSceneButtons = {
    {"Pan Viewport", 1}, {"Rotate Viewport", 2}, {"Select", 0}};
const std::initializer_list<std::pair<const char*, int>> kCameraViewButtons = {{"Pan Viewport", 1}, {"Draw Mask", 3}};

PropertyGrid* MakeGrid(QWidget* parent) {
  auto* grid = new PropertyGrid(parent);
  grid->resize(260, 200);
  grid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(grid));
  return grid;
}

// The item's path and the grid's selection, kept across a rebuild.
QString SelectedPath(const PropertyGrid* grid) {
  const PropertyGridItem* item = grid->GetSelectedItem();
  return item ? item->Path() : QString();
}

// Searches depth first and tests an item before its children, so the first match in grid order
// wins. Null when neither the item nor anything below it has the path.
PropertyGridItem* FindByPath(PropertyGridItem* item, const QString& path) {
  if (item->Path() == path) return item;
  for (int i = 0; i < item->ChildCount(); ++i) {
    if (PropertyGridItem* found = FindByPath(item->Child(i), path)) return found;
  }
  return nullptr;
}

// A path that no longer exists, such as that of an item left out of this build, selects nothing.
void Reselect(PropertyGrid* grid, const QString& path) {
  if (path.isEmpty()) return;
  for (int i = 0; i < grid->CategoryCount(); ++i) {
    if (PropertyGridItem* found = FindByPath(grid->Category(i), path)) {
      grid->SelectItem(found);
      return;
    }
  }
}

// Categories start expanded; a rebuild then restores what the user collapsed.
PropertyGridItem* AddExpandedCategory(PropertyGrid* grid, const char* caption) {
  PropertyGridItem* added = grid->AddCategory(caption);
  added->Expand();
  return added;
}

}  // namespace

cSettingsGrids::cSettingsGrids(QWidget* parent) {
  mTabs = new CRZTabView(parent);
  mTabs->setObjectName("ApplicationSettingsTabs");
  mTabs->resize(200, 200);
  mTabs->SetTheme(std::make_unique<CRZTabBaseTheme>());
  mOptions = MakeGrid(mTabs);
  mOptions->setObjectName("OptionsGrid");
  mDisplay = MakeGrid(mTabs);
  mDisplay->setObjectName("DisplayGrid");
  mTabs->addTab(mOptions, "Options");
  mTabs->addTab(mDisplay, "Display");
  mTabs->hide();
  for (PropertyGrid* grid : {mOptions, mDisplay}) {
    // This object is the connection's context, so Qt drops the handler when it is destroyed, even
    // if the grids live on under their parent widget.
    connect(grid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  }
}

cSettingsGrids::~cSettingsGrids() = default;

void cSettingsGrids::Rebuild(cAppCore& core) {
  mCore = &core;
  // The selection is remembered as a path because the rebuild creates new items, and a pointer to
  // the old one could not find its successor.
  const QString selectedOptions = SelectedPath(mOptions);
  const QString selectedDisplay = SelectedPath(mDisplay);
  mOptions->BeginUpdate();
  mDisplay->BeginUpdate();
  mOptions->ResetContent();
  mDisplay->ResetContent();
  // Bindings hold raw pointers to the old items and to fields of the core used before. They must
  // all go before the builders add new ones, or Find and RefreshDisplay would work on stale
  // entries.
  mBindings.clear();
  BuildOptions();
  BuildDisplay();
  mOptions->EndUpdate();
  mDisplay->EndUpdate();
  Reselect(mOptions, selectedOptions);
  Reselect(mDisplay, selectedDisplay);
}

// The field's type is lost here and kind alone tells Show and Store how to cast it back: int32_t
// for kBool and kEnum, double for kDouble, uint32_t for kColor. A mismatched pair would compile
// and then read or write the wrong memory. The field must stay at its address for as long as the
// binding exists.
void cSettingsGrids::Bind(PropertyGridItem* item, Kind kind, void* field) { mBindings.push_back({item, kind, field}); }

// Null is an ordinary result: categories and the choices kept in members have no binding.
const cSettingsGrids::Binding* cSettingsGrids::Find(const PropertyGridItem* item) const {
  for (const Binding& binding : mBindings) {
    if (binding.item == item) return &binding;
  }
  return nullptr;
}

// The field is an integer flag, and any nonzero value shows as true.
PropertyGridItem* cSettingsGrids::AddBool(PropertyGridItem* category, const char* caption, int32_t& field) {
  auto* item = category->AddChildItem(new PropertyGridItemBool(caption, field != 0));
  Bind(item, Kind::kBool, &field);
  return item;
}

// The limits matter only with a slider; without one they are ignored and the item takes no range
// from here. The typed item is returned so that a caller can keep it, as the playback speed does.
PropertyGridItemDouble* cSettingsGrids::AddDouble(PropertyGridItem* category, const char* caption, double& field,
                                                  double minimum, double maximum, bool slider) {
  auto* item = category->AddChildItem(new PropertyGridItemDouble(caption, field));
  if (slider) item->SetSlider(minimum, maximum);
  Bind(item, Kind::kDouble, &field);
  return item;
}

PropertyGridItem* cSettingsGrids::AddColor(PropertyGridItem* category, const char* caption, uint32_t& field) {
  auto* item = category->AddChildItem(new PropertyGridItemColor(caption, field & kColourBytes));
  Bind(item, Kind::kColor, &field);
  return item;
}

// Reads the current field values, so the core must be set and the grid emptied beforehand. The
// order of the calls is the order in which the items are added.
void cSettingsGrids::BuildOptions() {
  cApplicationSettings& s = mCore->ApplicationSettings();
  auto category = [this](const char* caption) { return AddExpandedCategory(mOptions, caption); };
  PropertyGridItem* options = category("Application Options");
  AddBool(options, "Track Selected Markers", s.trackSelectedMarkers);
  AddBool(options, "Right Handed System", s.rightHandedSystem);
  AddBool(options, "Active Marker Labeling", s.activeLabelling);

  PropertyGridItem* view2D = category("Interface: 2D Viewport");
  // The mouse button choices are not bound. Their items are kept in members, and OnGridNotify
  // copies them to the record, so a new one needs a line there as well.
  mCameraViewLeft = AddEnum(view2D, "Left Mouse Button", s.cameraViewLeftButton, kCameraViewButtons);
  mCameraViewMiddle = AddEnum(view2D, "Middle Mouse Button", s.cameraViewMiddleButton, kCameraViewButtons);

  PropertyGridItem* view3D = category("Interface: 3D Viewport");
  mSceneLeft = AddEnum(view3D, "Left Mouse Button", s.sceneLeftButton, kSceneButtons);
  mSceneMiddle = AddEnum(view3D, "Middle Mouse Button", s.sceneMiddleButton, kSceneButtons);
  mSceneRight = AddEnum(view3D, "Right Mouse Button", s.sceneRightButton, kSceneButtons);
  AddDouble(view3D, "Pan Sensitivity", s.panSensitivity, 0, 200);
  AddDouble(view3D, "Rotate Sensitivity", s.rotateSensitivity, 0, 200);
  AddBool(view3D, "Invert Pan", s.invertPan);
  AddBool(view3D, "Invert Rotate", s.invertRotate);
  AddBool(view3D, "Zoom To Mouse", s.zoomToMouse);

  PropertyGridItem* button = category("Camera Button");
  AddBool(button, "Switch To MJPEG", s.cameraButtonMjpeg);
  AddBool(button, "Boost Exposure", s.cameraButtonBoostExposure);

  PropertyGridItem* timeline = category("Timeline");
  // Bound like the other numbers, and also kept in a member so that OnGridNotify can recognise it
  // and restart the playback clock.
  mPlaybackSpeed = AddDouble(timeline, "Playback Speed %", s.playbackSpeed, 1, 800);
  AddBool(timeline, "Loop Playback", s.loopPlayback);
  mStartRecord = AddEnum(timeline, "Start Record", s.startRecordMode, {{"New Recording", 0}, {"Append", 1}});

  PropertyGridItem* c3d = category("C3D Export Options");
  // The export choices are bound, unlike the other choices in this grid, so the general Store
  // handles them and no member is needed.
  Bind(AddEnum(c3d, "Units", s.c3dUnits, {{"Meters", 0}, {"Centimeters", 1}, {"Millimeters", 2}}), Kind::kEnum,
       &s.c3dUnits);
  Bind(AddEnum(c3d, "Coordinate X Axis", s.c3dAxisX, kAxes), Kind::kEnum, &s.c3dAxisX);
  Bind(AddEnum(c3d, "Coordinate Y Axis", s.c3dAxisY, kAxes), Kind::kEnum, &s.c3dAxisY);
  Bind(AddEnum(c3d, "Coordinate Z Axis", s.c3dAxisZ, kAxes), Kind::kEnum, &s.c3dAxisZ);
}

// Follows the same pattern as BuildOptions, but over the display record. What is bound here is
// also what RefreshDisplay updates.
void cSettingsGrids::BuildDisplay() {
  cDisplaySettings& s = mCore->DisplaySettings();
  auto category = [this](const char* caption) { return AddExpandedCategory(mDisplay, caption); };
  PropertyGridItem* twoD = category("2D Display Options");
  AddBool(twoD, "Camera Info Overlay", s.cameraInfoOverlay);
  AddBool(twoD, "Verbose Camera Info", s.verboseCameraInfo);
  AddBool(twoD, "Camera Health Info", s.cameraHealthInfo);
  AddBool(twoD, "Camera Reticle", s.cameraReticle);
  AddBool(twoD, "Backproject Markers", s.backprojectMarkers);
  AddBool(twoD, "Object Filter", s.objectFilter);
  AddBool(twoD, "Object Centroids", s.objectCentroids);
  AddBool(twoD, "Object Extents", s.objectExtents);
  AddBool(twoD, "Object Coordinates", s.objectCoordinates);
  AddBool(twoD, "Object Aspect Ratio", s.objectAspectRatio);
  AddBool(twoD, "Object Size", s.objectSize);
  AddBool(twoD, "Object Roundness", s.objectRoundness);
  AddBool(twoD, "Object Label", s.objectLabel);
  AddBool(twoD, "Pixel Inspection", s.pixelInspection);
  // The only number here without a slider, so its two zeros are not limits.
  AddDouble(twoD, "Visual FPS Target", s.visualFpsTarget, 0, 0, false);
  AddColor(twoD, "Background Color", s.cameraViewBackgroundColor);

  PropertyGridItem* distortion = category("Distortion Map");
  AddBool(distortion, "Show Distortion", s.showDistortion);
  AddColor(distortion, "Overlay Color", s.overlayColor);
  AddDouble(distortion, "Overlay Transparency", s.overlayTransparency, 5, 100);
  AddDouble(distortion, "Overlay Resolution", s.overlayResolution, 5, 100);
  AddBool(distortion, "Show as Predistortion", s.showAsPredistortion);

  PropertyGridItem* multi = category("Multi-Camera 2D Display");
  // Neither display mode choice is bound, so RefreshDisplay and OnGridNotify each name them
  // explicitly.
  mDisplayMode2D = AddEnum(multi, "Display Mode", s.cameraViewDisplayMode,
                           {{"Automatic LOD", 0}, {"Frame Buffer", 1}, {"Marker Centers", 2}});
  AddDouble(multi, "Pane Gap", s.paneGap, 0, 320);
  AddDouble(multi, "LOD Threshold", s.lodThreshold, 0, 100);
  AddDouble(multi, "Raster Priority", s.rasterPriority, 1, 6);

  PropertyGridItem* threeD = category("3D Display Options");
  AddBool(threeD, "Camera Names", s.cameraNames);
  AddDouble(threeD, "Text Size", s.textSize, 10, 300);
  AddBool(threeD, "Sync Cable", s.syncCable);
  AddBool(threeD, "Solid Camera", s.solidCamera);
  // The module is looked up only while building. If it appears or goes later, these two items
  // follow at the next Rebuild.
  if (mCore->ModuleByID(2)) {
    AddBool(threeD, "Marker History", s.markerHistory);
    AddBool(threeD, "Selected History Only", s.selectedHistoryOnly);
  }
  AddBool(threeD, "Show Marker Labels", s.showMarkerLabels);
  mDisplayMode3D = AddEnum(threeD, "Display Mode", s.sceneDisplayMode, {{"Black", 0}, {"Camera Number", 1}});
  AddColor(threeD, "Background Color", s.sceneBackgroundColor);
  AddColor(threeD, "Grid Color", s.gridColor);
  AddDouble(threeD, "Grid Transparency", s.gridTransparency, 0, 100);
  AddDouble(threeD, "Grid Size", s.gridSize, 1, 100);

  PropertyGridItem* rays = category("Ray Options");
  AddBool(rays, "Tracked Rays", s.trackedRays);
  AddBool(rays, "Untracked Rays", s.untrackedRays);
  AddBool(rays, "Missing Rays", s.missingRays);
  AddColor(rays, "Tracked Ray Color", s.trackedRayColor);
  AddColor(rays, "Untracked Ray Color", s.untrackedRayColor);
  AddColor(rays, "Missing Ray Color", s.missingRayColor);
  AddDouble(rays, "Tracked Ray Transparency", s.trackedRayTransparency, 5, 100);
  AddDouble(rays, "Untracked Ray Transparency", s.untrackedRayTransparency, 5, 100);
  AddDouble(rays, "Missing Ray Transparency", s.missingRayTransparency, 5, 100);
  AddDouble(rays, "Missing Ray Threshold", s.missingRayThreshold, 1, 20);
}

// Copies the record's value into the item. The kind selects both the item class and the field type
// for the unchecked casts, so it has to match what was given to Bind.
void cSettingsGrids::Show(const Binding& binding) {
  switch (binding.kind) {
    case Kind::kBool:
      static_cast<PropertyGridItemBool*>(binding.item)->SetBool(*static_cast<int32_t*>(binding.field) != 0);
      break;
    case Kind::kDouble:
      // A range item refuses a field value outside it; the text then still shows the field.
      if (!static_cast<PropertyGridItemDouble*>(binding.item)->SetDouble(*static_cast<double*>(binding.field)))
        binding.item->SetValue(QString::number(*static_cast<double*>(binding.field)));
      break;
    case Kind::kEnum:
      static_cast<PropertyGridItemEnum*>(binding.item)->SetEnum(*static_cast<int32_t*>(binding.field));
      break;
    case Kind::kColor:
      static_cast<PropertyGridItemColor*>(binding.item)->SetColor(*static_cast<uint32_t*>(binding.field) & kColourBytes);
      break;
  }
}

// Copies the item's value into the record, the reverse of Show. Flags are normalised on the way: a
// field holding 2 shows as true and is stored as 1 after an edit.
void cSettingsGrids::Store(const Binding& binding) {
  switch (binding.kind) {
    case Kind::kBool:
      *static_cast<int32_t*>(binding.field) = static_cast<PropertyGridItemBool*>(binding.item)->GetBool() ? 1 : 0;
      break;
    case Kind::kDouble: {
      // The finite test is needed besides the size test because NaN compares false with everything
      // and would pass the latter. The limit is symmetric: 3e9 is refused, and so is -2147483648,
      // whose magnitude is one above INT_MAX.
      const double value = static_cast<PropertyGridItemDouble*>(binding.item)->GetDouble();
      // A number the readers cannot turn into their whole numbers (the tick rate, pane
      // gap, raster priority) is refused: the item goes back to the field.
      if (!std::isfinite(value) || std::fabs(value) > INT_MAX) {
        // Returning before the assignment leaves the record at its last accepted value, which the
        // item then shows again.
        Show(binding);
        return;
      }
      *static_cast<double*>(binding.field) = value;
      break;
    }
    case Kind::kEnum:
      *static_cast<int32_t*>(binding.field) = static_cast<PropertyGridItemEnum*>(binding.item)->GetEnum();
      break;
    case Kind::kColor:
      *static_cast<uint32_t*>(binding.field) = static_cast<PropertyGridItemColor*>(binding.item)->GetColor() & kColourBytes;
      break;
  }
}

// Brings the Display grid up to date after its record was changed elsewhere, without rebuilding,
// so the items themselves stay as they are. The core check comes first because the bindings point
// into that core's records.
void cSettingsGrids::RefreshDisplay() {
  if (!mCore || mCore != cAppCore::Existing()) return;
  const cDisplaySettings& s = mCore->DisplaySettings();
  for (const Binding& binding : mBindings) {
    // The bindings of both grids share one list, so those of the Options grid are skipped here.
    if (binding.item->Grid() == mDisplay) Show(binding);
  }
  if (mDisplayMode2D) mDisplayMode2D->SetEnum(s.cameraViewDisplayMode);
  if (mDisplayMode3D) mDisplayMode3D->SetEnum(s.sceneDisplayMode);
}

int cSettingsGrids::OnGridNotify(int code, PropertyGridItem* item) {
  // The items are bound to the records of the core they were built from; once that core
  // is gone (closed, or reset before the rebuild) an edit has nowhere to go.
  if (code != 3 || !item || !mCore || mCore != cAppCore::Existing()) return 0;
  cDisplaySettings& display = mCore->DisplaySettings();
  cApplicationSettings& application = mCore->ApplicationSettings();
  // Storing comes before the special cases because the playback clock must restart with the new
  // speed already in the record. Items without a binding pass through and are matched by pointer
  // below.
  if (const Binding* binding = Find(item)) Store(*binding);
  if (item == mDisplayMode2D) {
    display.cameraViewDisplayMode = mDisplayMode2D->GetEnum();
  } else if (item == mDisplayMode3D) {
    display.sceneDisplayMode = mDisplayMode3D->GetEnum();
  } else if (item == mSceneLeft || item == mSceneMiddle || item == mSceneRight || item == mCameraViewLeft ||
             item == mCameraViewMiddle) {
    // All five buttons are copied whichever one changed. The untouched items simply write back the
    // choice they already show.
    application.sceneLeftButton = mSceneLeft->GetEnum();
    application.sceneRightButton = mSceneRight->GetEnum();
    application.sceneMiddleButton = mSceneMiddle->GetEnum();
    application.cameraViewLeftButton = mCameraViewLeft->GetEnum();
    application.cameraViewMiddleButton = mCameraViewMiddle->GetEnum();
  } else if (item == mStartRecord) {
    application.startRecordMode = mStartRecord->GetEnum();
  } else if (item == mPlaybackSpeed) {
    // The new speed applies from the current position on, without a jump.
    mCore->RestartPlaybackClock();
  }
  return 0;
}
