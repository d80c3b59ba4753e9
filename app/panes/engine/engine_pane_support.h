#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>

#include <optional>
#include <string>

class PropertyGrid;
class QWidget;

// What the engine panes share: the dark look, the throttle of the live read-outs, and the
// two ways a failure the engine throws as its text reaches the user.
namespace EnginePanes {

// The dark palette on a pane and its children (the kit's theme).
void ApplyPaneLook(QWidget* pane);
// The program's grid look on a property grid (dark paint manager, variable heights).
void ApplyGridLook(PropertyGrid* grid);

// Runs an engine call; the text it throws (the engine's way of refusing), or nothing.
template <class Call>
std::optional<QString> ThrownText(Call call) {
  try {
    call();
  } catch (const char* text) {
    return QString::fromLocal8Bit(text);
  } catch (const std::string& text) {
    return QString::fromStdString(text);
  }
  return std::nullopt;
}

// Shows the engine's text in a message box with the caption (scripted runs answer it).
void ShowEngineFailure(QWidget* parent, const QString& caption, const QString& text);
// Shows a named entry of the main task-dialog catalogue, with its content replaced when
// `content` is not empty; returns the button id.
int ShowTaskDialog(QWidget* parent, const QString& name, const QString& content = {});

// The live read-outs run at most once per interval while their pane is visible.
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

}  // namespace EnginePanes
