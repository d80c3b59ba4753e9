/*
 * Sets up and tears down a wire between two network namespaces by running the ip program in child
 * processes. Create opens handles on the caller's namespace and on two new ones, configures both
 * ends through Run, and only then moves the calling thread to the host side. Run enters its target
 * namespace in the forked child, so the caller stays put. setns acts on one thread, so the object
 * must be destroyed on the thread that called Create.
 */
#include "tools/ethernet_sim/simulated_network.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace EthernetSim {

namespace {

// A new namespace made on a helper thread, so the caller's thread stays where it is;
// the returned handle keeps the namespace alive.
int MakeNamespace(std::string* why) {
  int handle = -1;
  std::thread maker([&] {
    // unshare moves only this helper thread, which is why the handle below is opened through
    // thread-self: /proc/self would name the main thread's namespace. The handle must be opened
    // before the thread ends, or the namespace goes with it.
    if (unshare(CLONE_NEWNET) != 0) {
      if (why) *why = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
      return;
    }
    handle = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (handle < 0 && why) *why = "cannot open the new namespace";
  });
  maker.join();
  return handle;
}

}  // namespace

bool cSimulatedNetwork::Run(const std::vector<std::string>& arguments, bool inDevice) const {
  if (arguments.empty()) return false;
  std::vector<char*> argv;
  // The pointers are collected before the fork so the child allocates nothing: in a threaded
  // process another thread may hold the heap's lock at that moment.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int target = inDevice ? mDeviceNamespace : mHostNamespace;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (setns(target, CLONE_NEWNET) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the flushing of stdio
    // buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<cSimulatedNetwork> cSimulatedNetwork::Create(std::string* why) {
  if (geteuid() != 0) {
    if (why) *why = "needs root to create network namespaces";
    return nullptr;
  }
  // Owned from here on, so each early return below runs the destructor, which skips handles still
  // at -1.
  std::unique_ptr<cSimulatedNetwork> network(new cSimulatedNetwork());
  network->mOriginalNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  network->mHostNamespace = MakeNamespace(why);
  network->mDeviceNamespace = MakeNamespace(why);
  if (network->mOriginalNamespace < 0 || network->mHostNamespace < 0 ||
      network->mDeviceNamespace < 0)
    return nullptr;

  // The ip process resolves this path against its own descriptors, so it works only while the
  // handle is inherited under the same number.
  const std::string peerNamespace = "/proc/self/fd/" + std::to_string(network->mDeviceNamespace);
  const std::string hostCidr = std::string(kHostAddress) + "/" + std::to_string(kPrefixLength);
  const std::string deviceCidr =
      std::string(kDeviceBaseAddress) + "/" + std::to_string(kPrefixLength);
  // The child that runs ip inherits every descriptor without close-on-exec: make the
  // device namespace's handle inheritable just for the pair's creation.
  const int flags = fcntl(network->mDeviceNamespace, F_GETFD);
  fcntl(network->mDeviceNamespace, F_SETFD, flags & ~FD_CLOEXEC);
  bool ok = network->Run({"ip", "link", "set", "lo", "up"}) &&
            network->Run({"ip", "link", "add", kHostInterface, "type", "veth", "peer", "name",
                          kDeviceInterface, "netns", peerNamespace});
  fcntl(network->mDeviceNamespace, F_SETFD, flags | FD_CLOEXEC);
  ok = ok && network->Run({"ip", "addr", "add", hostCidr, "dev", kHostInterface}) &&
       network->Run({"ip", "link", "set", kHostInterface, "up"}) &&
       network->Run({"ip", "link", "set", "lo", "up"}, true) &&
       network->Run({"ip", "addr", "add", deviceCidr, "dev", kDeviceInterface}, true) &&
       network->Run({"ip", "link", "set", kDeviceInterface, "up"}, true);
  if (!ok) {
    if (why) *why = "could not set up the veth pair with the ip program";
    return nullptr;
  }
  if (setns(network->mHostNamespace, CLONE_NEWNET) != 0) {
    if (why) *why = std::string("setns failed: ") + std::strerror(errno);
    return nullptr;
  }
  return network;
}

cSimulatedNetwork::~cSimulatedNetwork() {
  // Deleting the link needs the host namespace's handle, so the handles are closed last.
  if (mHostNamespace >= 0) Run({"ip", "link", "del", kHostInterface});  // takes the peer along
  if (mOriginalNamespace >= 0) setns(mOriginalNamespace, CLONE_NEWNET);
  for (int handle : {mOriginalNamespace, mHostNamespace, mDeviceNamespace})
    if (handle >= 0) close(handle);
}

}  // namespace EthernetSim
