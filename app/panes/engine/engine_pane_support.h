#pragma once

#include "app/kit/pane_support.h"

#include <QtCore/QString>

class PropertyGrid;
class QWidget;

// What the engine panes share beyond the panes' common support: the program's grid look
// and the box in which a failure the engine throws as its text reaches the user.
namespace EnginePanes {

using PaneSupport::ApplyPaneLook;
using PaneSupport::cUpdateThrottle;
using PaneSupport::ShowTaskDialog;
using PaneSupport::ThrownText;

// The program's grid look on a property grid (dark paint manager, variable heights).
void ApplyGridLook(PropertyGrid* grid);

// Shows the engine's text in a message box with the caption (scripted runs answer it).
void ShowEngineFailure(QWidget* parent, const QString& caption, const QString& text);

}  // namespace EnginePanes
