#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Plain tones on the desktop's sound, for programs that announce results to an operator
// who is not watching the screen. Beep blocks while its tone sounds, like the system
// beep it stands in for.
namespace Platform {

struct Tone {
  int frequency;      // Hz
  int milliseconds;
};

// Where tones go; empty means the desktop's sound (an installed "aplay", else nothing).
using ToneSink = std::function<void(const Tone&)>;
// Replaces the sink and returns the previous one (tests write the tones to a file).
ToneSink SetToneSink(ToneSink sink);

void Beep(int frequency, int milliseconds);

// The tones one after another as a 16-bit mono WAV image at sampleRate.
std::vector<uint8_t> ToneWav(const std::vector<Tone>& tones, int sampleRate = 22050);
// Writes ToneWav to a file; false when it cannot be written.
bool WriteToneWav(const std::string& path, const std::vector<Tone>& tones);

}  // namespace Platform
