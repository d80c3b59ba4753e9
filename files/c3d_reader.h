#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

// Reads the 3D marker trajectories of a C3D motion file (512-byte blocks: a header
// block, the parameter section, then the point data) into per-marker arrays, for the
// timeline panel's curves. It reads the header counts, POINT:LABELS, POINT:FRAMES and
// X, Y, Z of every point in every frame; analog samples are stepped over.
//
// Byte order follows the parameter section's processor type: Intel (little-endian
// IEEE), DEC (little-endian integers, VAX floats) and MIPS (big-endian IEEE). Point data
// may be floats (negative scale factor) or 16-bit integers (times the scale factor).
//
// Every count and offset of the file is checked against the file's size before it is
// used: a malformed file is refused (the step returns 1 and Error() says why), nothing
// is read past its end and nothing is allocated that the file's bytes do not back.
//
// The caller owns the file handle (opened "rb"); the reader never closes it.
class cC3DReader {
 public:
  static constexpr int kLabelSlots = 256;
  static constexpr int kLabelSlotSize = 256;   // label length is one byte: 255 + NUL

  enum class Processor { Intel = 84, DEC = 85, MIPS = 86 };

  cC3DReader() = default;
  explicit cC3DReader(std::FILE* file) : mFile(file) {}

  void SetFile(std::FILE* file) { mFile = file; }

  // Each returns 0 on success and 1 on a refusal; call them in this order, each only
  // when the one before returned 0.
  int ReadHeader();       // header block and the processor type
  int ReadParameters();   // labels and frame count
  int ReadFrames();       // point data of every frame
  void Close();           // frees the arrays; the file stays open

  const std::string& Error() const { return mError; }

  int PointCount() const { return mPointCount; }
  int AnalogChannels() const { return mAnalogChannels; }
  int FirstFrame() const { return mFirstFrame; }
  int LastFrame() const { return mLastFrame; }
  float ScaleFactor() const { return mScaleFactor; }
  int DataStartBlock() const { return mDataStartBlock; }
  int AnalogSamplesPerFrame() const { return mAnalogSamplesPerFrame; }
  float FrameRate() const { return mFrameRate; }
  Processor ProcessorType() const { return mProcessor; }
  // POINT:FRAMES; after ReadFrames the frames stored: no more than the header's
  // first-to-last range holds, unless the header's 16-bit last frame is full (65535):
  // a longer take's count is then POINT:FRAMES alone (a float there holds it), or, when
  // POINT:FRAMES is a full 16-bit word too (-1), the whole frames of the data section
  // (its last block's zero padding left out). A data section shorter than the count the
  // header and POINT:FRAMES give is refused. LastFrame() stays the header's word.
  int FrameCount() const { return mFrameCount; }

  // Label of point i with the file's trailing spaces; empty past the labels read.
  const char* Label(int i) const;
  int LabelCount() const { return mLabelCount; }

  // Sample j of a point's arrays is the j-th frame stored, frame FirstFrame() + j.
  // Empty spans for points out of range or before ReadFrames.
  std::span<const float> XSingle(int point) const { return Column(mXf, point); }
  std::span<const float> YSingle(int point) const { return Column(mYf, point); }
  std::span<const float> ZSingle(int point) const { return Column(mZf, point); }
  std::span<const double> X(int point) const { return Column(mXd, point); }
  std::span<const double> Y(int point) const { return Column(mYd, point); }
  std::span<const double> Z(int point) const { return Column(mZd, point); }

 private:
  template <typename T>
  std::span<const T> Column(const std::vector<T>& table, int point) const {
    if (point < 0 || point >= mPointCount || table.empty()) return {};
    return std::span<const T>(table).subspan(static_cast<size_t>(point) * mStoredFrames,
                                             static_cast<size_t>(mStoredFrames));
  }

  int Refuse(std::string why);
  bool ReadAt(int64_t offset, void* out, size_t length);
  uint16_t Word(const uint8_t* bytes) const;
  float Float(const uint8_t* bytes) const;
  bool ParseParameters(const std::vector<uint8_t>& section);
  int64_t FramesInDataSection(int64_t start, int64_t stride);

  uint16_t mPointCount = 0;
  uint16_t mAnalogChannels = 0;
  uint16_t mFirstFrame = 0;
  uint16_t mLastFrame = 0;
  float mScaleFactor = 0.0f;
  uint16_t mDataStartBlock = 0;
  uint16_t mAnalogSamplesPerFrame = 0;
  float mFrameRate = 0.0f;
  int32_t mFrameCount = 0;
  bool mFramesWordFull = false;   // POINT:FRAMES is the 16-bit word 0xFFFF
  char mLabels[kLabelSlots][kLabelSlotSize] = {};
  int mLabelCount = 0;

  // Point-major tables: point p's samples are [p * frames, (p + 1) * frames).
  std::vector<float> mXf, mYf, mZf;
  std::vector<double> mXd, mYd, mZd;
  int mStoredFrames = 0;

  std::FILE* mFile = nullptr;
  int64_t mFileSize = -1;
  uint16_t mAnalogValuesPerFrame = 0;   // header word 3 as stored
  int64_t mParameterStart = 0;          // byte offset of the parameter section
  Processor mProcessor = Processor::Intel;
  std::string mError;
};
