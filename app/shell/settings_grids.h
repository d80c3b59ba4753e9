#pragma once

#include <QtCore/QObject>

#include <cstdint>
#include <vector>

class CRZTabView;
class PropertyGrid;
class PropertyGridItem;
class PropertyGridItemDouble;
class PropertyGridItemEnum;
class QWidget;
class cAppCore;

// The "Application Settings" pane's tab view: the "Options" grid over the engine core's
// application settings record and the "Display" grid over its display settings record.
// Each item edits its field: an accepted edit lands in the record at once, a refused one
// leaves item and field as they were. Colours show and store the low three bytes
// (0x00BBGGRR; the fourth byte is written as 0). The eight choice items without a field
// of their own and "Playback Speed %" are handled by OnGridNotify. UI thread only.
class cSettingsGrids : public QObject {
  Q_OBJECT

 public:
  explicit cSettingsGrids(QWidget* parent);
  ~cSettingsGrids() override;

  // Builds both grids from the records of `core` (windows made once, items anew each
  // time); expansion, selection and scroll position survive a rebuild.
  void Rebuild(cAppCore& core);
  // The engine core goes: the grids edit nothing until the next Rebuild.
  void ForgetCore() { mCore = nullptr; }
  // The display grid's items take the record's current values (no rebuild).
  void RefreshDisplay();
  // The grid's notification: code 3 (value changed) with the item. Returns 0.
  int OnGridNotify(int code, PropertyGridItem* item);

  CRZTabView* TabView() const { return mTabs; }
  PropertyGrid* OptionsGrid() const { return mOptions; }
  PropertyGrid* DisplayGrid() const { return mDisplay; }

 private:
  enum class Kind { kBool, kDouble, kEnum, kColor };
  struct Binding {
    PropertyGridItem* item;
    Kind kind;
    void* field;
  };

  void BuildOptions();
  void BuildDisplay();
  void Bind(PropertyGridItem* item, Kind kind, void* field);
  const Binding* Find(const PropertyGridItem* item) const;
  void Store(const Binding& binding);
  void Show(const Binding& binding);   // the item from its field
  PropertyGridItem* AddBool(PropertyGridItem* category, const char* caption, int32_t& field);
  PropertyGridItemDouble* AddDouble(PropertyGridItem* category, const char* caption, double& field, double minimum,
                                    double maximum, bool slider = true);
  PropertyGridItem* AddColor(PropertyGridItem* category, const char* caption, uint32_t& field);

  cAppCore* mCore = nullptr;
  CRZTabView* mTabs = nullptr;
  PropertyGrid* mOptions = nullptr;
  PropertyGrid* mDisplay = nullptr;
  std::vector<Binding> mBindings;
  // The items OnGridNotify recognises; valid until the next rebuild.
  PropertyGridItemEnum* mDisplayMode2D = nullptr;
  PropertyGridItemEnum* mDisplayMode3D = nullptr;
  PropertyGridItemEnum* mCameraViewLeft = nullptr;
  PropertyGridItemEnum* mCameraViewMiddle = nullptr;
  PropertyGridItemEnum* mSceneLeft = nullptr;
  PropertyGridItemEnum* mSceneMiddle = nullptr;
  PropertyGridItemEnum* mSceneRight = nullptr;
  PropertyGridItemEnum* mStartRecord = nullptr;
  PropertyGridItemDouble* mPlaybackSpeed = nullptr;
};
