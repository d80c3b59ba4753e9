/* Puts the test process into a network namespace of its own (only a loopback that is
 * down), so the engine's camera discovery never reaches a real network. Root enters one
 * directly; others through a user namespace. Call before any thread starts. Returns 1 when
 * the process is isolated, 0 when it cannot be (the caller skips). */
#ifndef LUMETRA_ENGINE_TESTS_PRIVATE_NETWORK_H
#define LUMETRA_ENGINE_TESTS_PRIVATE_NETWORK_H

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int LumetraWriteProcFile(const char* path, const char* text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return 0;
  ssize_t written = write(fd, text, strlen(text));
  close(fd);
  return written == (ssize_t)strlen(text);
}

static int LumetraEnterPrivateNetwork(void) {
  if (unshare(CLONE_NEWNET) == 0) return 1;
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return 0;
  char map[64];
  LumetraWriteProcFile("/proc/self/setgroups", "deny");
  snprintf(map, sizeof map, "0 %u 1", (unsigned)uid);
  if (!LumetraWriteProcFile("/proc/self/uid_map", map)) return 0;
  snprintf(map, sizeof map, "0 %u 1", (unsigned)gid);
  return LumetraWriteProcFile("/proc/self/gid_map", map);
}

#endif
