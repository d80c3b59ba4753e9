#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>

#include <optional>
#include <string>

class QWidget;

// What the application's panes share: the dark look, the throttle of live read-outs, the
// text an engine call throws, and the main catalogue's task dialogs.
namespace PaneSupport {

// The dark palette on a pane and its children (the kit's theme).
void ApplyPaneLook(QWidget* pane);

// Runs an engine call; the text it throws (the engine's way of refusing), an empty text
// for anything else it throws, or nothing when it returns.
template <class Call>
std::optional<QString> ThrownText(Call call) {
  try {
    call();
  } catch (const char* text) {
    return QString::fromLocal8Bit(text);
  } catch (const std::string& text) {
    return QString::fromStdString(text);
  } catch (...) {
    return QString();
  }
  return std::nullopt;
}

// Shows a named entry of the main task-dialog catalogue, with its content replaced when
// `content` is not empty; returns the button id (scripted runs answer it), -1 when the
// catalogue has no such entry.
int ShowTaskDialog(QWidget* parent, const QString& name, const QString& content = {});

// Live read-outs run at most once per interval while their pane is visible.
class cUpdateThrottle {
 public:
  static constexpr int kIntervalMilliseconds = 50;
  // True (and restarts the interval) when an update may run now.
  bool Due(const QWidget* pane);
  void SetInterval(int milliseconds) { mInterval = milliseconds; }   // tests shorten it

 private:
  QElapsedTimer mTimer;
  int mInterval = kIntervalMilliseconds;
};

}  // namespace PaneSupport
