/*
 * Tests the settings store by comparing its file byte for byte with records built here by hand.
 * Each fixture test points XDG_DATA_HOME at a temporary folder before it creates the store, then
 * writes through the store and inspects the file, or plants a file and reads it through the store.
 * An independent parser splits the file into records where only names, order or count matter. The
 * last tests cover a process with no home folder and the shared instance.
 */
#include "camera/util/persistent_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Core::cPersistentSettings;
using Bytes = std::vector<uint8_t>;

// The payload is kept raw, type tag included, so records of either type, or of none, can be held.
struct FileRecord {
  std::string name;
  Bytes payload;
};

// A reader of the settings file written for the tests alone: name, zero, u32 size
// little-endian, payload; stops at the first record that does not fit.
std::vector<FileRecord> ParseSettingsFile(const Bytes& bytes, bool* clean = nullptr) {
  std::vector<FileRecord> records;
  size_t pos = 0;
  bool ok = true;
  while (pos < bytes.size()) {
    size_t zero = pos;
    while (zero < bytes.size() && bytes[zero] != 0) ++zero;
    // The zero byte and the four size bytes make 5, and they must lie inside the file before the
    // size is read below. A name may have at most 63 characters, as its terminator takes the 64th
    // place.
    if (zero >= bytes.size() || zero + 5 > bytes.size() || zero - pos >= 64) { ok = false; break; }
    // Bytes are promoted to int before shifting. The top byte is cast first because a value of 128
    // or more shifted by 24 does not fit a signed int.
    const uint32_t size = bytes[zero + 1] | bytes[zero + 2] << 8 | bytes[zero + 3] << 16 |
                          static_cast<uint32_t>(bytes[zero + 4]) << 24;
    // A payload may end exactly at the end of the file; one byte more counts as damage.
    if (zero + 5 + size > bytes.size()) { ok = false; break; }
    records.push_back({std::string(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(zero)),
                       Bytes(bytes.begin() + static_cast<long>(zero + 5),
                             bytes.begin() + static_cast<long>(zero + 5 + size))});
    pos = zero + 5 + size;
  }
  // An empty file is clean and gives no records; clean turns false only when the loop stopped
  // early.
  if (clean) *clean = ok;
  return records;
}

// Shifting sets the byte order explicitly, so the result does not depend on the host: 1001 becomes
// E9 03 00 00.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The stored size counts the payload alone: 4 bytes of type tag, here 1001, and 4 of value make 8.
// A negative value goes in as its two's complement bits.
Bytes IntRecord(const std::string& name, int32_t value) {
  Bytes out(name.begin(), name.end());
  out.push_back(0);
  for (auto part : {Le32(8), Le32(1001), Le32(static_cast<uint32_t>(value))})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Same layout with tag 1000 and an 8-byte value, so the size is 12. The bits are copied, not
// converted, and the low half is written first.
Bytes DoubleRecord(const std::string& name, double value) {
  Bytes out(name.begin(), name.end());
  out.push_back(0);
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  for (auto part : {Le32(12), Le32(1000), Le32(uint32_t(bits)), Le32(uint32_t(bits >> 32))})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The left side is taken by value, so the operands stay unchanged and one good prefix can be
// reused for several files.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every test gets its own application-data folder.
class PersistentSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lm-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mHome = pattern;
    const char* old = std::getenv("XDG_DATA_HOME");
    // The text is copied because setenv may invalidate the pointer that getenv returned. The flag
    // beside it tells an unset variable from an empty one, so that TearDown can restore either.
    mOldHome = old ? old : "";
    mHadHome = old != nullptr;
    // This has to come before the store is created, or the store could settle on the real user's
    // folder.
    setenv("XDG_DATA_HOME", (mHome + "/data").c_str(), 1);
    mSettings = std::make_unique<cPersistentSettings>();
  }
  void TearDown() override {
    // The store goes first, while its folder and the variable still exist.
    mSettings.reset();
    if (mHadHome) setenv("XDG_DATA_HOME", mOldHome.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(mHome);
  }

  std::string Path() const { return mHome + "/data/Quorvane/LumetraDefaults.dat"; }
  // A file that cannot be opened also yields an empty vector, so a test that needs the file to
  // exist checks that separately.
  Bytes FileBytes() const {
    std::ifstream in(Path(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteFile(const Bytes& bytes) const {
    // Tests may plant a file before the store has written anything, so the folder is made here; an
    // existing one is accepted.
    std::filesystem::create_directories(mHome + "/data/Quorvane");
    std::ofstream(Path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::string mHome;
  std::string mOldHome;
  bool mHadHome = false;
  std::unique_ptr<cPersistentSettings> mSettings;
};

TEST_F(PersistentSettings, FirstWriteCreatesThe33ByteFile) {
  EXPECT_EQ(mSettings->FilePath(), Path());
  int32_t value = 42;
  EXPECT_FALSE(mSettings->ReadInt("ActiveMarkerLabeling", value));
  EXPECT_EQ(value, 42);
  // A read that finds nothing must not create the folder either.
  EXPECT_FALSE(std::filesystem::exists(mHome + "/data/Quorvane"));

  mSettings->WriteInt("ActiveMarkerLabeling", 1);
  EXPECT_EQ(FileBytes(), IntRecord("ActiveMarkerLabeling", 1));
  // The name has 20 characters: 20 + 1 for the zero + 4 for the size + 8 of payload = 33.
  EXPECT_EQ(FileBytes().size(), 33u);
  EXPECT_TRUE(mSettings->ReadInt("ActiveMarkerLabeling", value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(mSettings->ReadInt("activemarkerlabeling", value));
}

TEST_F(PersistentSettings, DoublesAndIntsSideBySide) {
  mSettings->WriteDouble("WandexLength", 500.25);
  mSettings->WriteInt("WandexType", -3);
  // This value would become zero in a float, so it shows that all 64 bits are kept.
  mSettings->WriteDouble("WandexCenterOffset", -1e-300);
  EXPECT_EQ(FileBytes(), DoubleRecord("WandexLength", 500.25) + IntRecord("WandexType", -3) +
                             DoubleRecord("WandexCenterOffset", -1e-300));
  double d = 0;
  int32_t i = 0;
  EXPECT_TRUE(mSettings->ReadDouble("WandexLength", d));
  EXPECT_EQ(d, 500.25);
  EXPECT_TRUE(mSettings->ReadDouble("WandexCenterOffset", d));
  EXPECT_EQ(d, -1e-300);
  EXPECT_TRUE(mSettings->ReadInt("WandexType", i));
  EXPECT_EQ(i, -3);
}

TEST_F(PersistentSettings, WrongTypeAnswersFalse) {
  mSettings->WriteDouble("WandexLength", 2.5);
  mSettings->WriteInt("WandexType", 7);
  int32_t i = 11;
  // The name exists but its tag belongs to the other type; the read fails without converting, and
  // the variable keeps its old value.
  EXPECT_FALSE(mSettings->ReadInt("WandexLength", i));
  EXPECT_EQ(i, 11);
  double d = 1.5;
  EXPECT_FALSE(mSettings->ReadDouble("WandexType", d));
  EXPECT_EQ(d, 1.5);
}

TEST_F(PersistentSettings, ReplacementIgnoresCaseAndMovesToTheEnd) {
  mSettings->WriteDouble("GroundPlaneVertOffset", 1.0);
  mSettings->WriteInt("A", 1);
  // The old record is removed and the new one appended with its new spelling, which leaves A
  // first.
  mSettings->WriteDouble("groundplanevertoffset", 2.0);
  const auto records = ParseSettingsFile(FileBytes());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "A");
  EXPECT_EQ(records[1].name, "groundplanevertoffset");
  double d = 0;
  EXPECT_TRUE(mSettings->ReadDouble("GroundPlaneVertOffset", d));
  EXPECT_EQ(d, 2.0);
  // A record may change type on replacement.
  mSettings->WriteInt("GROUNDPLANEVERTOFFSET", 4);
  // The int took the place of the double, so the record count stays at two.
  EXPECT_FALSE(mSettings->ReadDouble("GroundPlaneVertOffset", d));
  EXPECT_EQ(ParseSettingsFile(FileBytes()).size(), 2u);
}

TEST_F(PersistentSettings, FirstRecordOfANameWins) {
  // The file is planted by hand, because writing the second name through the store would remove
  // the first.
  WriteFile(IntRecord("Dup", 1) + IntRecord("dup", 2));
  int32_t i = 0;
  EXPECT_TRUE(mSettings->ReadInt("DUP", i));
  EXPECT_EQ(i, 1);
  mSettings->WriteInt("Other", 3);  // duplicates of other names survive a write
  EXPECT_EQ(ParseSettingsFile(FileBytes()).size(), 3u);
  mSettings->WriteInt("dUp", 9);    // every duplicate of the written name goes
  const auto records = ParseSettingsFile(FileBytes());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].name, "dUp");
}

// Files damaged in various ways: the complete records before the damage are read, and
// a write keeps exactly those and never writes the damage back.
TEST_F(PersistentSettings, DamagedFilesKeepTheGoodRecordsBeforeTheDamage) {
  const Bytes good = IntRecord("First", 5) + DoubleRecord("Second", 0.5);
  // One byte above the limit, with the whole payload present, so only the size can be the reason
  // to reject it.
  Bytes hugeSize = Bytes{'H', 0} + Le32(16385) + Bytes(16385, 1);
  // As a signed number the size is -16. The intact record behind it must stay hidden, since
  // reading stops at the damage.
  Bytes negativeSize = Bytes{'N', 0} + Le32(0xFFFFFFF0u) + IntRecord("Third", 3);
  // The size claims 100 bytes while only 8 follow.
  Bytes sizeBeyondFile = Bytes{'B', 0} + Le32(100) + Le32(1001) + Le32(1);
  Bytes unterminated(70, 'x');
  Bytes truncatedPayload = IntRecord("Cut", 9);
  truncatedPayload.resize(truncatedPayload.size() - 2);
  // The name and its zero are complete, but only two of the four size bytes are there.
  Bytes truncatedSize = {'S', 0, 8, 0};
  Bytes nameOnly = {'n', 'a', 'm'};
  struct Case { const char* name; Bytes tail; };
  const Case cases[] = {
      {"size above 16384", hugeSize},           {"negative size", negativeSize},
      {"size beyond the file", sizeBeyondFile}, {"name without terminator", unterminated},
      {"payload cut short", truncatedPayload},  {"size cut short", truncatedSize},
      {"name cut short", nameOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(good + c.tail);
    int32_t i = 0;
    double d = 0;
    EXPECT_TRUE(mSettings->ReadInt("First", i));
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(mSettings->ReadDouble("Second", d));
    EXPECT_EQ(d, 0.5);
    i = -1;
    // One variable serves all these lookups, so a single wrong hit would overwrite the -1 checked
    // afterwards.
    for (const char* hidden : {"H", "N", "Third", "B", "Cut", "S", "nam"})
      EXPECT_FALSE(mSettings->ReadInt(hidden, i));
    EXPECT_EQ(i, -1);

    mSettings->WriteInt("New", 7);
    // The exact comparison shows that the damaged tail is gone and that the good records kept
    // their bytes and order.
    EXPECT_EQ(FileBytes(), good + IntRecord("New", 7));
  }
}

TEST_F(PersistentSettings, ShortPayloadOfTheRightTagIsNotAValue) {
  // Four bytes hold the int tag and leave no room for a value.
  Bytes shortInt = Bytes{'I', 0} + Le32(4) + Le32(1001);
  WriteFile(shortInt);
  int32_t i = 3;
  EXPECT_FALSE(mSettings->ReadInt("I", i));
  EXPECT_EQ(i, 3);
}

TEST_F(PersistentSettings, NamesMustFitTheRecord) {
  // 63 characters plus the zero fill the 64 places a name may take; one more is too long.
  const std::string longest(63, 'n');
  const std::string tooLong(64, 'n');
  mSettings->WriteInt(longest.c_str(), 1);
  mSettings->WriteInt(tooLong.c_str(), 2);
  // A null name and an overlong one are dropped silently, so the file ends up with the first
  // record alone.
  mSettings->WriteInt(nullptr, 3);
  bool clean = false;
  const auto records = ParseSettingsFile(FileBytes(), &clean);
  EXPECT_TRUE(clean);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, longest);
  int32_t i = 0;
  EXPECT_TRUE(mSettings->ReadInt(longest.c_str(), i));
  EXPECT_FALSE(mSettings->ReadInt(tooLong.c_str(), i));
  EXPECT_FALSE(mSettings->ReadInt(nullptr, i));
  EXPECT_EQ(i, 1);
}

// A write whose file would come out byte for byte the same leaves the file untouched
// (its time stays back-dated); any other write rewrites it.
TEST_F(PersistentSettings, WritesThatChangeNothingLeaveTheFileAlone) {
  struct Case {
    const char* name;
    Bytes before;
    const char* written;
    int32_t value;
    bool rewritten;
  };
  // A write drops each record of that name and any damage, then appends the new record. Only in
  // the first case does this give the same bytes: Labels is already last, with the same spelling,
  // type and value. Each other case changes the order, spelling, type, value or length.
  const Case cases[] = {
      {"same value, last record", IntRecord("A", 1) + IntRecord("Labels", 1), "Labels", 1, false},
      {"other value", IntRecord("A", 1) + IntRecord("Labels", 1), "Labels", 0, true},
      {"name in another case", IntRecord("A", 1) + IntRecord("Labels", 1), "LABELS", 1, true},
      {"record not at the end", IntRecord("Labels", 1) + IntRecord("A", 1), "Labels", 1, true},
      {"duplicate before it", IntRecord("labels", 1) + IntRecord("Labels", 1), "Labels", 1, true},
      {"double of the name", DoubleRecord("Labels", 1.0), "Labels", 1, true},
      {"damage after it", IntRecord("Labels", 1) + Bytes{'x'}, "Labels", 1, true},
  };
  // Two days back is far enough that a rewrite cannot land on the same time, however coarse the
  // file system's clock.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.before);
    std::filesystem::last_write_time(Path(), old);
    mSettings->WriteInt(c.written, c.value);
    EXPECT_EQ(std::filesystem::last_write_time(Path()) != old, c.rewritten);
    int32_t i = -1;
    EXPECT_TRUE(mSettings->ReadInt(c.written, i));
    EXPECT_EQ(i, c.value);
    if (c.rewritten) {
      const auto records = ParseSettingsFile(FileBytes());
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.back().name, c.written);
    } else {
      EXPECT_EQ(FileBytes(), c.before);
    }
  }
}

TEST_F(PersistentSettings, ClearFileEmptiesIt) {
  mSettings->WriteInt("A", 1);
  mSettings->ClearFile();
  EXPECT_TRUE(std::filesystem::exists(Path()));
  EXPECT_TRUE(FileBytes().empty());
  int32_t i = 0;
  EXPECT_FALSE(mSettings->ReadInt("A", i));
}

TEST_F(PersistentSettings, ManyRecordsSurviveRewrites) {
  for (int n = 0; n < 60; ++n) mSettings->WriteInt(("Value" + std::to_string(n)).c_str(), n);
  // The 30 even names are written again in lower case. Each write replaces a record, so the total
  // stays 60, now with the odd ones first.
  for (int n = 0; n < 60; n += 2) mSettings->WriteInt(("value" + std::to_string(n)).c_str(), -n);
  bool clean = false;
  EXPECT_EQ(ParseSettingsFile(FileBytes(), &clean).size(), 60u);
  EXPECT_TRUE(clean);
  for (int n = 0; n < 60; ++n) {
    int32_t i = 0;
    ASSERT_TRUE(mSettings->ReadInt(("VALUE" + std::to_string(n)).c_str(), i));
    EXPECT_EQ(i, n % 2 == 0 ? -n : n);
  }
}

TEST_F(PersistentSettings, FilesLargerThanOneBlock) {
  Bytes file;
  // Seventy payloads of 16000 bytes make 1120000, which is above 1048576, while each record stays
  // under the 16384 limit.
  for (int n = 0; n < 70; ++n) {
    const std::string name = "Big" + std::to_string(n);
    file = file + Bytes(name.begin(), name.end()) + Bytes{0} + Le32(16000) + Bytes(16000, uint8_t(n));
  }
  file = file + IntRecord("Last", 5);
  ASSERT_GT(file.size(), 1048576u);
  WriteFile(file);
  int32_t i = 0;
  EXPECT_TRUE(mSettings->ReadInt("Last", i));
  EXPECT_EQ(i, 5);
  mSettings->WriteInt("Last", 6);
  // Only the final record is replaced; the large ones before it must come through the rewrite
  // unchanged.
  Bytes expected(file.begin(), file.end() - static_cast<long>(IntRecord("Last", 5).size()));
  EXPECT_EQ(FileBytes(), expected + IntRecord("Last", 6));
}

TEST(PersistentSettingsWithoutHome, NothingIsStoredWithoutAFolder) {
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  // Both values are copied before unsetenv, which may invalidate the pointers from getenv.
  const std::string savedData = oldData ? oldData : "";
  const std::string savedHome = oldHome ? oldHome : "";
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  {
    cPersistentSettings settings;
    EXPECT_TRUE(settings.FilePath().empty());
    settings.WriteInt("A", 1);
    int32_t i = 0;
    EXPECT_FALSE(settings.ReadInt("A", i));
  }
  // An empty base folder joined with the subfolder would give this path at the root of the file
  // system.
  EXPECT_FALSE(std::filesystem::exists("/Quorvane"));
  // A variable that was not set before stays unset.
  if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

TEST(PersistentSettingsSingleton, IsCreatedOnce) {
  cPersistentSettings* a = Visorium::Singleton<cPersistentSettings>::Instance();
  EXPECT_EQ(a, Visorium::Singleton<cPersistentSettings>::Instance());
  Visorium::Singleton<cPersistentSettings>::Destroy();
}

}  // namespace
