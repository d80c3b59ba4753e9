#pragma once

#include <QtWidgets/QWidget>

class cAppCore;
class PropertyGrid;
class PropertyGridItem;

// The "Trackable Properties" pane: the engine's current rigid body (name, id, colour, the
// pose of its last solution as a snapshot, and the 3D model drawn in its place). Edits go
// straight into the body; the main window calls Refresh on the tick after the engine
// reports that the rigid body or its selection changed. UI thread only.
class cRigidBodyDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kNoSelection = "Select trackable to adjust properties";

  cRigidBodyDialog(cAppCore& core, QWidget* parent = nullptr);
  ~cRigidBodyDialog() override;

  void Refresh();
  PropertyGrid* Grid() const { return mGrid; }
  // Loads a model file for the current body as the "File" item's edit does.
  void LoadModel(const QString& path);

 private:
  void OnGridNotify(int code, PropertyGridItem* item);
  void FillTracking();
  int CurrentIndex() const;   // -1 when none is current

  cAppCore& mCore;
  PropertyGrid* mGrid = nullptr;
  PropertyGridItem* mName = nullptr;
  PropertyGridItem* mID = nullptr;
  PropertyGridItem* mColor = nullptr;
  PropertyGridItem* mTracking = nullptr;
  PropertyGridItem* mPose[6] = {};   // X, Y, Z, Yaw, Pitch, Roll
  PropertyGridItem* mFile = nullptr;
  PropertyGridItem* mModel[7] = {};  // Scale, Rotate X..Z, Translate X..Z
};
