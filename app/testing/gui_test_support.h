#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <string>

class QPoint;
class QWidget;

// What the GUI test programs share: a place for screenshots a person can look at, and a
// wait that ends on a condition rather than after a fixed time, so tests hold on a
// machine loaded by other builds.
namespace GuiTesting {

// Default bound of WaitFor; long enough for a loaded machine, never waited out on success.
inline constexpr int kWaitMilliseconds = 30000;

// Processes events until `condition` holds or `timeoutMs` passes; true when it held.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMilliseconds);

// Grabs the widget (with its children, OpenGL ones included) and saves it as
// render-snapshots/<name>.png under the build folder; `name` may hold sub-folders.
// Returns the path written, or an empty string when the grab or the save failed.
std::string SaveSnapshot(QWidget* widget, const std::string& name);

// The folder screenshots go to.
std::string SnapshotFolder();

// The profile of a user who unticked the Quick Start's "Show on Startup": the main
// window's first tick then opens no dialog that would wait for a person. Written to the
// profile QSettings finds now (call it after the test points QSettings at its folder).
void SkipQuickStart();

// Presses the left button on `handle` at `press` (its own coordinates), moves the mouse in
// steps to `target` (global) and releases it there, as a user drags a pane by its caption.
void Drag(QWidget* handle, const QPoint& press, const QPoint& target);

// Runs this test program again with `filter` in `environment` (another scale or screen
// needs a process of its own) and fails the calling test unless the child ran its tests
// and every one passed; `allowSkips` lets the child skip some. Waits for the child as
// long as it runs, with no limit of its own: the child's waits are on conditions, each
// bounded, and the child is killed with this program.
void ExpectChildPasses(const QProcessEnvironment& environment, const QString& filter, bool allowSkips = true);

}  // namespace GuiTesting
