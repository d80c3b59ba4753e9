#pragma once

#include <memory>

class QSettings;

// The application's profile: QSettings in INI form at $XDG_CONFIG_HOME/Quorvane/Lumetra.ini,
// where the kit keeps what it remembers between runs (splitter positions, pane layout).
std::unique_ptr<QSettings> OpenApplicationProfile();
