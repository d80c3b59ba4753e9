#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A refused project operation. The text is what the user sees ("SQL Error-->...",
// "SaveProjectFile Error-->...", "LoadProjectFile Error-->..."), at most 99 characters.
class cProjectFileError : public std::runtime_error {
 public:
  cProjectFileError(const char* prefix, const char* message);
  static constexpr size_t kMaxText = 99;
};

// An open project database and its row operations. A project is made of small
// name/value tables: every table has `name` and `data` (numbers and texts as text,
// integers as "%d", reals as "%f") and, in all but `header` and `contents`, a
// `binaryData` blob column for records.
//
// Every key and value is bound as a statement parameter; table names are never taken
// from the file's contents: they are the fixed names or an item prefix with a number
// (ItemTableName), and anything else is refused before SQL is built.
//
// Errors: a statement that cannot be prepared or run throws "SQL Error-->" with the
// database's message, except in the integer selects, which read a missing table or row
// as 0. One thread at a time. A statement is prepared once per database and kept for
// the next row with the same SQL (a load reads many keys of each table).
class cProjectDatabase {
 public:
  // Opens an existing file read-only (loading never writes); throws errorPrefix with
  // the database's message when that fails.
  static cProjectDatabase OpenForReading(const std::string& path, const char* errorPrefix);
  // Opens an existing file to add rows to it (the application's own rows after the
  // engine's save); never creates one. Throws errorPrefix with the database's message.
  static cProjectDatabase OpenForUpdate(const std::string& path, const char* errorPrefix);
  // A new, empty database in memory; WriteTo stores it as a file.
  static cProjectDatabase CreateInMemory(const char* errorPrefix);

  cProjectDatabase(cProjectDatabase&& other) noexcept;
  cProjectDatabase& operator=(cProjectDatabase&&) = delete;
  ~cProjectDatabase();

  sqlite3* Handle() const { return mDb; }

  // A fixed statement of the program's own ("begin;", "commit;"); never file contents.
  void ProjectExec(const char* sql);
  // "create table <name> (name CHAR(32), data CHAR(256)[, binaryData BLOB])"; item
  // tables key their name column.
  void CreateTable(const std::string& table, bool withBlobs, bool keyed);

  void ProjectInsertInt(const std::string& table, const char* key, int value);
  void ProjectInsertReal(const std::string& table, const char* key, double value);
  void ProjectInsertText(const std::string& table, const char* key, const std::string& text);
  void ProjectInsertBlob(const std::string& table, const char* key, const void* bytes, size_t size);

  // 0 when the table or the row is missing.
  int ProjectSelectInt(const std::string& table, const char* key);
  // Through 64 bits, narrowed to the low 32 (IPv4 words stored with "%d").
  int ProjectSelectInt64(const std::string& table, const char* key);
  // 0.0 for a missing row; throws for a missing table.
  double ProjectSelectReal(const std::string& table, const char* key);
  // Copies of the first row's value; nullopt for a missing row or a NULL (or empty)
  // value; throw for a missing table.
  std::optional<std::string> ProjectSelectText(const std::string& table, const char* key);
  std::optional<std::vector<uint8_t>> ProjectSelectBlob(const std::string& table, const char* key);

  // Writes the whole database as one file: a new file beside path, flushed and renamed
  // over it, so the old file stays whole until the new one is complete. False when any
  // step fails.
  // why, when given, receives the refusal's text (Platform::ReplaceFile's).
  bool WriteTo(const std::string& path, const char** why = nullptr);

 private:
  explicit cProjectDatabase(sqlite3* db) : mDb(db) {}
  struct Statement;
  Statement Prepare(const std::string& sql, bool throwOnFailure);
  [[noreturn]] void Throw();

  sqlite3* mDb = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> mStatements;
};

// "module3", "group0", "camera12": the item tables, numbered from 0.
std::string ItemTableName(const char* prefix, int index);
// The fixed tables, and a known item prefix followed by a number.
bool IsProjectTableName(const std::string& name);
