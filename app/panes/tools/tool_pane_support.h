#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>

#include <optional>
#include <string>

class QWidget;

// What the tool panes share: the dark look, the throttle of the live read-outs, and the
// two ways a refusal reaches the user (a catalogue task dialog, a message box).
namespace ToolPanes {

void ApplyPaneLook(QWidget* pane);

// Runs an engine call; the text it throws (the engine's way of refusing), or nothing.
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

// A named entry of the main task-dialog catalogue; returns the button id (scripted runs
// answer it).
int ShowTaskDialog(QWidget* parent, const QString& name);
// A message box with the error icon.
void ShowError(QWidget* parent, const QString& caption, const QString& text);

// The C library's reading of a number typed in an edit: the longest leading number,
// 0 when there is none ("12,5" reads 12).
double LeadingDouble(const QString& text);
// Leading decimal digits (after blanks and a sign) as an integer, 0 when there are none.
int LeadingInt(const QString& text);

// Live read-outs run at most once per interval while their pane is visible.
class cUpdateThrottle {
 public:
  static constexpr int kIntervalMilliseconds = 50;
  bool Due(const QWidget* pane);   // true (and restarts the interval) when due
  void SetInterval(int milliseconds) { mInterval = milliseconds; }   // tests shorten it

 private:
  QElapsedTimer mTimer;
  int mInterval = kIntervalMilliseconds;
};

}  // namespace ToolPanes
