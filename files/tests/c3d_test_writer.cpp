/*
 * Builds the bytes of a C3D file in memory, in the byte order and float format of the chosen
 * processor. WriteC3D has a Records object produce the parameter section first, because the number
 * of blocks it fills decides where the point data start. It then puts the header, that section and
 * the frames into one Bytes buffer. FindRecord locates a record in the result so that a test can
 * alter it, and TemporaryFile offers the bytes as a stdio stream.
 */
#include "files/tests/c3d_test_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace C3DTesting {
namespace {

using Processor = cC3DReader::Processor;

class Bytes {
 public:
  explicit Bytes(Processor processor) : mProcessor(processor) {}

  // Keeps the low eight bits, so a negative group id or type is stored in two's complement: -1
  // becomes 0xFF.
  void Byte(int value) { mData.push_back(static_cast<uint8_t>(value)); }
  void Text(const std::string& text) { mData.insert(mData.end(), text.begin(), text.end()); }
  // Keeps the low 16 bits. The value 0x0102 goes out as 01 02 for MIPS and as 02 01 for Intel and
  // DEC.
  void Word(int value) {
    uint16_t w = static_cast<uint16_t>(value);
    if (mProcessor == Processor::MIPS) {
      Byte(w >> 8), Byte(w & 0xff);
    } else {
      Byte(w & 0xff), Byte(w >> 8);
    }
  }
  void Float(float value) {
    if (mProcessor == Processor::DEC) {
      // VAX F: IEEE bits of four times the value, 16-bit halves swapped.
      uint32_t bits = Bits(value * 4.0f);
      // The high half goes first, each half low byte first: 1.0 becomes 4.0, bits 0x40800000, and
      // is written as 80 40 00 00.
      Word(static_cast<int>(bits >> 16));
      Word(static_cast<int>(bits & 0xffff));
      return;
    }
    uint32_t bits = Bits(value);
    if (mProcessor == Processor::MIPS) {
      for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<int>(bits >> shift & 0xff));
    } else {
      for (int shift = 0; shift <= 24; shift += 8) Byte(static_cast<int>(bits >> shift & 0xff));
    }
  }
  // Rounds the size up to a multiple of 512 with zeros: 513 becomes 1024, while 0 and 512 stay as
  // they are.
  void PadToBlock() { mData.resize((mData.size() + 511) / 512 * 512, 0); }
  size_t Size() const { return mData.size(); }
  std::vector<uint8_t>& Data() { return mData; }

 private:
  static uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }

  Processor mProcessor;
  std::vector<uint8_t> mData;
};

// Records of the parameter section; each record's offset field is patched once the
// next record's start is known.
class Records {
 public:
  explicit Records(Processor processor) : mProcessor(processor), mBytes(processor) {}

  // Takes a positive id. The negated id in the record is what marks it as a group and not a
  // parameter of that group.
  void Group(int id, const std::string& name, const std::string& description) {
    Begin(-id, name);
    mBytes.Byte(static_cast<int>(description.size()));
    mBytes.Text(description);
  }
  void Int(int group, const std::string& name, int value) {
    Begin(group, name);
    // Type 2 is a 16-bit integer, and zero dimensions make it a single value. The last byte
    // written is the length of an empty description.
    mBytes.Byte(2), mBytes.Byte(0);
    mBytes.Word(value);
    mBytes.Byte(0);
  }
  void Real(int group, const std::string& name, float value) {
    Begin(group, name);
    mBytes.Byte(4), mBytes.Byte(0);
    mBytes.Float(value);
    mBytes.Byte(0);
  }
  // A character array of two dimensions, label length and then label count, each held in one byte.
  // Labels are cut or filled with spaces to the common length, since a reader splits the text by
  // that length alone.
  void Labels(int group, const std::string& name, const std::vector<std::string>& labels,
              int length) {
    Begin(group, name);
    mBytes.Byte(-1), mBytes.Byte(2), mBytes.Byte(length), mBytes.Byte(static_cast<int>(labels.size()));
    for (const std::string& label : labels) {
      std::string padded = label.substr(0, static_cast<size_t>(length));
      padded.resize(static_cast<size_t>(length), ' ');
      mBytes.Text(padded);
    }
    mBytes.Byte(0);
  }
  // The section: its 4-byte header, the records, padded to whole blocks.
  std::vector<uint8_t> Section(Processor processor) {
    Link(mBytes.Size());   // the last record points just past itself
    Bytes section(processor);
    section.Byte(1), section.Byte(0x50);
    // Counts the 4 header bytes and the closing zero too: 507 bytes of records fit one block, 508
    // need two.
    size_t blocks = (4 + mBytes.Size() + 1 + 511) / 512;
    section.Byte(static_cast<int>(blocks)), section.Byte(static_cast<int>(processor));
    section.Data().insert(section.Data().end(), mBytes.Data().begin(), mBytes.Data().end());
    section.Byte(0);   // name length 0: no more records
    section.PadToBlock();
    return section.Data();
  }

 private:
  // Starts a record and leaves its offset as zero until the following Begin, or Section for the
  // last record, calls Link.
  void Begin(int group, const std::string& name) {
    Link(mBytes.Size());
    mBytes.Byte(static_cast<int>(name.size()));
    mBytes.Byte(group);
    mBytes.Text(name);
    // An index and not a pointer, because the buffer may move as it grows.
    mOffsetField = static_cast<int64_t>(mBytes.Size());
    mBytes.Word(0);
  }
  // The offset counts from the offset field itself, so an Int record gets 7: two bytes of offset,
  // two of type and dimensions, two of value and one of description length. Before the first
  // record nothing is pending and the call does nothing.
  void Link(size_t next) {
    if (mOffsetField < 0) return;
    Bytes offset(mProcessor);
    offset.Word(static_cast<int>(next - static_cast<size_t>(mOffsetField)));
    std::copy(offset.Data().begin(), offset.Data().end(), mBytes.Data().begin() + mOffsetField);
    mOffsetField = -1;
  }

  Processor mProcessor;
  Bytes mBytes;
  int64_t mOffsetField = -1;
};

}  // namespace

// Point 2 in frame 4 is at about (2.2, -1.5, 1.0). Y depends on the point alone and Z on the frame
// alone.
Point Position(int point, int frame) {
  return {0.1f * point + 0.5f * frame, -2.0f + 0.25f * point, 1.5f - 0.125f * frame};
}

C3DContent MakeContent(int points, int frames) {
  C3DContent c;
  for (int p = 0; p < points; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "M%03d", p);
    c.labels.push_back(name);
  }
  for (int j = 0; j < frames; ++j) {
    std::vector<Point> frame;
    for (int p = 0; p < points; ++p) frame.push_back(Position(p, j));
    c.frames.push_back(frame);
  }
  return c;
}

std::vector<uint8_t> WriteC3D(const C3DContent& c) {
  const int points = static_cast<int>(c.labels.size());
  const int frames = static_cast<int>(c.frames.size());
  const int lastFrame = c.lastFrame >= 0 ? c.lastFrame : c.firstFrame + frames - 1;
  const float scale = c.floats ? -std::fabs(c.scale) : std::fabs(c.scale);
  // Starts at 1 so that the label dimension is not zero when there are no labels or they are
  // empty.
  int labelLength = 1;
  for (const std::string& label : c.labels) labelLength = std::max(labelLength, static_cast<int>(label.size()));

  Records records(c.processor);
  // This group has a LABELS parameter too, so a search by name alone, FindRecord included, meets
  // it before the one in POINT.
  if (c.analogGroupFirst) {
    records.Group(2, "ANALOG", "Analog samples stored between the POINT records");
    records.Labels(2, "LABELS", {"FORCE_X", "FORCE_Y"}, 8);
  }
  records.Group(1, "POINT", "3-D point parameters");
  records.Int(1, "USED", points);
  records.Real(1, "SCALE", scale);
  records.Real(1, "RATE", c.frameRate);
  // Past what a 16-bit word holds the count goes as a float, or as -1, as writers of
  // long takes do.
  const int framesParameter = c.framesParameter >= 0 ? c.framesParameter : frames;
  if (framesParameter > 65535 && c.longCountAsFloat) {
    records.Real(1, "FRAMES", static_cast<float>(framesParameter));
  } else if (framesParameter > 65535) {
    records.Int(1, "FRAMES", -1);
  } else {
    records.Int(1, "FRAMES", framesParameter);
  }
  std::vector<std::string> first(c.labels.begin(), c.labels.begin() + std::min(points, 255));
  records.Labels(1, "LABELS", first, labelLength);
  if (points > 255) {
    records.Labels(1, "LABELS2", std::vector<std::string>(c.labels.begin() + 255, c.labels.end()),
                   labelLength);
  }
  const std::vector<uint8_t> section = records.Section(c.processor);
  const int parameterBlocks = static_cast<int>(section.size() / 512);
  // Blocks count from 1: the header is block 1 and the parameters begin at block 2, so one
  // parameter block puts the data at block 3.
  const int dataStartBlock = c.dataStartBlock > 0 ? c.dataStartBlock : 2 + parameterBlocks;

  Bytes file(c.processor);
  file.Byte(2), file.Byte(0x50);
  file.Word(points);
  file.Word(c.analogValuesPerFrame);
  file.Word(c.firstFrame);
  file.Word(lastFrame);
  file.Word(10);   // maximum interpolation gap
  file.Float(scale);
  file.Word(dataStartBlock);
  file.Word(c.analogSamplesPerFrame);
  file.Float(c.frameRate);
  file.PadToBlock();
  file.Data().insert(file.Data().end(), section.begin(), section.end());
  // Fills the gap up to the data block with zeros. A given start block that lies inside the
  // section cuts the section short.
  file.Data().resize(static_cast<size_t>(dataStartBlock - 1) * 512, 0);

  for (const std::vector<Point>& frame : c.frames) {
    for (const Point& point : frame) {
      for (float v : point) {
        if (c.floats) {
          file.Float(v);
        } else {
          // With a scale of 0.01 a coordinate of 1.5 is stored as 150.
          file.Word(static_cast<int>(std::lround(v / scale)));
        }
      }
      if (c.floats) file.Float(0.0f); else file.Word(0);   // residual and camera word
    }
    // Analog values that would read as wild coordinates if taken for points.
    for (int a = 0; a < c.analogValuesPerFrame; ++a) {
      if (c.floats) file.Float(-9999.0f); else file.Word(-30000);
    }
  }
  file.PadToBlock();
  return file.Data();
}

int64_t FindRecord(const std::vector<uint8_t>& file, const std::string& name) {
  for (size_t i = 512 + 4; i + 2 + name.size() <= file.size(); ++i) {
    // Comparing the length byte as well keeps LABELS from matching LABELS2. The name starts two
    // bytes on, after the length and the group id.
    if (file[i] == name.size() && std::memcmp(&file[i + 2], name.data(), name.size()) == 0) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

// The caller closes the stream, which also removes the file. Null means that none could be
// created.
std::FILE* TemporaryFile(const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::tmpfile();
  if (!file) return nullptr;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

}  // namespace C3DTesting
