// Zip entries in serializers: what the archives hold, what outside tools make of them,
// and archives that lie about their entries.
#include "camera/util/zip_entries.h"

#include "camera/util/serializer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Core::cSerializer;

// 65536 bytes per block, so the larger inputs, such as the megabyte of zeros, span several blocks.
constexpr int kBlock = 1 << 16;

// Takes only what is still unread and uses it up, so a second call on the same serializer gives an
// empty result.
Bytes Contents(cSerializer& s) {
  Bytes b(static_cast<size_t>(s.Remaining()));
  if (!b.empty()) s.ReadData(b.data(), static_cast<int>(b.size()));
  return b;
}

void Fill(cSerializer& s, const Bytes& b) {
  // data() of an empty vector may be null, so the call is skipped.
  if (!b.empty()) s.WriteData(b.data(), static_cast<int>(b.size()));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Replaces (or adds) one entry in an archive held in bytes.
Bytes Replace(const Bytes& archive, const std::string& name, const Bytes& data) {
  cSerializer existing(kBlock), out(kBlock), in(kBlock);
  Fill(existing, archive);
  Fill(in, data);
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(Core::ZipReplaceEntry(name.c_str(), existing, out, in));
  return Contents(out);
}

bool Extract(const Bytes& archive, const std::string& name, Bytes& data) {
  cSerializer source(kBlock), out(kBlock);
  Fill(source, archive);
  // The marker also shows that a successful extraction appends to what the output already holds.
  out.WriteByte(0x42);  // untouched on failure
  const bool ok = Core::UnzipToSerializer(name.c_str(), source, out);
  data = Contents(out);
  if (data.empty() || data[0] != 0x42) ADD_FAILURE() << "output written over";
  data.erase(data.begin());
  if (!ok) EXPECT_TRUE(data.empty());
  return ok;
}

// Runs a shell command over the archive written to a file; the command's exit status.
int OverFile(const Bytes& archive, const std::string& command) {
  char path[] = "/tmp/lumetra_zip_XXXXXX";
  // mkstemp creates the file and writes its name into path. The descriptor is closed at once
  // because the stream below opens the file by name.
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()),
                                              static_cast<std::streamsize>(archive.size()));
  std::string text = command;
  // The command must contain {}, which becomes the file's path. Only the first one is replaced,
  // and without one replace throws.
  text.replace(text.find("{}"), 2, path);
  const int status = std::system((text + " >/dev/null 2>&1").c_str());
  std::remove(path);
  return status;
}

// The offsets of every local header (PK\3\4) and central record (PK\1\2).
std::vector<size_t> Find(const Bytes& archive, uint8_t third, uint8_t fourth) {
  std::vector<size_t> at;
  // Matches the four bytes wherever they stand. Adding 4 to i, rather than subtracting it from the
  // size, keeps the unsigned arithmetic from wrapping for archives shorter than four bytes.
  for (size_t i = 0; i + 4 <= archive.size(); ++i) {
    if (archive[i] == 'P' && archive[i + 1] == 'K' && archive[i + 2] == third && archive[i + 3] == fourth) at.push_back(i);
  }
  return at;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  // Stores the low byte first, as zip records do: 1000 (0x3E8) becomes E8 03 00 00.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ZipEntries, ReplacingBuildsArchivesOutsideToolsAccept) {
  const Bytes first = Replace({}, "caldata.dat", Text("calibration"));
  Bytes data;
  ASSERT_TRUE(Extract(first, "caldata.dat", data));
  EXPECT_EQ(data, Text("calibration"));

  // A second entry, then the first replaced: it moves to the end.
  const Bytes two = Replace(first, "notes.txt", Text("some notes"));
  const Bytes replaced = Replace(two, "caldata.dat", Text("new calibration"));
  ASSERT_TRUE(Extract(replaced, "caldata.dat", data));
  EXPECT_EQ(data, Text("new calibration"));
  ASSERT_TRUE(Extract(replaced, "notes.txt", data));
  EXPECT_EQ(data, Text("some notes"));
  const std::vector<size_t> locals = Find(replaced, 3, 4);
  ASSERT_EQ(locals.size(), 2u);
  // A local header has 30 fixed bytes before the name, and the names are 9 and 11 characters long.
  EXPECT_EQ(std::string(replaced.begin() + 30 + locals[0], replaced.begin() + 30 + locals[0] + 9), "notes.txt");
  EXPECT_EQ(std::string(replaced.begin() + 30 + locals[1], replaced.begin() + 30 + locals[1] + 11), "caldata.dat");

  EXPECT_EQ(OverFile(replaced, "unzip -t {}"), 0);
  // sys.exit receives True if any check fails, and False, which is exit status 0, if all hold.
  // testzip returns None when it finds no bad entry.
  EXPECT_EQ(OverFile(replaced,
                     "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                     "sys.exit(z.testzip() is not None or z.namelist() != ['notes.txt', 'caldata.dat'] or "
                     "z.read('caldata.dat') != b'new calibration')\" {}"),
            0);
}

TEST(ZipEntries, LookupIgnoresCaseReplacementDoesNot) {
  const Bytes upper = Replace({}, "CALDATA.DAT", Text("old"));
  // Replacement compares names exactly, so the lower-case name is added beside the upper-case one
  // and both stay.
  const Bytes both = Replace(upper, "caldata.dat", Text("new"));
  EXPECT_EQ(Find(both, 3, 4).size(), 2u);
  Bytes data;
  // A single entry is used for the lookup, so the result does not depend on which of two matching
  // names is found first.
  const Bytes lower = Replace({}, "caldata.dat", Text("x"));
  ASSERT_TRUE(Extract(lower, "CalData.DAT", data));
  EXPECT_EQ(data, Text("x"));
  EXPECT_FALSE(Extract(lower, "missing.dat", data));
}

TEST(ZipEntries, BytesThatAreNoArchive) {
  Bytes data;
  EXPECT_FALSE(Extract(Text("not a zip at all"), "caldata.dat", data));
  EXPECT_FALSE(Extract({}, "caldata.dat", data));
  // Replacing in them starts a new archive.
  const Bytes fresh = Replace(Text("\xFF\x88 raw device bytes"), "caldata.dat", Text("v"));
  ASSERT_TRUE(Extract(fresh, "caldata.dat", data));
  EXPECT_EQ(Find(fresh, 3, 4).size(), 1u);
}

TEST(ZipEntries, EntriesThatLieAreRefused) {
  const Bytes zeros(1 << 20, 0);  // deflates to about a kilobyte
  // "big.dat" is added last, so its records are the second ones, which at(1) picks below.
  const Bytes good = Replace(Replace({}, "other.txt", Text("kept")), "big.dat", zeros);
  struct Case {
    std::string name;
    // In a zip file the CRC stands at offset 14 of the local header and 16 of the central record,
    // and the uncompressed size at 22 and 24.
    size_t fieldInLocal, fieldInCentral;  // offsets inside the records
    uint32_t value;
  };
  const Case cases[] = {
      {"wrong CRC", 14, 16, 0x12345678},
      {"inflates beyond its declared size", 22, 24, 1000},
      {"declares more than it inflates to", 22, 24, (1 << 20) + 1},
      {"declares more than any entry may hold", 22, 24, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    const size_t local = Find(bad, 3, 4).at(1);
    const size_t central = Find(bad, 1, 2).at(1);
    // Both records get the same value, so they agree with each other and the false value can't be
    // noticed by comparing them.
    Put32(bad, local + c.fieldInLocal, c.value);
    Put32(bad, central + c.fieldInCentral, c.value);
    Bytes data;
    EXPECT_FALSE(Extract(bad, "big.dat", data));
    ASSERT_TRUE(Extract(bad, "other.txt", data));  // the honest entry still reads
    // Rebuilding an archive around a lying entry fails rather than losing it.
    cSerializer existing(kBlock), out(kBlock), in(kBlock);
    Fill(existing, bad);
    Fill(in, Text("x"));
    // Replacing "other.txt" means carrying "big.dat" over into the new archive, and that is where
    // the false entry stops it. The output must then stay empty.
    EXPECT_FALSE(Core::ZipReplaceEntry("other.txt", existing, out, in));
    EXPECT_EQ(out.Size(), 0);
  }
}

TEST(ZipEntries, ArchivesGrowPastTheInitialArea) {
  // The fixed seed gives the same bytes on every run. Random bytes hardly compress, so the archive
  // ends up larger than three initial areas.
  std::mt19937 random(3);
  Bytes noise(3 * Core::kZipArchiveArea);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const Bytes archive = Replace({}, "noise.bin", noise);
  EXPECT_GT(archive.size(), noise.size());
  Bytes data;
  ASSERT_TRUE(Extract(archive, "noise.bin", data));
  // EXPECT_TRUE on the comparison avoids printing both large vectors when it fails, which
  // EXPECT_EQ would attempt.
  EXPECT_TRUE(data == noise);
}

}  // namespace
