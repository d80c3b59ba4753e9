/*
 * Replays a take into memory and then writes it out as header, parameters and point data.
 * ExportC3D reserves a point for each defined trackable marker, lets the replay fill a store with
 * a fixed stride of kC3DMaxPoints per frame, and opens the output once the replay has finished.
 * That order matters: the header and labels need the final point count, which is known only after
 * the last frame. BuildHead composes its bytes in cBytes, with cParameterWriter framing the
 * records, and WritePoints then appends the store frame by frame, scaled to the chosen unit.
 */
#include "files/export/c3d_export.h"

#include "files/export/export_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <set>

namespace {

constexpr char kCaption[] = "C3D Exporter";
constexpr int kParameterBlocks = 60;
// Blocks are 512 bytes and count from 1: the header is block 1 and the 60 parameter blocks are 2
// to 61, so the data begins at 62. Changing kParameterBlocks means changing this too.
constexpr int kDataStartBlock = 62;
constexpr int kLabelsPerParameter = 255;

// Byte layouts of the format, built field by field, little-endian.
class cBytes {
 public:
  void U8(int v) { mBytes.push_back(static_cast<uint8_t>(v)); }
  void I16(int v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    for (int i = 0; i < 4; ++i) U8(static_cast<int>((bits >> (8 * i)) & 0xFF));
  }
  void Text(const std::string& s) { mBytes.insert(mBytes.end(), s.begin(), s.end()); }
  void Append(const cBytes& other) { mBytes.insert(mBytes.end(), other.mBytes.begin(), other.mBytes.end()); }
  void PatchI16(size_t at, int v) {
    mBytes[at] = static_cast<uint8_t>(v & 0xFF);
    mBytes[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  size_t Size() const { return mBytes.size(); }
  std::vector<uint8_t>& Bytes() { return mBytes; }

 private:
  std::vector<uint8_t> mBytes;
};

// Written as one byte, so kChar goes out as 0xFF; the magnitude is the element's size in bytes.
enum ElementType { kChar = -1, kByte = 1, kInt16 = 2, kFloat = 4 };

// Group and parameter records; each record's offset word points to the record after it.
class cParameterWriter {
 public:
  explicit cParameterWriter(cBytes& out) : mOut(out) {}

  // A group is told from a parameter by its negated id: group 1 is stored as 0xFF, and its
  // parameters carry 1.
  void Group(int id, const std::string& name, const std::string& description) {
    Begin(-id, name);
    End(description);
  }

  void Parameter(int group, const std::string& name, const std::string& description, ElementType type,
                 const std::vector<int>& dimensions, const cBytes& data) {
    Begin(group, name);
    mOut.U8(type);
    mOut.U8(static_cast<int>(dimensions.size()));
    for (int d : dimensions) mOut.U8(d);
    mOut.Append(data);
    End(description);
  }

  void Int16(int group, const std::string& name, const std::string& description, const std::vector<int>& dims,
             const std::vector<int>& values) {
    cBytes data;
    for (int v : values) data.I16(v);
    Parameter(group, name, description, kInt16, dims, data);
  }
  void Float(int group, const std::string& name, const std::string& description, float value) {
    cBytes data;
    data.F32(value);
    Parameter(group, name, description, kFloat, {}, data);
  }
  void Chars(int group, const std::string& name, const std::string& description, const std::vector<int>& dims,
             const std::string& text) {
    cBytes data;
    data.Text(text);
    Parameter(group, name, description, kChar, dims, data);
  }

 private:
  void Begin(int id, const std::string& name) {
    mOut.U8(static_cast<int>(name.size()));
    mOut.U8(id);
    mOut.Text(name);
    mOffsetAt = mOut.Size();
    mOut.I16(0);
  }
  // The offset counts from its own position to the end of the record. For USED in POINT it is 24:
  // 2 for the word itself, 1 type, 1 dimension count, 2 data, 1 description length and 17
  // characters. Begin must have run for the same record, since it sets mOffsetAt.
  void End(const std::string& description) {
    mOut.U8(static_cast<int>(description.size()));
    mOut.Text(description);
    mOut.PatchI16(mOffsetAt, static_cast<int>(mOut.Size() - mOffsetAt));
  }

  cBytes& mOut;
  size_t mOffsetAt = 0;
};

// Even codes take an axis as it is and odd codes negate it, so the default codes 0, 2, 4 keep x,
// y, z; an unknown code gives a fixed value instead of failing.
float AxisValue(const ExportMarker& m, int code) {
  switch (code) {
    case 0: return m.x;
    case 1: return -m.x;
    case 2: return m.y;
    case 3: return -m.y;
    case 4: return m.z;
    case 5: return -m.z;
    default: return -9999.99f;
  }
}

struct Units {
  const char* text;
  float scale;
};

// The texts are padded to four characters because UNITS is declared with dimension 4; the scale
// converts from metres, so 1.5 becomes 1500 in millimetres.
Units UnitsOf(int code) {
  switch (code) {
    case 1: return {"cm  ", 100.0f};
    case 2: return {"mm  ", 1000.0f};
    default: return {"m   ", 1.0f};
  }
}

// Marker label to point index in order of first appearance, and back. A frame's marker
// without a label, or with a label another marker of the frame already holds, takes the
// frame's next unlabelled point (kept as label -1, -2, ..): no marker is dropped, and
// the unlabelled points are as many as the most any one frame needed.
class cLabelMap {
 public:
  // A new label's index is the number of labels so far, so mLabels[i] is the label of point i; a
  // known label leaves both containers alone.
  int IndexOf(int label) {
    auto [it, added] = mIndex.emplace(label, static_cast<int>(mLabels.size()));
    if (added) mLabels.push_back(label);
    return it->second;
  }
  void BeginFrame() {
    mTaken.clear();
    mUnlabelled = 0;
  }
  // In a frame with labels 3, 3 and 0, the first 3 gets its own point, the second goes to -1 and
  // the 0 to -2. Negative keys cannot meet real labels, which are above zero here. BeginFrame must
  // run before each frame, or labels seen earlier would count as duplicates.
  int PointOf(int label) {
    if (label > 0 && mTaken.insert(label).second) return IndexOf(label);
    return IndexOf(-++mUnlabelled);
  }
  const std::vector<int>& Labels() const { return mLabels; }

 private:
  std::map<int, int> mIndex;
  std::vector<int> mLabels;
  std::set<int> mTaken;
  int mUnlabelled = 0;
};

struct C3DTake {
  int frames = 0;
  float rate = 0;
  Units units;
  ExportTimecode timecode;
  std::vector<std::string> labels;
  std::vector<float> store;   // frames x kC3DMaxPoints x 3
};

// Header block and parameter section, up to the first block of the point data.
std::vector<uint8_t> BuildHead(const C3DTake& c) {
  const int n = static_cast<int>(c.labels.size());
  cBytes out;
  // Header block; words numbered from 1 as the format does.
  out.U8(2);
  out.U8(80);
  out.I16(n);
  out.I16(0);
  out.I16(1);
  // An empty take still gets last frame 1, so the range does not end before first frame 1.
  out.I16(std::max(c.frames, 1));
  out.I16(10);
  out.F32(-1.0f);
  out.I16(kDataStartBlock);
  out.I16(0);
  out.F32(c.rate);
  out.Bytes().resize(512, 0);

  out.U8(0);
  out.U8(0);
  out.U8(kParameterBlocks);
  out.U8(84);
  cParameterWriter p(out);
  p.Group(1, "POINT", "Points");
  p.Int16(1, "USED", "Number Of Markers", {}, {n});
  p.Float(1, "SCALE", "Scale", -1.0f);
  p.Float(1, "RATE", "Framerate", c.rate);
  p.Int16(1, "DATA_START", "Start Frame", {}, {kDataStartBlock});
  p.Int16(1, "FRAMES", "Number of Frames", {}, {c.frames});
  // The format's dimensions are bytes: labels past 255 go on in LABELS2, DESCRIPTIONS2.
  for (const char* kind : {"LABELS", "DESCRIPTIONS"}) {
    // With 300 labels this writes 255 in LABELS and 45 in LABELS2; the part == 1 test writes the
    // first parameter even when there are no labels.
    for (int first = 0, part = 1; first < n || part == 1; first += kLabelsPerParameter, ++part) {
      const int count = std::min(n - first, kLabelsPerParameter);
      std::string text;
      for (int i = first; i < first + count; ++i) text += c.labels[i];
      const std::string name = std::string(kind) + (part > 1 ? std::to_string(part) : "");
      p.Chars(1, name, std::strcmp(kind, "LABELS") == 0 ? "Marker labels" : "Marker Desc",
              {kC3DLabelLength, count}, text);
    }
  }
  p.Chars(1, "UNITS", "Units", {4}, c.units.text);

  char version[32];
  std::snprintf(version, sizeof(version), "%f", 2.53);
  p.Group(2, "MANUFACTURER", "Manufacturer");
  for (auto [name, text] : {std::pair<const char*, std::string>{"COMPANY", "Quorvane"},
                            {"SOFTWARE", "Lumetra"}, {"VERSION_LABEL", version}}) {
    p.Chars(2, name, "", {static_cast<int>(text.size())}, text);
  }

  const ExportTimecode& tc = c.timecode;
  p.Group(3, "TIMECODE", "Timecode");
  cBytes drop;
  drop.U8(tc.present && (tc.subframe & 0x8000) ? 1 : 0);
  p.Parameter(3, "DROP_FRAMES", "", kByte, {}, drop);
  p.Int16(3, "USED", "", {}, {tc.present ? 1 : 0});
  p.Int16(3, "FIELD_NUMBERS", "", {2, 1}, {0, 0});
  p.Chars(3, "STANDARD", "", {4}, "NTSC");
  // The division is truncated: 120 frames per second give 4, 100 give 3.
  p.Int16(3, "SUBFRAMESPERFRAME", "", {1, 1}, {static_cast<int>(c.rate / 30.0f)});
  p.Int16(3, "OFFSETS", "", {1, 1}, {tc.present ? tc.subframe & 0x7FFF : 0});
  p.Int16(3, "TIMECODES", "", {4, 1},
          tc.present ? std::vector<int>{tc.hours, tc.minutes, tc.seconds, tc.frames} : std::vector<int>{0, 0, 0, 0});

  const size_t dataStart = static_cast<size_t>(kDataStartBlock - 1) * 512;
  // The limit is 61 x 512 = 31232 bytes. At 500 points the two label texts alone take 2 x 500 x 30
  // = 30000, so with the 512-byte header just 720 remain for everything else; longer texts or new
  // parameters can reach this throw.
  if (out.Size() > dataStart) throw "C3D parameters do not fit their blocks";
  out.Bytes().resize(dataStart, 0);

  return std::move(out.Bytes());
}

void WritePoints(const C3DTake& c, cExportFile& file) {
  const int n = static_cast<int>(c.labels.size());
  for (int f = 0; f < c.frames; ++f) {
    const float* frame = c.store.data() + static_cast<size_t>(f) * kC3DMaxPoints * 3;
    cBytes out;
    for (int i = 0; i < n; ++i) {
      const float x = frame[i * 3] * c.units.scale;
      const float y = frame[i * 3 + 1] * c.units.scale;
      const float z = frame[i * 3 + 2] * c.units.scale;
      out.F32(x);
      out.F32(y);
      out.F32(z);
      out.F32(x == 0 && y == 0 && z == 0 ? -1.0f : 0.0f);
    }
    file.Append(out.Bytes().data(), out.Size());
  }
}

}  // namespace

std::string C3DLabelText(int label, const std::vector<ExportTrackable>& trackables) {
  const std::string number = std::to_string(label);
  std::string text;
  if (label < 0) {
    text = "Unlabelled_" + std::to_string(-label);
  } else if (number.size() > 5) {
    text = "err";
  } else if (label >= 1000) {
    text = number;
  } else {
    // Labels t x 10 + m + 1 name marker m of trackable t: the tenth marker's label 10
    // still belongs to trackable 0.
    const int index = (label - 1) / 10;
    // Label 23 gives index 2, the third trackable. At most 24 name characters, the underscore and
    // three digits make 28, within the 30 of a label.
    const std::string name = index >= 0 && index < static_cast<int>(trackables.size())
                                 ? trackables[index].name.substr(0, 24)
                                 : "Unknown";
    text = name + "_" + number;
  }
  text.resize(kC3DLabelLength, ' ');
  return text;
}

bool ExportC3D(cExportTake& take, const char* fileName, const ExportProgress& progress) {
  if (!fileName) return false;
  cExportReplay replay(take);
  if (!take.HasFirstTrack()) return false;
  if (replay.FrameCount() > kC3DMaxFrames) {
    char text[160];
    std::snprintf(text, sizeof(text), "The take has %d frames; a C3D file holds at most %d.", replay.FrameCount(),
                  kC3DMaxFrames);
    take.Message(kCaption, text);
    return false;
  }

  C3DTake c;
  c.frames = replay.FrameCount();
  const ExportSettings settings = take.Settings();
  c.units = UnitsOf(settings.c3dUnits);
  // Comes after the frame limit check, so a refused take leaves the cameras running.
  replay.StopCamerasAndSettle();
  c.rate = take.FrameRate();
  try {
    // Each frame takes 500 x 3 floats, 6000 bytes, however few markers it has: 32767 frames need
    // about 197 MB, hence the separate handling of a failed allocation.
    c.store.assign(static_cast<size_t>(c.frames) * kC3DMaxPoints * 3, 0.0f);
  } catch (const std::bad_alloc&) {
    take.Message(kCaption, "Unable to allocate memory for C3D data.  Try a shorter capture duration.");
    return false;
  }

  cLabelMap map;
  const std::vector<ExportTrackable> definitions = take.Trackables();
  for (size_t t = 0; t < definitions.size(); ++t) {
    // Registered before the replay so that defined markers get the first points in definition
    // order, even if never seen. Marker 0 of trackable 1 has label 11.
    for (size_t m = 0; m < definitions[t].modelMarkers.size(); ++m) map.IndexOf(static_cast<int>(t * 10 + m + 1));
  }

  bool finished = false;
  try {
    finished = replay.Run(
        true,
        [&](int n, double) {
          map.BeginFrame();
          for (const ExportMarker& marker : take.Markers()) {
            const int index = map.PointOf(marker.label);
            if (index >= kC3DMaxPoints) {
              take.Message(kCaption, "C3D export error. Marker count exceeds allowable limit.");
              throw "Marker count exceeds allowable limit.";
            }
            if (n < 0 || n >= c.frames) {
              take.Message(kCaption, "C3D export warning. Time index out of range.");
              break;
            }
            float* point = c.store.data() + (static_cast<size_t>(n) * kC3DMaxPoints + index) * 3;
            point[0] = AxisValue(marker, settings.c3dAxisX);
            point[1] = AxisValue(marker, settings.c3dAxisY);
            point[2] = AxisValue(marker, settings.c3dAxisZ);
          }
          if (n == 0) c.timecode = take.Timecode();
        },
        progress);
  } catch (const char* text) {
    // This one error goes on to the caller; it is recognised by its text, so the string must match
    // the one thrown above.
    if (std::strcmp(text, "Marker count exceeds allowable limit.") == 0) throw;
    take.Message(kCaption, "C3D exception occurred.");
    return false;
  } catch (const std::exception&) {
    take.Message(kCaption, "C3D exception occurred.");
    return false;
  }
  if (!finished) return false;

  cExportFile file;
  if (!file.Open(fileName)) {
    take.Message(kCaption, "Error opening file.");
    take.Message(kCaption, "C3D exception occurred.");
    return false;
  }
  if (map.Labels().empty()) {
    take.Message(kCaption, "No markers to export");
    take.Message(kCaption, "C3D exception occurred.");
    return false;
  }
  // Follows point order, so labels[i] names the point at position i of each frame.
  for (int label : map.Labels()) c.labels.push_back(C3DLabelText(label, definitions));
  try {
    const std::vector<uint8_t> head = BuildHead(c);
    file.Append(head.data(), head.size());
    WritePoints(c, file);
  } catch (...) {
    take.Message(kCaption, "C3D exception occurred.");
    return false;
  }
  if (!file.Commit()) {
    take.Message(kCaption, "C3D exception occurred.");
    return false;
  }
  return true;
}
