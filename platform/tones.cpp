/*
 * Sounds single tones and renders tone sequences as WAV data. Beep copies the installed sink under
 * sSinkMutex and gives it the tone; with no sink set, the tone is rendered in memory and piped to
 * a spawned player, and Beep returns once that player has exited. The same renderer supplies the
 * bytes for the file writer, so played and saved tones have one format. The sink is the only state
 * shared between calls.
 */
#include "platform/tones.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <numbers>

extern char** environ;

namespace Platform {
namespace {

std::mutex sSinkMutex;
ToneSink sSink;

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
// Low half first, as RIFF wants little-endian numbers: 22050 (0x5622) goes out as 22 56 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFFu);
  Put16(out, value >> 16);
}

// Plays one tone through the desktop's player, fed on its standard input; the program
// name is fixed and no shell is involved.
void PlayOnDesktop(const Tone& tone) {
  const std::vector<uint8_t> wav = ToneWav({tone});
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  // The child must not keep the write end, or its own copy would hold the pipe open and it would
  // never see the end of its input.
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "aplay";
  char quiet[] = "-q";
  char* argv[] = {program, quiet, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's read end closed, a player that exits early makes write fail instead of
  // blocking on a full pipe.
  close(pipeEnds[0]);
  if (spawned == 0) {
    // A player that went away must not end the program.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    while (written < wav.size()) {
      const ssize_t n = write(pipeEnds[1], wav.data() + written, wav.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    std::signal(SIGPIPE, previous);
  }
  // Closing the write end tells the player its input is complete. It has to come before waitpid,
  // otherwise each process would wait for the other.
  close(pipeEnds[1]);
  if (spawned == 0) {
    int status = 0;
    waitpid(child, &status, 0);
  }
}

}  // namespace

ToneSink SetToneSink(ToneSink sink) {
  std::lock_guard<std::mutex> guard(sSinkMutex);
  ToneSink previous = std::move(sSink);
  sSink = std::move(sink);
  return previous;
}

void Beep(int frequency, int milliseconds) {
  const Tone tone{frequency, milliseconds};
  ToneSink sink;
  {
    // Only the copy is made under the lock; the sink runs outside it and may itself call Beep or
    // SetToneSink.
    std::lock_guard<std::mutex> guard(sSinkMutex);
    sink = sSink;
  }
  if (sink) {
    sink(tone);
  } else {
    PlayOnDesktop(tone);
  }
}

std::vector<uint8_t> ToneWav(const std::vector<Tone>& tones, int sampleRate) {
  std::vector<int16_t> samples;
  for (const Tone& tone : tones) {
    // The product is taken in 64 bits before dividing: 200 ms at 22050 Hz gives 4410 samples. A
    // zero or negative duration adds none.
    const int count = tone.milliseconds > 0 ? static_cast<int>(int64_t{sampleRate} * tone.milliseconds / 1000) : 0;
    for (int i = 0; i < count; ++i) {
      const double phase = 2.0 * std::numbers::pi * tone.frequency * i / sampleRate;
      samples.push_back(static_cast<int16_t>(12000.0 * std::sin(phase)));
    }
  }
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  for (char c : {'R', 'I', 'F', 'F'}) out.push_back(static_cast<uint8_t>(c));
  // The RIFF size leaves out its own first 8 bytes of the 44-byte header: 4410 samples are 8820
  // data bytes, so 8856 is stored here.
  Put32(out, 36 + dataBytes);
  for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) out.push_back(static_cast<uint8_t>(c));
  Put32(out, 16);
  Put16(out, 1);                                        // PCM
  Put16(out, 1);                                        // mono
  Put32(out, static_cast<uint32_t>(sampleRate));
  Put32(out, static_cast<uint32_t>(sampleRate) * 2);   // bytes per second
  Put16(out, 2);                                        // block align
  Put16(out, 16);                                       // bits per sample
  for (char c : {'d', 'a', 't', 'a'}) out.push_back(static_cast<uint8_t>(c));
  Put32(out, dataBytes);
  for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
  return out;
}

bool WriteToneWav(const std::string& path, const std::vector<Tone>& tones) {
  const std::vector<uint8_t> wav = ToneWav(tones);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(wav.data(), 1, wav.size(), file) == wav.size();
  // fclose comes first in the expression so that the file is closed even after a short write; it
  // also reports errors that show only when the buffer is flushed.
  return std::fclose(file) == 0 && ok;
}

}  // namespace Platform
