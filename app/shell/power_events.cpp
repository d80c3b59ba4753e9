/*
 * Turns logind's sleep signal on the system bus into calls of the main frame's OnPowerBroadcast.
 * WatchSystemSleep connects a small QObject to the signal, and its slot passes the flag through
 * EventForPrepareForSleep. Built without Qt D-Bus, only that mapping remains and watching reports
 * false.
 */
#include "app/shell/power_events.h"

#include "app/shell/main_frame.h"

#if LUMETRA_HAVE_QT_DBUS
#include <QtDBus/QDBusConnection>
#endif

namespace PowerEvents {

int EventForPrepareForSleep(bool sleeping) { return sleeping ? CMainFrame::kPowerSuspend : CMainFrame::kPowerResume; }

#if LUMETRA_HAVE_QT_DBUS
namespace {

// Receives logind's signal and hands it on as a power event.
class cSleepWatcher : public QObject {
  Q_OBJECT
 public:
  explicit cSleepWatcher(CMainFrame* frame) : QObject(frame), mFrame(frame) {}
 public slots:
  void PrepareForSleep(bool sleeping) { mFrame->OnPowerBroadcast(EventForPrepareForSleep(sleeping)); }

 private:
  CMainFrame* mFrame;
};

}  // namespace

bool WatchSystemSleep(CMainFrame* frame) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!frame || !bus.isConnected()) return false;
  // The frame is the watcher's QObject parent, so a connected watcher is deleted with the frame
  // its slot uses.
  auto* watcher = new cSleepWatcher(frame);
  if (bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                  "PrepareForSleep", watcher, SLOT(PrepareForSleep(bool)))) {
    return true;
  }
  delete watcher;
  return false;
}
#else
bool WatchSystemSleep(CMainFrame*) { return false; }
#endif

}  // namespace PowerEvents

#if LUMETRA_HAVE_QT_DBUS
#include "power_events.moc"
#endif
