#pragma once

#include "app/kit/pane_support.h"

#include <QtCore/QString>

class QWidget;

// What the tool panes share beyond the panes' common support: an error box, and numbers
// read from edits as the C library reads them.
namespace ToolPanes {

using PaneSupport::ApplyPaneLook;
using PaneSupport::cUpdateThrottle;
using PaneSupport::ShowTaskDialog;
using PaneSupport::ThrownText;

// A message box with the error icon.
void ShowError(QWidget* parent, const QString& caption, const QString& text);

// The C library's reading of a number typed in an edit: the longest leading number,
// 0 when there is none ("12,5" reads 12).
double LeadingDouble(const QString& text);
// Leading decimal digits (after blanks and a sign) as an integer, 0 when there are none.
int LeadingInt(const QString& text);

}  // namespace ToolPanes
