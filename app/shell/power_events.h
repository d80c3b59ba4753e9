#pragma once

class CMainFrame;

// The system's sleep and wake reach the main window as power events: from logind's
// PrepareForSleep signal on the system bus where the program is built with Qt D-Bus and
// a system bus answers; otherwise only through CMainFrame::OnPowerBroadcast, which is
// also how tests drive them.
namespace PowerEvents {

// The power event of a PrepareForSleep signal: going to sleep 4, woken 7.
int EventForPrepareForSleep(bool sleeping);

// Listens for the signal for the frame's lifetime; false when there is nothing to
// listen to (no D-Bus support in this build, or no system bus).
bool WatchSystemSleep(CMainFrame* frame);

}  // namespace PowerEvents
