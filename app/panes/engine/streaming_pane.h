#pragma once

#include <QtWidgets/QWidget>

class cAppCore;
class PropertyGrid;
class PropertyGridItem;
class PropertyGridItemBool;
class PropertyGridItemEnum;
class PropertyGridItemNumber;
class QCheckBox;
class QLineEdit;
class cStreamingGridLook;

// The "Streaming" pane: switches the engine's three live outputs (Orbicast, VRPN, trackd)
// on and off and edits the Orbicast options. Every control acts on the engine at once; the
// pane keeps no copy and re-reads the engine on Refresh. A start the engine refuses is
// shown with the engine's text and the switch shows the engine's state again. UI thread
// only.
class cStreamingDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kFailureCaption = "Streaming";

  cStreamingDialog(cAppCore& core, QWidget* parent = nullptr);
  ~cStreamingDialog() override;

  void Refresh();
  void BuildGrid();

  QCheckBox* OrbicastBox() const { return mOrbicast; }
  QCheckBox* VRPNBox() const { return mVRPN; }
  QCheckBox* TrackdBox() const { return mTrackd; }
  QLineEdit* VRPNPortEdit() const { return mPort; }
  PropertyGrid* Grid() const { return mGrid; }
  PropertyGridItem* MulticastItem() const { return mMulticastInterface; }
  // True while the multicast address shown is one the pane refused (drawn red).
  bool MulticastMarkedInvalid() const;

 private:
  void OnOrbicastBroadcast();
  void OnVRPNBroadcast();
  void OnTrackdBroadcast();
  void OnGridNotify(int code, PropertyGridItem* item);
  void ApplyStreamContents();
  void RefreshLater();
  // Runs an engine call; a thrown text is shown (false), and the caller re-reads the engine.
  template <class Call>
  bool Guarded(Call call);

  cAppCore& mCore;
  QCheckBox* mOrbicast = nullptr;
  QCheckBox* mVRPN = nullptr;
  QCheckBox* mTrackd = nullptr;
  QLineEdit* mPort = nullptr;
  PropertyGrid* mGrid = nullptr;
  PropertyGridItemBool* mStreamMarkers = nullptr;
  PropertyGridItemBool* mStreamRigidBodies = nullptr;
  PropertyGridItemEnum* mType = nullptr;
  PropertyGridItemNumber* mCommandPort = nullptr;
  PropertyGridItemNumber* mDataPort = nullptr;
  PropertyGridItemEnum* mLocalInterface = nullptr;
  PropertyGridItem* mMulticastInterface = nullptr;
  cStreamingGridLook* mLook = nullptr;   // owned by the grid
};
