#pragma once

#include <string>

namespace Platform {

// Stand-in for the user's local application-data folder: $XDG_DATA_HOME, else
// $HOME/.local/share. Created (with its parents) when create is true; returns an
// empty text when no folder can be named or made.
std::string LocalAppDataFolder(bool create);

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config.
std::string ConfigFolder(bool create);

// mkdir -p; true when the folder exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode = 0755);

}  // namespace Platform
