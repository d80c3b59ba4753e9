/*
 * Builds the engine panes and passes refresh requests on to them. Apart from the timeline tools
 * dialog, each Create call stores its new widget in a QPointer, which turns null once Qt destroys
 * the widget, so the refresh methods test the pointer before calling through it. They may
 * therefore run before a pane exists or after its dock has gone. Calling a Create method twice
 * redirects later refreshes to the newer pane.
 */
#include "app/panes/engine/engine_pane_set.h"

#include "app/panes/engine/reconstruction_pane.h"
#include "app/panes/engine/rigid_body_pane.h"
#include "app/panes/engine/streaming_pane.h"
#include "app/panes/engine/telemetry_panes.h"
#include "app/panes/engine/timeline_pane.h"
#include "app/panes/engine/timeline_tools_dialog.h"
#include "app/panes/engine/trackable_orientation_pane.h"
#include "app/panes/engine/trackables_pane.h"

#include <QtWidgets/QTabWidget>

cSyncGroupPane* cEnginePaneSet::CreateReconstructionPane(QWidget* parent) {
  mReconstruction = new cSyncGroupPane(mCore, parent);
  return mReconstruction;
}

cStreamingDialog* cEnginePaneSet::CreateStreamingPane(QWidget* parent) {
  mStreaming = new cStreamingDialog(mCore, parent);
  return mStreaming;
}

cRigidBodyDialog* cEnginePaneSet::CreateTrackablePropertiesPane(QWidget* parent) {
  mRigidBody = new cRigidBodyDialog(mCore, parent);
  return mRigidBody;
}

cTimelineDialog* cEnginePaneSet::CreateRecordAndPlaybackPane(QWidget* parent) {
  mTimeline = new cTimelineDialog(mCore, parent);
  return mTimeline;
}

// Not stored in a member, so no refresh call here reaches this dialog.
CMFCTimelineToolsDialog* cEnginePaneSet::CreateTimelineToolsPane(QWidget* parent) {
  return new CMFCTimelineToolsDialog(parent);
}

// The tab widget owns its pages, so deleting it clears all three page pointers; the tab widget
// itself isn't remembered.
QTabWidget* cEnginePaneSet::CreateTrackablesPane(QWidget* parent) {
  auto* tabs = new QTabWidget(parent);
  mTrackables = new cTrackablesDialog(mCore, tabs);
  mOrientation = new cTrackablesOrientationDialog(mCore, tabs);
  mTelemetry = new cTrackablesTelemetryDialog(mCore, tabs);
  tabs->addTab(mTrackables, QStringLiteral("Trackables"));
  tabs->addTab(mOrientation, QStringLiteral("Orientation"));
  tabs->addTab(mTelemetry, QStringLiteral("Real-Time Info"));
  return tabs;
}

cFrameTelemetryDialog* cEnginePaneSet::CreateFrameInfoPane(QWidget* parent, std::function<double()> displayRate) {
  mFrameInfo = new cFrameTelemetryDialog(mCore, parent);
  mFrameInfo->SetDisplayRateProvider(std::move(displayRate));
  return mFrameInfo;
}

// These three read-outs are polled; the orientation tab gets no call from here.
void cEnginePaneSet::UpdatePerTick() {
  if (mTrackables) mTrackables->UpdateStatistics();
  if (mTelemetry) mTelemetry->UpdateInfo();
  if (mFrameInfo) mFrameInfo->UpdateInfo();
}

void cEnginePaneSet::RefreshTimeline() {
  if (mTimeline) mTimeline->RefreshStatus();
}

void cEnginePaneSet::RefreshReconstruction() {
  if (mReconstruction) mReconstruction->Refresh();
}

void cEnginePaneSet::RefreshRigidBody() {
  if (mRigidBody) mRigidBody->Refresh();
}

void cEnginePaneSet::RefreshTrackables() {
  if (mTrackables) mTrackables->Refresh();
}

void cEnginePaneSet::RefreshStreaming() {
  if (mStreaming) mStreaming->Refresh();
}

// Covers the panes refreshed on change; the telemetry, orientation and frame info panes are left
// out.
void cEnginePaneSet::RefreshAll() {
  RefreshReconstruction();
  RefreshStreaming();
  RefreshRigidBody();
  RefreshTimeline();
  RefreshTrackables();
}
