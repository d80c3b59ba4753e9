#include "files/c3d_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int64_t kBlockSize = 512;
constexpr uint8_t kParameterKey = 0x50;
constexpr uint16_t kFullWord = 0xFFFF;
constexpr float kMaxFrameCount = 2147483520.0f;   // the largest float below 2^31
constexpr int64_t kMaxStoredFrames = INT32_MAX;     // the arrays count frames in an int

// Parameter types of the format: -1 characters, 1 bytes, 2 16-bit integers, 4 floats.
constexpr int kTypeChar = -1;
constexpr int kTypeInt16 = 2;
constexpr int kTypeFloat = 4;

bool SameName(const uint8_t* name, size_t length, const char* wanted) {
  if (length != std::strlen(wanted)) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = static_cast<char>(name[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != wanted[i]) return false;
  }
  return true;
}

float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

const char* cC3DReader::Label(int i) const {
  if (i < 0 || i >= kLabelSlots) return "";
  return mLabels[i];
}

int cC3DReader::Refuse(std::string why) {
  mError = std::move(why);
  return 1;
}

bool cC3DReader::ReadAt(int64_t offset, void* out, size_t length) {
  if (offset < 0 || mFileSize < 0 || offset > mFileSize ||
      static_cast<int64_t>(length) > mFileSize - offset) {
    return false;
  }
  if (std::fseek(mFile, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, length, mFile) == length;
}

uint16_t cC3DReader::Word(const uint8_t* b) const {
  if (mProcessor == Processor::MIPS) return static_cast<uint16_t>(b[0] << 8 | b[1]);
  return static_cast<uint16_t>(b[1] << 8 | b[0]);
}

float cC3DReader::Float(const uint8_t* b) const {
  switch (mProcessor) {
    case Processor::MIPS:
      return FloatFromBits(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
    case Processor::DEC: {
      // VAX F: the two 16-bit halves are swapped against IEEE and the exponent is
      // biased by two more, so the IEEE reading is four times the value.
      uint32_t bits = uint32_t{b[1]} << 24 | uint32_t{b[0]} << 16 | uint32_t{b[3]} << 8 | b[2];
      return FloatFromBits(bits) / 4.0f;
    }
    case Processor::Intel:
      break;
  }
  return FloatFromBits(uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
}

int cC3DReader::ReadHeader() {
  mError.clear();
  if (!mFile) return Refuse("no file is open");
  if (std::fseek(mFile, 0, SEEK_END) != 0) return Refuse("the file cannot be searched");
  long size = std::ftell(mFile);
  if (size < 0) return Refuse("the file cannot be searched");
  mFileSize = size;

  uint8_t header[kBlockSize];
  if (!ReadAt(0, header, sizeof header)) {
    return Refuse("the file is shorter than a C3D header (" + std::to_string(mFileSize) +
                  " of 512 bytes)");
  }
  if (header[1] != kParameterKey) return Refuse("not a C3D file: the header key is not 0x50");
  if (header[0] < 2) {
    return Refuse("the parameter section pointer (block " + std::to_string(header[0]) +
                  ") points into the header");
  }
  mParameterStart = (int64_t{header[0]} - 1) * kBlockSize;
  uint8_t sectionHeader[4];
  if (!ReadAt(mParameterStart, sectionHeader, sizeof sectionHeader)) {
    return Refuse("the parameter section (block " + std::to_string(header[0]) +
                  ") lies past the end of the file");
  }
  switch (sectionHeader[3]) {
    case static_cast<uint8_t>(Processor::Intel): mProcessor = Processor::Intel; break;
    case static_cast<uint8_t>(Processor::DEC): mProcessor = Processor::DEC; break;
    case static_cast<uint8_t>(Processor::MIPS): mProcessor = Processor::MIPS; break;
    default:
      return Refuse("unknown processor type " + std::to_string(sectionHeader[3]) +
                    " in the parameter section");
  }

  // Header words are numbered from 1 at byte 0.
  auto word = [&](int n) { return Word(header + 2 * (n - 1)); };
  mPointCount = word(2);
  mAnalogValuesPerFrame = word(3);
  mAnalogChannels = word(3);
  mFirstFrame = word(4);
  mLastFrame = word(5);
  mScaleFactor = Float(header + 2 * 6);
  mDataStartBlock = word(9);
  mAnalogSamplesPerFrame = word(10);
  if (mAnalogSamplesPerFrame != 0) mAnalogChannels = word(3) / mAnalogSamplesPerFrame;
  mFrameRate = Float(header + 2 * 10);
  // One before the first is a take of no frames.
  if (int{mLastFrame} < int{mFirstFrame} - 1) {
    return Refuse("the last frame (" + std::to_string(mLastFrame) + ") precedes the first (" +
                  std::to_string(mFirstFrame) + ")");
  }
  return 0;
}

int cC3DReader::ReadParameters() {
  mError.clear();
  if (mFileSize < 0) return Refuse("the header has not been read");
  uint8_t sectionHeader[4];
  if (!ReadAt(mParameterStart, sectionHeader, sizeof sectionHeader)) {
    return Refuse("the parameter section lies past the end of the file");
  }
  int64_t length = int64_t{sectionHeader[2]} * kBlockSize;
  if (length == 0) return Refuse("the parameter section has no blocks");
  if (length > mFileSize - mParameterStart) {
    return Refuse("the parameter section (" + std::to_string(sectionHeader[2]) +
                  " blocks) runs past the end of the file");
  }
  std::vector<uint8_t> section(static_cast<size_t>(length));
  if (!ReadAt(mParameterStart, section.data(), section.size())) {
    return Refuse("the parameter section cannot be read");
  }
  return ParseParameters(section) ? 0 : 1;
}

// Walks the section's records by their offsets; every field is checked against the
// section's end before it is read.
bool cC3DReader::ParseParameters(const std::vector<uint8_t>& s) {
  struct Parameter {
    int group = 0;
    int type = 0;
    std::vector<int> dimensions;
    size_t data = 0;    // offset of the values in the section
    size_t bytes = 0;   // their length
  };
  const size_t end = s.size();
  int pointGroup = 0;
  Parameter labels, frames;
  std::vector<std::pair<int, Parameter>> found;   // 0 labels, 1 frames, of any group

  size_t pos = 4;
  while (pos + 2 <= end) {
    int nameLength = std::abs(static_cast<int8_t>(s[pos]));
    int id = static_cast<int8_t>(s[pos + 1]);
    if (nameLength == 0) break;   // end of the records
    size_t name = pos + 2;
    size_t offsetField = name + nameLength;
    if (offsetField + 2 > end) {
      mError = "a parameter record at byte " + std::to_string(pos) + " runs past the section";
      return false;
    }
    int next = static_cast<int16_t>(Word(&s[offsetField]));
    size_t body = offsetField + 2;
    if (id < 0) {
      if (SameName(&s[name], nameLength, "POINT")) pointGroup = -id;
    } else if (id > 0) {
      bool isLabels = SameName(&s[name], nameLength, "LABELS");
      bool isFrames = SameName(&s[name], nameLength, "FRAMES");
      if (isLabels || isFrames) {
        if (body + 2 > end) {
          mError = "the parameter record at byte " + std::to_string(pos) + " runs past the section";
          return false;
        }
        Parameter p;
        p.group = id;
        p.type = static_cast<int8_t>(s[body]);
        int dimensionCount = s[body + 1];
        size_t dims = body + 2;
        if (dims + dimensionCount > end) {
          mError = "the dimensions of the parameter at byte " + std::to_string(pos) +
                   " run past the section";
          return false;
        }
        size_t count = 1;
        for (int d = 0; d < dimensionCount; ++d) {
          p.dimensions.push_back(s[dims + d]);
          count *= s[dims + d];   // at most 255^7, no overflow in 64 bits
        }
        p.data = dims + dimensionCount;
        p.bytes = count * static_cast<size_t>(std::abs(p.type));
        if (p.bytes > end - p.data) {
          mError = "the values of parameter " + std::string(isLabels ? "LABELS" : "FRAMES") +
                   " (" + std::to_string(p.bytes) + " bytes) run past the parameter section";
          return false;
        }
        found.push_back({isLabels ? 0 : 1, std::move(p)});
      }
    }
    if (next == 0) break;   // the last record
    if (next < 0 || static_cast<size_t>(next) > end - offsetField) {
      mError = "the parameter record at byte " + std::to_string(pos) + " points to " +
               std::to_string(next) + " bytes on, outside the parameter section";
      return false;
    }
    pos = offsetField + static_cast<size_t>(next);
  }

  if (pointGroup == 0) {
    mError = "the parameter section has no POINT group";
    return false;
  }
  bool haveLabels = false, haveFrames = false;
  for (auto& [which, p] : found) {
    if (p.group != pointGroup) continue;
    if (which == 0 && !haveLabels) labels = p, haveLabels = true;
    if (which == 1 && !haveFrames) frames = p, haveFrames = true;
  }
  if (!haveLabels) {
    mError = "the parameter section has no POINT:LABELS";
    return false;
  }
  if (!haveFrames) {
    mError = "the parameter section has no POINT:FRAMES";
    return false;
  }

  if (labels.type != kTypeChar) {
    mError = "POINT:LABELS is not text";
    return false;
  }
  if (labels.dimensions.size() > 2) {
    mError = "POINT:LABELS has " + std::to_string(labels.dimensions.size()) + " dimensions";
    return false;
  }
  // No dimensions is one character, one dimension one label.
  int labelLength = labels.dimensions.empty() ? 1 : labels.dimensions[0];
  int labelCount = labels.dimensions.size() < 2 ? 1 : labels.dimensions[1];
  std::memset(mLabels, 0, sizeof mLabels);
  // Both dimensions are single bytes: at most 255 labels of 255 characters.
  for (int i = 0; i < labelCount; ++i) {
    std::memcpy(mLabels[i], &s[labels.data + static_cast<size_t>(i) * labelLength], labelLength);
  }
  mLabelCount = labelCount;

  if (frames.bytes == 0) {
    mError = "POINT:FRAMES holds no value";
    return false;
  }
  mFramesWordFull = false;
  if (frames.type == kTypeInt16) {
    mFrameCount = Word(&s[frames.data]);
    // Writers of takes past 65535 frames leave -1 here: the data section's size tells.
    mFramesWordFull = mFrameCount == kFullWord;
  } else if (frames.type == kTypeFloat) {
    float value = Float(&s[frames.data]);
    // Takes past the 16-bit fields keep their count here; the data section's size
    // bounds what is read of it.
    if (!(value >= 0.0f && value <= kMaxFrameCount)) {
      mError = "POINT:FRAMES is out of range";
      return false;
    }
    mFrameCount = static_cast<int32_t>(std::lround(value));
  } else {
    mError = "POINT:FRAMES is neither an integer nor a float";
    return false;
  }
  return true;
}

int cC3DReader::ReadFrames() {
  mError.clear();
  if (mFileSize < 0) return Refuse("the header has not been read");
  Close();
  if (mDataStartBlock == 0) return Refuse("the data start block is 0 (blocks count from 1)");
  const bool floats = mScaleFactor < 0.0f;
  const int64_t valueBytes = floats ? 4 : 2;
  const int64_t pointBytes = 4 * valueBytes;   // X, Y, Z and the residual and camera word
  const int64_t stride = int64_t{mPointCount} * pointBytes + int64_t{mAnalogValuesPerFrame} * valueBytes;
  const int64_t start = (int64_t{mDataStartBlock} - 1) * kBlockSize;

  // Frames first to last are stored one after another; the arrays hold the first
  // POINT:FRAMES of them.
  const int64_t headerFrames = mLastFrame >= mFirstFrame ? int64_t{mLastFrame} - mFirstFrame + 1 : 0;
  int64_t stored = headerFrames;
  // A full 16-bit last frame says only that the take is at least that long.
  const bool longTake = mLastFrame == kFullWord;
  if (longTake && mFramesWordFull) {
    // Both 16-bit counts full: the data section holds what neither field can. Fewer
    // frames than the header lists are refused below.
    if (stride > 0 && start <= mFileSize) {
      const int64_t inData = FramesInDataSection(start, stride);
      if (inData < 0) return Refuse("the frames of the data section cannot be read");
      stored = std::max(headerFrames, inData);
    }
    if (stored > kMaxStoredFrames) {
      return Refuse("the data section holds " + std::to_string(stored) + " frames, more than " +
                    std::to_string(kMaxStoredFrames) + " can be read");
    }
  } else {
    if (longTake) stored = std::max<int64_t>(stored, mFrameCount);
    stored = std::min<int64_t>(stored, mFrameCount);
  }
  if (start > mFileSize || stored * stride > mFileSize - start) {
    return Refuse("the data section (" + std::to_string(stored) + " frames of " +
                  std::to_string(stride) + " bytes from block " + std::to_string(mDataStartBlock) +
                  ") runs past the end of the file (" + std::to_string(mFileSize) + " bytes)");
  }
  mFrameCount = static_cast<int32_t>(stored);

  const size_t samples = static_cast<size_t>(mPointCount) * static_cast<size_t>(stored);
  mXf.assign(samples, 0.0f), mYf.assign(samples, 0.0f), mZf.assign(samples, 0.0f);
  mXd.assign(samples, 0.0), mYd.assign(samples, 0.0), mZd.assign(samples, 0.0);
  mStoredFrames = static_cast<int>(stored);

  // One frame's bytes; the file holds them all when any frame is stored.
  std::vector<uint8_t> frame(stored > 0 ? static_cast<size_t>(stride) : 0);
  // Frames of no points hold nothing to read.
  for (int64_t j = 0; mPointCount > 0 && j < stored; ++j) {
    if (stride > 0 && !ReadAt(start + j * stride, frame.data(), frame.size())) {
      Close();
      return Refuse("frame " + std::to_string(mFirstFrame + j) + " cannot be read");
    }
    for (size_t p = 0; p < mPointCount; ++p) {
      const uint8_t* record = frame.data() + p * pointBytes;
      float xyz[3];
      for (int a = 0; a < 3; ++a) {
        const uint8_t* value = record + a * valueBytes;
        xyz[a] = floats ? Float(value) : static_cast<int16_t>(Word(value)) * mScaleFactor;
      }
      size_t at = p * static_cast<size_t>(stored) + static_cast<size_t>(j);
      mXf[at] = xyz[0], mYf[at] = xyz[1], mZf[at] = xyz[2];
      mXd[at] = xyz[0], mYd[at] = xyz[1], mZd[at] = xyz[2];
    }
  }
  return 0;
}

// Whole frames from start to the end of the file, less the zero bytes that pad the last
// block: a frame of nothing but zeros within the last 512 bytes is padding (a real frame
// there holds a residual or a coordinate that is not 0). -1 when the file cannot be read.
int64_t cC3DReader::FramesInDataSection(int64_t start, int64_t stride) {
  int64_t frames = (mFileSize - start) / stride;
  std::vector<uint8_t> frame;
  while (frames > 0) {
    const int64_t at = start + (frames - 1) * stride;
    // Padding follows an end that is not on a block boundary.
    if (at <= mFileSize - kBlockSize) break;
    frame.resize(static_cast<size_t>(stride));
    if (!ReadAt(at, frame.data(), frame.size())) return -1;
    if (std::any_of(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; })) break;
    --frames;
  }
  return frames;
}

void cC3DReader::Close() {
  for (auto* table : {&mXf, &mYf, &mZf}) std::vector<float>().swap(*table);
  for (auto* table : {&mXd, &mYd, &mZd}) std::vector<double>().swap(*table);
  mStoredFrames = 0;
}
