#pragma once

// One engine for every input of a fuzz target, started as a library caller starts it but
// with no camera transport (no discovery traffic leaves the host), and a temporary file
// for the inputs that the engine reads by path.
#include "QVLumetrax64.h"

#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/settings/default_settings.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace EngineFuzz {

inline cAppCore& Engine() {
  static const bool started = [] {
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    return LM_Initialize() == LM_SUCCESS;
  }();
  if (!started || !cAppCore::Existing()) std::abort();
  return *cAppCore::Existing();
}

// Back to a fresh engine's state between inputs: no cameras, trackables or take. The
// camera manager goes too, with the virtual cameras the input made.
inline void Reset() {
  LM_FinalCleanup();
  if (LM_Initialize() != LM_SUCCESS) std::abort();
}

// The input written to a file of this process; the path stays the same.
inline const std::string& WriteInput(const uint8_t* data, size_t size, const char* extension) {
  static std::string path;
  const char* folder = std::getenv("TMPDIR");
  path = std::string(folder ? folder : "/tmp") + "/lumetra_engine_fuzz_" + std::to_string(::getpid()) + extension;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  return path;
}

}  // namespace EngineFuzz
