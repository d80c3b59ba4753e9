#pragma once

// Test-side C3D writer from the published format: header block, a parameter section
// of group and parameter records linked by their offsets, then point records (and
// analog values) frame by frame. Used to build valid files of every byte order and
// data kind, and the malformed files derived from them.
#include "files/c3d_reader.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace C3DTesting {

using Point = std::array<float, 3>;

struct C3DContent {
  cC3DReader::Processor processor = cC3DReader::Processor::Intel;
  bool floats = true;                       // false: 16-bit integers times `scale`
  float scale = 0.01f;                      // magnitude; written negative for floats
  float frameRate = 120.0f;
  int firstFrame = 1;
  int lastFrame = -1;                       // -1: first frame + frames - 1
  int framesParameter = -1;                 // POINT:FRAMES; -1: the number of frames
  // Past 65535 frames POINT:FRAMES is written as a float, or as the full 16-bit word -1.
  bool longCountAsFloat = true;
  int dataStartBlock = 0;                   // 0: the block after the parameters
  std::vector<std::string> labels;          // one per point; past 255 they go to LABELS2
  std::vector<std::vector<Point>> frames;   // frames[j][p]
  int analogValuesPerFrame = 0;             // header word 3, written after the points
  int analogSamplesPerFrame = 0;            // header word 10
  // An ANALOG group whose description and labels come before the POINT group.
  bool analogGroupFirst = false;
};

// Labels "M000", "M001", ... and a deterministic trajectory for each point.
C3DContent MakeContent(int points, int frames);
Point Position(int point, int frame);

std::vector<uint8_t> WriteC3D(const C3DContent& content);

// Byte offset of the first record named `name` (its name-length byte) in a file that
// WriteC3D produced, or -1.
int64_t FindRecord(const std::vector<uint8_t>& file, const std::string& name);

// Writes the bytes to an unnamed temporary file, positioned at its start.
std::FILE* TemporaryFile(const std::vector<uint8_t>& bytes);

}  // namespace C3DTesting
