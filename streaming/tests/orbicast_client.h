#pragma once

// A client of the Orbicast protocol written from the packet tables alone, for the
// tests: builds requests and decodes what the server sends.

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace OrbicastTesting {

// Little-endian byte builder for expected payloads.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& I32(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Bytes& U16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return I32(static_cast<int32_t>(u));
  }
  Bytes& Text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  Bytes& Raw(const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

inline std::vector<uint8_t> Datagram(uint16_t id, const std::vector<uint8_t>& payload) {
  Bytes d;
  d.U16(id).U16(static_cast<uint16_t>(payload.size())).Raw(payload);
  return d.b;
}

// A ping identifying the client library of a version.
inline std::vector<uint8_t> Ping(int major, int minor) {
  std::vector<uint8_t> payload(260, 0);
  std::memcpy(payload.data(), "OrbicastLib", 12);
  payload[256] = static_cast<uint8_t>(major);
  payload[257] = static_cast<uint8_t>(minor);
  return Datagram(0, payload);
}

// Reader of a received payload; ok turns false on reading past the end.
struct Reader {
  const std::vector<uint8_t>& p;
  size_t at = 0;
  bool ok = true;
  int32_t I32() {
    if (at + 4 > p.size()) { ok = false; at = p.size(); return 0; }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[at + i]) << (8 * i);
    at += 4;
    return static_cast<int32_t>(v);
  }
  float F32() {
    const int32_t v = I32();
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  std::string Text() {
    std::string s;
    while (at < p.size() && p[at] != 0) s.push_back(static_cast<char>(p[at++]));
    if (at >= p.size()) { ok = false; return s; }
    ++at;
    return s;
  }
};

struct DecodedRigidBody {
  int32_t id = 0;
  float position[3] = {}, rotation[4] = {};
  std::vector<float> markers;   // x, y, z per marker
  std::vector<int32_t> ids;
  std::vector<float> sizes;
  float meanError = 0;
};

struct DecodedFrame {
  int32_t frameNumber = 0;
  std::vector<std::pair<std::string, std::vector<float>>> markerSets;
  std::vector<float> otherMarkers;
  std::vector<DecodedRigidBody> rigidBodies;
  std::vector<std::pair<int32_t, std::vector<DecodedRigidBody>>> skeletons;
  std::vector<std::vector<float>> labeled;   // id, x, y, z, size
  float latency = 0;
  uint32_t timecode = 0, subframe = 0;
  bool hasSkeletons = false, hasLabeled = false;
};

inline DecodedRigidBody DecodeRigidBody(Reader& r, bool extras) {
  DecodedRigidBody rb;
  rb.id = r.I32();
  for (float& v : rb.position) v = r.F32();
  for (float& v : rb.rotation) v = r.F32();
  const int n = r.I32();
  for (int i = 0; i < n * 3 && r.ok; ++i) rb.markers.push_back(r.F32());
  if (extras) {
    for (int i = 0; i < n && r.ok; ++i) rb.ids.push_back(r.I32());
    for (int i = 0; i < n && r.ok; ++i) rb.sizes.push_back(r.F32());
    rb.meanError = r.F32();
  }
  return rb;
}

// Message 7's payload in the layout of a client version; nullopt unless it decodes to
// exactly its end.
inline std::optional<DecodedFrame> DecodeFrame(const std::vector<uint8_t>& payload, int major, int minor) {
  const bool extras = major == 0 || major >= 2;
  const bool skeletons = major == 0 || major >= 3 || (major == 2 && minor >= 1);
  const bool labeled = major == 0 || major >= 3 || (major == 2 && minor >= 3);
  Reader r{payload};
  DecodedFrame f;
  f.frameNumber = r.I32();
  for (int i = 0, n = r.I32(); i < n && r.ok; ++i) {
    std::string name = r.Text();
    std::vector<float> markers;
    for (int k = 0, m = r.I32() * 3; k < m && r.ok; ++k) markers.push_back(r.F32());
    f.markerSets.emplace_back(name, markers);
  }
  for (int i = 0, n = r.I32() * 3; i < n && r.ok; ++i) f.otherMarkers.push_back(r.F32());
  for (int i = 0, n = r.I32(); i < n && r.ok; ++i) f.rigidBodies.push_back(DecodeRigidBody(r, extras));
  if (skeletons) {
    f.hasSkeletons = true;
    for (int i = 0, n = r.I32(); i < n && r.ok; ++i) {
      const int32_t id = r.I32();
      std::vector<DecodedRigidBody> bodies;
      for (int k = 0, m = r.I32(); k < m && r.ok; ++k) bodies.push_back(DecodeRigidBody(r, extras));
      f.skeletons.emplace_back(id, bodies);
    }
  }
  if (labeled) {
    f.hasLabeled = true;
    for (int i = 0, n = r.I32(); i < n && r.ok; ++i) {
      std::vector<float> m = {static_cast<float>(r.I32()), r.F32(), r.F32(), r.F32(), r.F32()};
      f.labeled.push_back(m);
    }
  }
  f.latency = r.F32();
  f.timecode = static_cast<uint32_t>(r.I32());
  f.subframe = static_cast<uint32_t>(r.I32());
  const int32_t end = r.I32();
  if (!r.ok || end != 0 || r.at != payload.size()) return std::nullopt;
  return f;
}

// The next datagram on a socket within the wait (header id and payload); nullopt on
// none or on a byte count that does not match the datagram.
inline std::optional<std::pair<uint16_t, std::vector<uint8_t>>> ReceiveDatagram(int socket, int milliseconds) {
  pollfd wait{socket, POLLIN, 0};
  if (::poll(&wait, 1, milliseconds) <= 0) return std::nullopt;
  std::vector<uint8_t> buffer(70000);
  const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
  if (n < 4) return std::nullopt;
  const uint16_t id = static_cast<uint16_t>(buffer[0] | (buffer[1] << 8));
  const uint16_t count = static_cast<uint16_t>(buffer[2] | (buffer[3] << 8));
  if (static_cast<size_t>(n) != 4u + count) return std::nullopt;
  return std::make_pair(id, std::vector<uint8_t>(buffer.begin() + 4, buffer.begin() + n));
}

// Moves the calling thread into a new network namespace and brings its loopback up, so
// multicast traffic never leaves the test. False (with why) where that is not allowed.
inline bool EnterPrivateNetwork(std::string& why) {
  if (::unshare(CLONE_NEWNET) != 0) {
    why = "no network namespace: " + std::string(std::strerror(errno));
    return false;
  }
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP | IFF_RUNNING | IFF_MULTICAST;
  up = up && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
  if (s >= 0) ::close(s);
  if (!up) why = "loopback not brought up";
  return up;
}

// The second address of EnterPrivateNetworkWithSecondAddress, host order (10.79.0.1).
constexpr uint32_t kSecondAddress = (10u << 24) | (79u << 16) | 1u;

// Runs a program (no shell) and waits for it; true when it exits with 0.
inline bool RunProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// EnterPrivateNetwork, and a second interface with the address 10.79.0.1/24 (one end of
// a veth pair whose both ends stay in the namespace), listed after "lo" by the system as
// a machine's network card is. Needs the "ip" program.
inline bool EnterPrivateNetworkWithSecondAddress(std::string& why) {
  if (!EnterPrivateNetwork(why)) return false;
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "link", "add", "lmt0", "type", "veth", "peer", "name", "lmt1"},
      {"ip", "address", "add", "10.79.0.1/24", "dev", "lmt0"},
      {"ip", "link", "set", "lmt1", "up"},
      {"ip", "link", "set", "lmt0", "up"}};
  for (const auto& step : steps) {
    if (!RunProgram(step)) {
      why = "cannot make the second interface (ip " + step[1] + " " + step[2] + ")";
      return false;
    }
  }
  return true;
}

// A UDP socket on 127.0.0.1 (or another local address, host order) that sends to the
// server on that address and waits for what comes back.
class LoopbackClient {
 public:
  explicit LoopbackClient(uint32_t hostOrderAddress = INADDR_LOOPBACK) : mAddress(hostOrderAddress) {
    mSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(mAddress);
    ::bind(mSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  }
  ~LoopbackClient() { ::close(mSocket); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(mAddress);
    ::sendto(mSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  // The next datagram within the wait (header id and payload); nullopt on none.
  std::optional<std::pair<uint16_t, std::vector<uint8_t>>> Receive(int milliseconds = 2000) {
    return ReceiveDatagram(mSocket, milliseconds);
  }
  uint16_t Port() const {
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
  }

 private:
  int mSocket = -1;
  uint32_t mAddress;
};

// A port that was free a moment ago on 127.0.0.1.
inline uint16_t FreePort() {
  LoopbackClient probe;
  return probe.Port();
}

}  // namespace OrbicastTesting
