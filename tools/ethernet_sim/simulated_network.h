#pragma once

#include <memory>
#include <string>
#include <vector>

namespace EthernetSim {

// A private wire for simulated Ethernet devices: the calling thread moves into a new
// network namespace (the host side, with "lo" up and the host end of a veth pair), and
// the other end of the pair lives in a second new namespace for the devices. Nothing
// of it is visible outside the two namespaces, so discovery broadcasts and commands
// never reach a real network. Threads the caller starts afterwards inherit the host
// side. Destroying the object deletes the pair and returns the thread to the namespace
// it came from.
//
//   host side:   lmh0  10.77.0.1/24
//   device side: lmd0  10.77.0.2/24 (devices announce from here until assigned)
//
// Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN) and the "ip" program of iproute2.
class cSimulatedNetwork {
 public:
  static constexpr const char* kHostInterface = "lmh0";
  static constexpr const char* kDeviceInterface = "lmd0";
  static constexpr const char* kHostAddress = "10.77.0.1";
  static constexpr const char* kDeviceBaseAddress = "10.77.0.2";
  static constexpr const char* kMask = "255.255.255.0";
  static constexpr int kPrefixLength = 24;

  // Null with the reason in why when the namespaces cannot be made (not root, no
  // namespaces, no ip program).
  static std::unique_ptr<cSimulatedNetwork> Create(std::string* why);
  ~cSimulatedNetwork();
  cSimulatedNetwork(const cSimulatedNetwork&) = delete;
  cSimulatedNetwork& operator=(const cSimulatedNetwork&) = delete;

  // The devices' namespace, for cSimulatedEthernetCamera's configuration.
  int DeviceNamespace() const { return mDeviceNamespace; }
  // Runs a program (no shell) in the host namespace, or the device namespace when
  // inDevice is true; true when it exits with 0.
  bool Run(const std::vector<std::string>& arguments, bool inDevice = false) const;

 private:
  cSimulatedNetwork() = default;

  int mOriginalNamespace = -1;
  int mHostNamespace = -1;
  int mDeviceNamespace = -1;
};

}  // namespace EthernetSim
