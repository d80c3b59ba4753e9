#pragma once

#include <string>
#include <vector>

namespace TestFolders {

// CTest runs every test in a process of its own, many at once, all given the program's
// per-user folders: settings and files one test writes there would be read, overwritten
// or removed by another. Points XDG_DATA_HOME and XDG_CONFIG_HOME at folders of this
// process's own below them and returns those folders; a child a test starts from this
// program keeps its parent's (nothing is returned there).
std::vector<std::string> TakeOwn();
// Removes the folders TakeOwn made.
void Remove(const std::vector<std::string>& folders);

}  // namespace TestFolders
