/*
 * Builds one rtnetlink request that adds or deletes an IPv4 address, sends it to the kernel and
 * blocks until the answer decides the result. The two public functions differ just in message type
 * and flags; ChangeAddress does the work and AddAttribute extends the request in its stack buffer.
 * Each call opens its own socket, so the calling thread must already be in the wanted network
 * namespace.
 */
#include "tools/ethernet_sim/interface_address.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace EthernetSim {

namespace {

// Writes at the aligned end of the message and then grows nlmsg_len, so the header must be filled
// in first and the buffer behind it must have room: a 4-byte address takes 8 bytes.
void AddAttribute(nlmsghdr* header, int type, const void* data, int length) {
  auto* attribute =
      reinterpret_cast<rtattr*>(reinterpret_cast<char*>(header) + NLMSG_ALIGN(header->nlmsg_len));
  attribute->rta_type = static_cast<unsigned short>(type);
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
  std::memcpy(RTA_DATA(attribute), data, static_cast<size_t>(length));
  header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

bool ChangeAddress(int messageType, int flags, const std::string& interfaceName, uint32_t address,
                   int prefixLength) {
  const unsigned index = if_nametoindex(interfaceName.c_str());
  if (index == 0) return false;
  alignas(nlmsghdr) char request[256] = {};
  auto* header = reinterpret_cast<nlmsghdr*>(request);
  header->nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  header->nlmsg_type = static_cast<unsigned short>(messageType);
  header->nlmsg_flags = static_cast<unsigned short>(NLM_F_REQUEST | NLM_F_ACK | flags);
  header->nlmsg_seq = 1;
  auto* message = static_cast<ifaddrmsg*>(NLMSG_DATA(header));
  message->ifa_family = AF_INET;
  message->ifa_prefixlen = static_cast<unsigned char>(prefixLength);
  message->ifa_scope = RT_SCOPE_UNIVERSE;
  message->ifa_index = index;
  const uint32_t network = htonl(address);
  AddAttribute(header, IFA_LOCAL, &network, 4);
  AddAttribute(header, IFA_ADDRESS, &network, 4);
  if (prefixLength < 31) {
    const uint32_t mask = prefixLength == 0 ? 0 : ~0u << (32 - prefixLength);
    const uint32_t broadcast = htonl(address | ~mask);
    AddAttribute(header, IFA_BROADCAST, &broadcast, 4);
  }

  const int handle = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (handle < 0) return false;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  bool ok = sendto(handle, request, header->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                   sizeof(kernel)) >= 0;
  if (ok) {
    alignas(nlmsghdr) char reply[1024];
    const ssize_t length = recv(handle, reply, sizeof(reply), 0);
    // Having sent the request proves nothing yet: a failed, short or unexpected reply must count
    // as failure.
    ok = false;
    if (length >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
      const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
      // NLM_F_ACK makes the kernel answer success too as NLMSG_ERROR, with error 0; failures carry
      // a negative errno.
      if (answer->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(answer));
        ok = error->error == 0 || (messageType == RTM_NEWADDR && error->error == -EEXIST);
      }
    }
  }
  close(handle);
  return ok;
}

}  // namespace

bool AddInterfaceAddress(const std::string& interfaceName, uint32_t address, int prefixLength) {
  return ChangeAddress(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, interfaceName, address,
                       prefixLength);
}

bool RemoveInterfaceAddress(const std::string& interfaceName, uint32_t address, int prefixLength) {
  return ChangeAddress(RTM_DELADDR, 0, interfaceName, address, prefixLength);
}

}  // namespace EthernetSim
