#pragma once

#include <functional>
#include <string>

// Where the engine reports what a user must see but that must not stop it (a settings
// file that does not parse, ...). The desktop application installs a sink that shows a
// message box; without one the text goes to the standard error stream. Process-wide;
// the sink is called on whichever thread reports and must not call back into the engine.
using EngineMessageSink = std::function<void(const std::string& caption, const std::string& text)>;

// Installs the sink (an empty one restores the standard error stream).
void SetEngineMessageSink(EngineMessageSink sink);
void ReportEngineMessage(const std::string& caption, const std::string& text);
