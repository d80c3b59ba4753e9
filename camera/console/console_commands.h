#pragma once

#include <memory>
#include <vector>

namespace Visorium {

class cCommandLineCommand;

// Appends the console's commands in list and help order.
void AddConsoleCommands(std::vector<std::unique_ptr<cCommandLineCommand>>& commands);

}  // namespace Visorium
