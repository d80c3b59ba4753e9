#pragma once

#include <QtCore/QSettings>

#include <memory>

// The per-user profile: an INI file under $XDG_CONFIG_HOME/Quorvane/ (Lumetra.ini),
// keys in the sections the application names ("Settings", "CommandBars",
// "PersistLayout").
inline std::unique_ptr<QSettings> ShellProfile() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Lumetra");
}
