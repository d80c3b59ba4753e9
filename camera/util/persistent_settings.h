#pragma once

#include "camera/util/serializer.h"
#include "camera/util/singleton.h"

#include <cstdint>
#include <string>

namespace Core {

// A typed value as stored in a settings record: a u32 type tag, then the value.
class cPersistentValue {
 public:
  virtual ~cPersistentValue() = default;
  virtual void Read(cSerializer& stream) { (void)stream; }
  virtual void Write(cSerializer& stream) { (void)stream; }
  bool IsFound() const { return mFound; }

 protected:
  bool mFound = false;
};

class cPersistentValueInt : public cPersistentValue {
 public:
  static constexpr uint32_t kTypeTag = 1001;

  explicit cPersistentValueInt(int32_t value = 0) : mValue(value) {}
  // Takes the value only when the tag is 1001 and the value is there.
  void Read(cSerializer& stream) override;
  void Write(cSerializer& stream) override;
  int32_t Value() const { return mValue; }
  void SetValue(int32_t value) { mValue = value; }

 private:
  int32_t mValue;
};

class cPersistentValueDouble : public cPersistentValue {
 public:
  static constexpr uint32_t kTypeTag = 1000;

  explicit cPersistentValueDouble(double value = 0) : mValue(value) {}
  void Read(cSerializer& stream) override;
  void Write(cSerializer& stream) override;
  double Value() const { return mValue; }
  void SetValue(double value) { mValue = value; }

 private:
  double mValue;
};

// Named per-user values in <local app data>/Quorvane/LumetraDefaults.dat. The file is
// a run of records to its end, little-endian, no header: the name with its zero (at
// most 64 bytes), a u32 payload size, the payload. Names compare ignoring ASCII case.
//
// Every call loads the whole file; a write replaces the record of its name (the new
// record goes to the end) and rewrites the file, unless that gives the same bytes. A damaged file is read up to its
// first bad record, and a write keeps only the good records before it. Callers use it
// from one thread; nothing is locked.
class cPersistentSettings : public Visorium::Singleton<cPersistentSettings> {
 public:
  static constexpr int kBlockSize = 1048576;  // file chunks
  static constexpr int kMaxNameBytes = 64;    // name and terminator
  static constexpr int32_t kMaxValueBytes = 16384;
  static constexpr const char* kFolderName = "Quorvane";
  static constexpr const char* kFileName = "LumetraDefaults.dat";

  cPersistentSettings();

  // True and the value stored only when a record of the name and type exists.
  bool ReadInt(const char* name, int32_t& value);
  bool ReadDouble(const char* name, double& value);
  // Names of 64 characters or more are not stored.
  void WriteInt(const char* name, int32_t value);
  void WriteDouble(const char* name, double value);
  void ClearFile();

  // Empty when the user has no local application-data folder; nothing is then stored.
  const std::string& FilePath() const { return mFilePath; }
  const std::string& FolderPath() const { return mFolderPath; }

 private:
  void LoadFile(cSerializer& stream);
  bool FindValue(cSerializer& stream, const char* name, cPersistentValue& value);
  void WriteValue(const char* name, cPersistentValue& value);
  void SaveFile(cSerializer& stream);

  std::string mFilePath;
  std::string mFolderPath;
};

}  // namespace Core
