/*
 * Maps a registry-style key to a text file in the config folder and looks up a single value in it
 * by scanning the lines.
 */
#include "streaming/user_registry.h"

#include "platform/app_data.h"
#include "platform/read_file.h"

#include <algorithm>
#include <sstream>

std::string UserRegistryPath(const std::string& key) {
  std::string relative = key;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::string software = "Software/";
  // The prefix match is case-sensitive and comes after the slashes are unified, so either slash
  // works.
  if (relative.compare(0, software.size(), software) == 0) relative.erase(0, software.size());
  const std::string folder = Platform::ConfigFolder(false);
  if (folder.empty() || relative.empty()) return "";
  return folder + "/" + relative + ".conf";
}

std::string ReadUserRegistryText(const std::string& key, const std::string& name) {
  const std::string path = UserRegistryPath(key);
  if (path.empty()) return "";
  std::string text;
  Platform::ReadFileText(path, text);
  std::istringstream file(text);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    // The name must match exactly, spaces included, and the first match wins. Only the first '='
    // splits, so "a=b=c" yields "b=c".
    if (equals != std::string::npos && line.compare(0, equals, name) == 0 && equals == name.size()) {
      return line.substr(equals + 1);
    }
  }
  return "";
}
