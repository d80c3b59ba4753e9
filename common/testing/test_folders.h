#pragma once

#include <string>
#include <vector>

namespace TestFolders {

// CTest runs every test in a process of its own, many at once, and a developer runs test
// programs side by side from a shell: settings and files one test writes to the program's
// per-user folders would be read, overwritten or removed by another, or by the user's own
// program. Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh folders of this process's own
// (below the given ones, else in the temporary folder, never in the user's home; never a
// folder a killed run left behind) and returns them. A child a test starts from this
// program keeps its parent's (nothing is returned there). Exits when no folder can be
// made, rather than let the tests use the user's profile.
std::vector<std::string> TakeOwn();
// Removes the folders TakeOwn made.
void Remove(const std::vector<std::string>& folders);

}  // namespace TestFolders
