#pragma once

namespace Visorium {

// Seconds on the camera manager's clock: the time base of frame timestamps and status
// messages. The camera manager installs its TimeStamp here while it lives; until then
// (tests, tools, cameras without a manager) a steady process clock started at first use
// answers. Safe from any thread.
using TimeStampSource = double (*)();
double CameraTimeStamp();
// Installs a source; null restores the process clock.
void SetTimeStampSource(TimeStampSource source);

}  // namespace Visorium
