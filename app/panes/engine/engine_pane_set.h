#pragma once

#include <QtCore/QPointer>

#include <functional>

class CMFCTimelineToolsDialog;
class cAppCore;
class cFrameTelemetryDialog;
class cRigidBodyDialog;
class cStreamingDialog;
class cSyncGroupPane;
class cTimelineDialog;
class cTrackablesDialog;
class cTrackablesOrientationDialog;
class cTrackablesTelemetryDialog;
class QTabWidget;
class QWidget;

// The engine panes as the main window's docks hold them: each Create makes one pane as a
// child of the dock's widget (which owns it), and the refresh calls are the ones the
// window's pane seam makes on its tick. A pane that is gone is skipped. UI thread only.
class cEnginePaneSet {
 public:
  explicit cEnginePaneSet(cAppCore& core) : mCore(core) {}

  cSyncGroupPane* CreateReconstructionPane(QWidget* parent);        // "Reconstruction Properties"
  cStreamingDialog* CreateStreamingPane(QWidget* parent);           // "Streaming"
  cRigidBodyDialog* CreateTrackablePropertiesPane(QWidget* parent); // "Trackable Properties"
  cTimelineDialog* CreateRecordAndPlaybackPane(QWidget* parent);    // "Record and Playback"
  CMFCTimelineToolsDialog* CreateTimelineToolsPane(QWidget* parent); // "Timeline Tools"
  // The "Trackables" dock: tabs "Trackables", "Orientation" and "Real-Time Info".
  QTabWidget* CreateTrackablesPane(QWidget* parent);
  // "Frame Info"; the display rate is the window's tick rate.
  cFrameTelemetryDialog* CreateFrameInfoPane(QWidget* parent, std::function<double()> displayRate);

  // Per tick: the live read-outs (each throttles itself and skips itself while hidden).
  void UpdatePerTick();
  void RefreshTimeline();         // timeline, groups or group settings changed
  void RefreshReconstruction();   // group settings or the current group changed
  void RefreshRigidBody();        // rigid body or its selection changed
  void RefreshTrackables();       // trackable or its selection changed
  void RefreshStreaming();        // a project was opened or the defaults came back
  void RefreshAll();              // a new or opened project

  cTrackablesDialog* TrackablesTab() const { return mTrackables; }
  cTrackablesOrientationDialog* OrientationTab() const { return mOrientation; }
  cTrackablesTelemetryDialog* RealTimeTab() const { return mTelemetry; }

 private:
  cAppCore& mCore;
  QPointer<cSyncGroupPane> mReconstruction;
  QPointer<cStreamingDialog> mStreaming;
  QPointer<cRigidBodyDialog> mRigidBody;
  QPointer<cTimelineDialog> mTimeline;
  QPointer<cTrackablesDialog> mTrackables;
  QPointer<cTrackablesOrientationDialog> mOrientation;
  QPointer<cTrackablesTelemetryDialog> mTelemetry;
  QPointer<cFrameTelemetryDialog> mFrameInfo;
};
