#pragma once

#include <string>
#include <vector>

namespace Visorium {

// Timings and adapter choice of Ethernet discovery and inputs. The defaults are the
// system's; tests shorten the times. Each thread takes a copy when it starts (an input
// and a discovery listener at construction, the adapter thread at every pass), so a
// change reaches objects created after it.
struct EthernetSettings {
  double assignmentInterval = 2.0;     // s between address assignments to a pending device
  double resendInterval = 2.0;         // s before an unacknowledged command is resent
  double silenceTimeout = 2.0;         // s of silence after data before a device is lost
  double firstDataTimeout = 15.0;      // s from an input's construction without any data
  double receiveWait = 1.0;            // s each receive waits before the loop goes round
  int adapterPassMilliseconds = 2000;  // between passes of the adapter thread
  double noticeMinimumGap = 0.25;      // s: closer device notices are not counted
  double noticeResetGap = 5.0;         // s: a longer pause starts the count again
  // Interfaces discovery runs on, by name; empty means every adapter.
  std::vector<std::string> adapterNames;
};

EthernetSettings GetEthernetSettings();
void SetEthernetSettings(const EthernetSettings& settings);

// UDP port of discovery and of the devices' command channel, and the first local port
// handed to an input.
constexpr int kDiscoveryPort = 13013;
constexpr int kFirstLocalPort = 13100;

}  // namespace Visorium
