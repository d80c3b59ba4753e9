/*
 * Exports made-up takes with ExportC3D and compares the files with expected values. ParseC3D
 * decodes a file into a C3DFile without using the project's code, so an error shared by exporter
 * and project reader would still show; one test also runs cC3DReader over the same file. A test
 * fills a FakeTake, exports it into the fixture's folder, then parses the result. Failure tests
 * look instead at the messages, the files left behind, and the take's stops and starts counters,
 * which must balance.
 */
#include "files/export/c3d_export.h"

#include "files/c3d_reader.h"
#include "files/tests/export/export_test_support.h"

#include <array>
#include <cstring>
#include <map>

namespace {

// A reader written here from the published C3D format alone (Intel byte order): the
// header words, the parameter records followed by their offsets, and the point records.
struct C3DParameter {
  // The magnitude is the size of one element in bytes, and -1 marks text.
  int type = 0;
  // The first dimension varies fastest: {30, 4} is four texts of 30 characters. A single value has
  // no dimensions.
  std::vector<int> dims;
  std::vector<uint8_t> data;
  std::string description;

  // i counts 16-bit elements, not bytes; the cast restores the sign.
  int Int(size_t i = 0) const { return static_cast<int16_t>(data[i * 2] | (data[i * 2 + 1] << 8)); }
  float Float() const {
    float f;
    std::memcpy(&f, data.data(), 4);
    return f;
  }
  // Keeps the padding, so a unit of metres compares as "m" and three spaces.
  std::string Text() const { return std::string(data.begin(), data.end()); }
};

// Holds the raw bytes beside what ParseC3D decoded from them, so header words can be checked
// directly while parameters are looked up by name.
struct C3DFile {
  std::vector<uint8_t> bytes;
  std::map<int, std::string> groups;                 // id to name
  std::map<int, std::string> groupDescriptions;
  std::map<std::string, C3DParameter> parameters;    // "GROUP:NAME"
  std::vector<std::vector<std::array<float, 4>>> frames;
  int parameterBlocks = 0;
  int processor = 0;

  // Words count from 1 as in the format's description: word 2 is bytes 2 and 3.
  int Word(int n) const { return bytes[(n - 1) * 2] | (bytes[(n - 1) * 2 + 1] << 8); }
  // A float fills word n and the one after it.
  float FloatWords(int n) const {
    float f;
    std::memcpy(&f, &bytes[(n - 1) * 2], 4);
    return f;
  }
  // A missing key fails the test under its name, and the static empty parameter gives the
  // reference something to refer to.
  const C3DParameter& At(const std::string& key) const {
    static const C3DParameter none;
    auto it = parameters.find(key);
    EXPECT_NE(it, parameters.end()) << key;
    return it == parameters.end() ? none : it->second;
  }
  // LABELS, LABELS2, ... joined and cut into their slots.
  std::vector<std::string> Labels(const std::string& kind) const {
    std::vector<std::string> labels;
    // The first part has no number and the next is 2; the first missing name ends the search.
    for (int part = 1;; ++part) {
      auto it = parameters.find("POINT:" + kind + (part > 1 ? std::to_string(part) : ""));
      if (it == parameters.end()) break;
      const C3DParameter& p = it->second;
      // Slot i starts at i times the slot width: with 30 characters, the third label is at 60 to
      // 89.
      for (int i = 0; i < p.dims[1]; ++i) labels.push_back(p.Text().substr(i * p.dims[0], p.dims[0]));
    }
    return labels;
  }
};

// Returns false when the signature, a parameter's offset or the file's total length does not fit.
// It relies on a little-endian host, as floats are copied byte for byte.
bool ParseC3D(const std::string& path, C3DFile* file) {
  std::ifstream in(path, std::ios::binary);
  file->bytes.assign(std::istreambuf_iterator<char>(in), {});
  const std::vector<uint8_t>& b = file->bytes;
  // The header fills one 512-byte block, and 0x50 in its second byte is the C3D signature.
  if (b.size() < 512 || b[1] != 0x50) return false;
  // Block numbers count from 1, so a first byte of 2 puts the parameters at byte 512.
  size_t at = (static_cast<size_t>(b[0]) - 1) * 512;
  if (at + 4 > b.size()) return false;
  file->parameterBlocks = b[at + 2];
  file->processor = b[at + 3];
  const size_t end = at + static_cast<size_t>(file->parameterBlocks) * 512;
  // Steps over the four bytes that head the parameter section, two of which were read above.
  at += 4;
  while (at + 2 <= end) {
    // The format negates the length to mark a locked record, so the magnitude is taken.
    const int nameLength = std::abs(static_cast<int8_t>(b[at]));
    // A negative id defines a group, and the same number made positive ties a parameter to it.
    const int id = static_cast<int8_t>(b[at + 1]);
    if (nameLength == 0 || id == 0) break;
    const std::string name(b.begin() + at + 2, b.begin() + at + 2 + nameLength);
    const size_t offsetAt = at + 2 + nameLength;
    // Counted from the offset field itself, not from the start of the record.
    const int offset = b[offsetAt] | (b[offsetAt + 1] << 8);
    size_t p = offsetAt + 2;
    if (id < 0) {
      file->groups[-id] = name;
      // A length byte comes before the description text.
      file->groupDescriptions[-id] = std::string(b.begin() + p + 1, b.begin() + p + 1 + b[p]);
    } else {
      C3DParameter parameter;
      parameter.type = static_cast<int8_t>(b[p++]);
      const int ndims = b[p++];
      // Starts at one element and is multiplied by each dimension: text of {30, 4} takes 1 x 30 x
      // 4 = 120 bytes, a float without dimensions 4.
      size_t size = static_cast<size_t>(std::abs(parameter.type));
      for (int d = 0; d < ndims; ++d) {
        parameter.dims.push_back(b[p]);
        size *= b[p++];
      }
      parameter.data.assign(b.begin() + p, b.begin() + p + size);
      p += size;
      parameter.description = std::string(b.begin() + p + 1, b.begin() + p + 1 + b[p]);
      p += 1 + b[p];
      if (p != offsetAt + offset) return false;   // offset must lead to the next record
      // Finds the group's name by id, so a group's record has to come before its parameters for
      // the key to be complete.
      file->parameters[file->groups[id] + ":" + name] = parameter;
    }
    // Zero ends the list; following it would take the offset field for the start of another
    // record.
    if (offset == 0) break;
    at = offsetAt + offset;
  }
  // Points come from the header but frames from POINT:FRAMES, so the length check below ties the
  // two sources together.
  const int points = file->Word(2);
  const int frames = file->parameters.count("POINT:FRAMES") ? file->parameters["POINT:FRAMES"].Int() : 0;
  size_t data = (static_cast<size_t>(file->Word(9)) - 1) * 512;
  // Each point is four floats, 16 bytes, and the file must end right after the last frame: 3
  // frames of 4 points add 192 bytes, with no filling up to a block.
  if (data + static_cast<size_t>(frames) * points * 16 != b.size()) return false;
  for (int f = 0; f < frames; ++f) {
    file->frames.emplace_back();
    for (int i = 0; i < points; ++i, data += 16) {
      std::array<float, 4> point;
      std::memcpy(point.data(), &b[data], 16);
      file->frames.back().push_back(point);
    }
  }
  return true;
}

// Pads with spaces to the 30-character slot of a label; the text must not be longer than that.
std::string Slot(const std::string& text) { return text + std::string(30 - text.size(), ' '); }

class C3DExport : public ExportFolderTest {};

TEST_F(C3DExport, TakeReadsBackThroughAnIndependentReader) {
  FakeTake take = SmallTake();
  take.rate = 120;
  take.settings.c3dUnits = 2;
  // The numbers 1 to 4 come back in TIMECODES, and 0x8005 comes back in OFFSETS as 5, without its
  // top bit.
  take.timecode = {true, 1, 2, 3, 4, 0x8005};
  const std::string path = dir + "/take.c3d";
  ASSERT_TRUE(ExportC3D(take, path.c_str()));
  EXPECT_TRUE(take.messages.empty());
  // One stop matched by one start: the export leaves the take running again.
  EXPECT_EQ(take.stops, 1);
  EXPECT_EQ(take.starts, 1);

  C3DFile c3d;
  ASSERT_TRUE(ParseC3D(path, &c3d));
  // Header.
  EXPECT_EQ(c3d.Word(1), 2 | (80 << 8));
  EXPECT_EQ(c3d.Word(2), 4);
  EXPECT_EQ(c3d.Word(3), 0);
  // First and last frame count from 1, so three frames are 1 to 3.
  EXPECT_EQ(c3d.Word(4), 1);
  EXPECT_EQ(c3d.Word(5), 3);
  EXPECT_EQ(c3d.Word(6), 10);
  // In C3D a negative scale says that the points are stored as floats rather than 16-bit integers.
  EXPECT_EQ(c3d.FloatWords(7), -1.0f);
  // The data begins right after the parameters: the header is block 1, the 60 parameter blocks are
  // 2 to 61.
  EXPECT_EQ(c3d.Word(9), 62);
  EXPECT_EQ(c3d.Word(10), 0);
  EXPECT_EQ(c3d.FloatWords(11), 120.0f);
  EXPECT_EQ(c3d.parameterBlocks, 60);
  // 84 is the format's code for Intel byte order, which ParseC3D assumes.
  EXPECT_EQ(c3d.processor, 84);

  // Parameters.
  EXPECT_EQ(c3d.groups, (std::map<int, std::string>{{1, "POINT"}, {2, "MANUFACTURER"}, {3, "TIMECODE"}}));
  EXPECT_EQ(c3d.groupDescriptions[1], "Points");
  EXPECT_EQ(c3d.At("POINT:USED").Int(), 4);
  EXPECT_EQ(c3d.At("POINT:USED").description, "Number Of Markers");
  EXPECT_EQ(c3d.At("POINT:SCALE").Float(), -1.0f);
  EXPECT_EQ(c3d.At("POINT:RATE").Float(), 120.0f);
  EXPECT_EQ(c3d.At("POINT:DATA_START").Int(), 62);
  EXPECT_EQ(c3d.At("POINT:FRAMES").Int(), 3);
  EXPECT_EQ(c3d.At("POINT:UNITS").Text(), "mm  ");
  // Model markers take labels t x 10 + m + 1 first; then labels as first seen.
  const std::vector<std::string> labels = {Slot("Wand_1"), Slot("Wand_2"), Slot("Bo\"b_11"), Slot("1000")};
  // The third label is 11 = 1 x 10 + 0 + 1, the first marker of the second trackable.
  EXPECT_EQ(c3d.Labels("LABELS"), labels);
  EXPECT_EQ(c3d.Labels("DESCRIPTIONS"), labels);
  EXPECT_EQ(c3d.At("POINT:LABELS").dims, (std::vector<int>{30, 4}));
  EXPECT_EQ(c3d.At("MANUFACTURER:COMPANY").Text(), "Quorvane");
  EXPECT_EQ(c3d.At("MANUFACTURER:SOFTWARE").Text(), "Lumetra");
  EXPECT_EQ(c3d.At("MANUFACTURER:VERSION_LABEL").Text(), "2.530000");
  EXPECT_EQ(c3d.At("TIMECODE:DROP_FRAMES").data, std::vector<uint8_t>{1});
  EXPECT_EQ(c3d.At("TIMECODE:USED").Int(), 1);
  EXPECT_EQ(c3d.At("TIMECODE:FIELD_NUMBERS").dims, (std::vector<int>{2, 1}));
  EXPECT_EQ(c3d.At("TIMECODE:STANDARD").Text(), "NTSC");
  EXPECT_EQ(c3d.At("TIMECODE:SUBFRAMESPERFRAME").Int(), 4);
  EXPECT_EQ(c3d.At("TIMECODE:OFFSETS").Int(), 5);
  const C3DParameter& codes = c3d.At("TIMECODE:TIMECODES");
  EXPECT_EQ((std::vector<int>{codes.Int(0), codes.Int(1), codes.Int(2), codes.Int(3)}),
            (std::vector<int>{1, 2, 3, 4}));

  // Points in millimetres, within float precision of the take; -1 where unseen.
  using P = std::array<float, 4>;
  const std::vector<std::vector<P>> frames = {
      {{100, 200, 375, 0}, {1500, -2000, 250, 0}, {0, 0, 0, -1}, {0, 0, 0, -1}},
      {{0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}},
      {{0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}, {500, 500, 500, 0}},
  };
  ASSERT_EQ(c3d.frames.size(), frames.size());
  for (size_t f = 0; f < frames.size(); ++f) {
    for (size_t i = 0; i < 4; ++i) {
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(c3d.frames[f][i][k], frames[f][i][k], 1e-3) << f << " " << i;
    }
  }

  // The project's own reader agrees on what it reads.
  std::FILE* handle = std::fopen(path.c_str(), "rb");
  // The project's reader works on an open C handle, and its header, parameters and frames are read
  // in that order.
  ASSERT_NE(handle, nullptr);
  cC3DReader reader(handle);
  ASSERT_EQ(reader.ReadHeader(), 0) << reader.Error();
  ASSERT_EQ(reader.ReadParameters(), 0) << reader.Error();
  ASSERT_EQ(reader.ReadFrames(), 0) << reader.Error();
  EXPECT_EQ(reader.PointCount(), 4);
  EXPECT_EQ(std::string(reader.Label(3)).substr(0, 4), "1000");
  ASSERT_EQ(reader.XSingle(1).size(), 3u);
  // Points count from 0 here, so 1 is Wand_2, whose y in the first frame is -2000 mm.
  EXPECT_NEAR(reader.YSingle(1)[0], -2000, 1e-3);
  reader.Close();
  std::fclose(handle);
}

TEST_F(C3DExport, UnitsAndAxisCodesChooseTheWrittenValues) {
  // Axis codes come in pairs, the plain axis and its negation: 0 and 1 for x, 2 and 3 for y, 4 and
  // 5 for z. Code 5 for y therefore writes -0.3, while code 9 fits no axis and writes -9999.99.
  struct Case {
    const char* name;
    int units, axisX, axisY, axisZ;
    const char* unitsText;
    std::array<float, 3> written;
  };
  // The marker is at (0.1, 0.2, 0.3) metres.
  const Case cases[] = {
      {"defaults", 0, 0, 2, 4, "m   ", {0.1f, 0.2f, 0.3f}},
      {"centimetres", 1, 0, 2, 4, "cm  ", {10, 20, 30}},
      {"millimetres", 2, 0, 2, 4, "mm  ", {100, 200, 300}},
      {"unknown units are metres", 7, 0, 2, 4, "m   ", {0.1f, 0.2f, 0.3f}},
      {"y from negated z", 0, 0, 5, 4, "m   ", {0.1f, -0.3f, 0.3f}},
      {"negated x and y", 0, 1, 3, 4, "m   ", {-0.1f, -0.2f, 0.3f}},
      {"unknown code", 0, 9, 2, 4, "m   ", {-9999.99f, 0.2f, 0.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTake take;
    // The second frame has no marker, so the point's unseen mark can be checked beside its seen
    // one.
    take.frames = {{0.0, {{0.1f, 0.2f, 0.3f, 1000}}, {}}, {0.01, {}, {}}};
    take.settings.c3dUnits = c.units;
    take.settings.c3dAxisX = c.axisX;
    take.settings.c3dAxisY = c.axisY;
    take.settings.c3dAxisZ = c.axisZ;
    const std::string path = dir + "/units.c3d";
    ASSERT_TRUE(ExportC3D(take, path.c_str()));
    C3DFile c3d;
    ASSERT_TRUE(ParseC3D(path, &c3d));
    EXPECT_EQ(c3d.At("POINT:UNITS").Text(), c.unitsText);
    ASSERT_EQ(c3d.frames.size(), 2u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c3d.frames[0][0][k], c.written[k], 1e-4);
    // The fourth number is 0 for a seen point and -1 for an unseen one.
    EXPECT_EQ(c3d.frames[0][0][3], 0.0f);
    EXPECT_EQ(c3d.frames[1][0][3], -1.0f);
  }
}

// No marker is dropped: a frame's unlabelled markers and those whose label another
// marker of the frame holds already fill the unlabelled points in order, as many as the
// fullest frame needs.
TEST_F(C3DExport, MarkersSharingALabelOrWithoutOneAreAllWritten) {
  // In the first frame 1 takes the point of label 1002, while 2, 3 and 4 fill Unlabelled_1 to
  // Unlabelled_3. The second frame has one unlabelled marker, so its other two unlabelled points
  // stay unseen.
  FakeTake take;
  FakeTake::Frame f0;
  f0.markers = {{1, 1, 1, 1002}, {2, 2, 2, 1002}, {3, 3, 3, 0}, {4, 4, 4, 1002}};
  FakeTake::Frame f1;
  f1.t = 0.01;
  f1.markers = {{5, 5, 5, 0}, {6, 6, 6, 1004}};
  take.frames = {f0, f1};
  const std::string path = dir + "/shared.c3d";
  ASSERT_TRUE(ExportC3D(take, path.c_str()));
  C3DFile c3d;
  ASSERT_TRUE(ParseC3D(path, &c3d));
  EXPECT_EQ(c3d.Labels("LABELS"), (std::vector<std::string>{Slot("1002"), Slot("Unlabelled_1"), Slot("Unlabelled_2"),
                                                             Slot("Unlabelled_3"), Slot("1004")}));
  using P = std::array<float, 4>;
  const std::vector<std::vector<P>> frames = {
      {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}, {0, 0, 0, -1}},
      {{0, 0, 0, -1}, {5, 5, 5, 0}, {0, 0, 0, -1}, {0, 0, 0, -1}, {6, 6, 6, 0}},
  };
  ASSERT_EQ(c3d.frames.size(), frames.size());
  for (size_t f = 0; f < frames.size(); ++f) {
    ASSERT_EQ(c3d.frames[f].size(), frames[f].size());
    // Small whole numbers are exact as floats, so no tolerance is needed.
    for (size_t i = 0; i < frames[f].size(); ++i) EXPECT_EQ(c3d.frames[f][i], frames[f][i]) << f << " " << i;
  }
}

TEST(C3DLabels, LabelTextsByLabel) {
  // Two trackables cover labels 1 to 20. Label 35 would belong to trackable (35 - 1) / 10 = 3,
  // which does not exist, hence Unknown; from 1000 on the number itself is the text.
  std::vector<ExportTrackable> trackables(2);
  trackables[0].name = "Name";
  trackables[1].name = "AVeryLongTrackableNameOfMoreThan24";
  struct Case {
    int label;
    std::string text;
  };
  const Case cases[] = {
      {1, "Name_1"},
      {4, "Name_4"},
      {10, "Name_10"},                       // the tenth marker of trackable 0
      {12, "AVeryLongTrackableNameOf_12"},   // trackable 1, name cut to 24
      {35, "Unknown_35"},
      {999, "Unknown_999"},
      {1000, "1000"},
      {99999, "99999"},
      {123456, "err"},
      {-2, "Unlabelled_2"},                  // the second unlabelled point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(C3DLabelText(c.label, trackables), Slot(c.text));
  }
}

// More than 255 labels continue in LABELS2 and DESCRIPTIONS2 within their dimensions;
// the full 500 still fit the 60 parameter blocks.
TEST_F(C3DExport, LabelsPast255ContinueInASecondParameter) {
  FakeTake take;
  FakeTake::Frame frame;
  // x grows by 0.001 per marker, so a value read back tells which marker it came from.
  for (int i = 0; i < 500; ++i) frame.markers.push_back({0.001f * i, 1, 2, 1000 + i});
  take.frames = {frame, {0.01, {}, {}}};
  const std::string path = dir + "/many.c3d";
  ASSERT_TRUE(ExportC3D(take, path.c_str()));
  EXPECT_TRUE(take.messages.empty());
  C3DFile c3d;
  ASSERT_TRUE(ParseC3D(path, &c3d));
  EXPECT_EQ(c3d.Word(2), 500);
  EXPECT_EQ(c3d.At("POINT:USED").Int(), 500);
  // A dimension is stored in one byte, so 255 is the most one parameter can hold; the other 245 go
  // to the second.
  EXPECT_EQ(c3d.At("POINT:LABELS").dims, (std::vector<int>{30, 255}));
  EXPECT_EQ(c3d.At("POINT:LABELS2").dims, (std::vector<int>{30, 245}));
  EXPECT_EQ(c3d.At("POINT:DESCRIPTIONS2").dims, (std::vector<int>{30, 245}));
  EXPECT_EQ(c3d.At("POINT:UNITS").Text(), "m   ") << "records after the labels still chain";
  const std::vector<std::string> labels = c3d.Labels("LABELS");
  ASSERT_EQ(labels.size(), 500u);
  EXPECT_EQ(labels[0], Slot("1000"));
  EXPECT_EQ(labels[499], Slot("1499"));
  // Labels and descriptions together take 2 x 500 x 30 = 30000 of the 60 x 512 = 30720 parameter
  // bytes, leaving 720 for everything else.
  EXPECT_EQ(c3d.Labels("DESCRIPTIONS"), labels);
  EXPECT_NEAR(c3d.frames[0][499][0], 0.499f, 1e-6);
}

TEST_F(C3DExport, MoreThan500LabelsRaiseTheLimitAndLeaveNoFile) {
  FakeTake take;
  FakeTake::Frame frame;
  // One label past the limit: 1000 to 1500 makes 501.
  for (int i = 0; i < 501; ++i) frame.markers.push_back({1, 1, 1, 1000 + i});
  take.frames = {frame, {0.01, {}, {}}};
  const std::string path = dir + "/full.c3d";
  try {
    // Unlike the refusals tested below, this error reaches the caller as a thrown text after its
    // message is recorded and the take started again.
    ExportC3D(take, path.c_str());
    FAIL() << "no throw";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Marker count exceeds allowable limit.");
  }
  EXPECT_EQ(take.messages, std::vector<std::string>{"C3D export error. Marker count exceeds allowable limit."});
  EXPECT_EQ(take.starts, 1);
  EXPECT_TRUE(Listing().empty());
}

TEST_F(C3DExport, RefusalsReportTheirMessages) {
  struct Case {
    const char* name;
    // Changes a fresh FakeTake before the export, so the cases do not affect one another.
    std::function<void(FakeTake&)> setUp;
    std::string path;
    std::vector<std::string> messages;
    // 0 for a refusal made before the take is stopped, 1 for a failure after that.
    int stops;
  };
  const Case cases[] = {
      {"no first track", [](FakeTake& t) { t.hasTrack = false; }, "take.c3d", {}, 0},
      {"too many frames for the format",
       [](FakeTake& t) {
         // One more than 32767, the largest signed 16-bit value, which is how POINT:FRAMES is read
         // back.
         t.frames.resize(32768);
         for (size_t i = 0; i < t.frames.size(); ++i) t.frames[i].t = 0.01 * i;
       },
       "take.c3d", {"The take has 32768 frames; a C3D file holds at most 32767."}, 0},
      {"no marker and no trackable", [](FakeTake& t) { t.frames = {{0, {}, {}}, {0.01, {}, {}}}; }, "take.c3d",
       {"No markers to export", "C3D exception occurred."}, 1},
      {"file not created", [](FakeTake& t) { t = SmallTake(); }, "missing/take.c3d",
       {"Error opening file.", "C3D exception occurred."}, 1},
      {"engine error", [](FakeTake& t) { t = SmallTake(), t.failAtVisit = 1; }, "take.c3d",
       {"C3D exception occurred."}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTake take;
    c.setUp(take);
    EXPECT_FALSE(ExportC3D(take, (dir + "/" + c.path).c_str()));
    EXPECT_EQ(take.messages, c.messages);
    EXPECT_EQ(take.stops, c.stops);
    // Compared with the same number as stops, since a stopped take must be started again even on
    // failure.
    EXPECT_EQ(take.starts, c.stops);
    EXPECT_TRUE(Listing().empty());
  }
}

TEST_F(C3DExport, CancelLeavesTheEarlierFile) {
  const std::string path = dir + "/take.c3d";
  { std::ofstream(path) << "earlier"; }
  FakeTake take = SmallTake();
  // Returning false cancels the export, here as soon as done reaches 2.
  EXPECT_FALSE(ExportC3D(take, path.c_str(), [](int done, int) { return done < 2; }));
  EXPECT_EQ(ReadText(path), "earlier");
  // The earlier file alone is left, so a cancelled export leaves no partial file beside it.
  EXPECT_EQ(Listing(), std::vector<std::string>{"take.c3d"});
  EXPECT_EQ(take.starts, 1);
}

// A trackable but no marker ever seen: its model markers are the points, unseen in
// every frame; an empty recording still writes last frame 1 and no frames.
TEST_F(C3DExport, UnseenModelMarkersAndEmptyTakes) {
  struct Case {
    const char* name;
    std::vector<FakeTake::Frame> frames;
    int lastFrame;
    int frameCount;
  };
  const Case cases[] = {{"two frames", {{0, {}, {}}, {0.01, {}, {}}}, 2, 2}, {"no frame", {}, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTake take;
    ExportTrackable name;
    name.name = "Name";
    // Four model markers of the first trackable give labels 1 to 4, and thus four points although
    // no frame holds a marker.
    name.modelMarkers.resize(4);
    take.definitions = {name};
    take.frames = c.frames;
    const std::string path = dir + "/unseen.c3d";
    ASSERT_TRUE(ExportC3D(take, path.c_str()));
    C3DFile c3d;
    ASSERT_TRUE(ParseC3D(path, &c3d));
    // For the empty recording the header says last frame 1 while POINT:FRAMES says 0, so the frame
    // count has to be taken from the parameter.
    EXPECT_EQ(c3d.Word(5), c.lastFrame);
    EXPECT_EQ(c3d.At("POINT:FRAMES").Int(), c.frameCount);
    EXPECT_EQ(c3d.Labels("LABELS"),
              (std::vector<std::string>{Slot("Name_1"), Slot("Name_2"), Slot("Name_3"), Slot("Name_4")}));
    EXPECT_EQ(c3d.At("TIMECODE:USED").Int(), 0);
    EXPECT_EQ(c3d.At("TIMECODE:DROP_FRAMES").data, std::vector<uint8_t>{0});
    ASSERT_EQ(c3d.frames.size(), static_cast<size_t>(c.frameCount));
    for (const auto& frame : c3d.frames) {
      for (const auto& point : frame) EXPECT_EQ(point, (std::array<float, 4>{0, 0, 0, -1}));
    }
  }
}

}  // namespace
