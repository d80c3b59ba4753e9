/*
 * Stores and reads projects as SQLite tables of named rows. The factories open or create a
 * connection; each insert or select then checks its table name, builds the SQL around it and asks
 * Prepare for a statement, which is compiled once per SQL text and kept in mStatements. The
 * Statement scope object leaves it reset and unbound when the call ends, so two live scopes must
 * not use the same SQL. WriteTo turns the main database into one image and passes it to
 * Platform::ReplaceFile.
 */
#include "files/project/project_database.h"

#include "platform/replace_file.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFixedTables[] = {"settings", "header", "contents", "userinterface",
                                        "trackables", "streaming", "modules"};
// Item tables of the engine core, and the viewports the application adds.
constexpr const char* kItemPrefixes[] = {"module", "group", "camera", "viewport"};
constexpr size_t kMaxItemDigits = 9;

// The buffer holds 99 characters and the terminator, and snprintf cuts what does not fit: after
// the 12 characters of "SQL Error-->", 87 are left for the message. A null message adds nothing.
std::string FormatError(const char* prefix, const char* message) {
  char text[cProjectFileError::kMaxText + 1];
  std::snprintf(text, sizeof(text), "%s%s", prefix, message ? message : "");
  return text;
}

// Table names are joined into the SQL as text, since SQLite cannot bind an identifier as a
// parameter, so this check has to come before the joining.
void CheckTable(const std::string& table) {
  if (!IsProjectTableName(table)) throw cProjectFileError("SQL Error-->", "invalid table name");
}

}  // namespace

cProjectFileError::cProjectFileError(const char* prefix, const char* message)
    : std::runtime_error(FormatError(prefix, message)) {}

std::string ItemTableName(const char* prefix, int index) { return prefix + std::to_string(index); }

// Fixed names are tried first because "modules" also begins with the prefix "module" and would
// fail there on its "s". "camera12" leaves "12" after its prefix and passes; "camera" leaves
// nothing and "camera-1" leaves a sign, so both are refused.
bool IsProjectTableName(const std::string& name) {
  for (const char* fixed : kFixedTables) {
    if (name == fixed) return true;
  }
  for (const char* prefix : kItemPrefixes) {
    const size_t length = std::strlen(prefix);
    if (name.compare(0, length, prefix) != 0) continue;
    const std::string digits = name.substr(length);
    // No prefix in the list begins another, so the first one that matches settles the answer.
    if (digits.empty() || digits.size() > kMaxItemDigits) return false;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }
  return false;
}

// One use of a kept statement: reset with the scope, its parameters unbound, so that it
// holds no read lock and no caller's bytes until the next use.
struct cProjectDatabase::Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  explicit Statement(sqlite3_stmt* s) : stmt(s) {}
  Statement(Statement&& other) noexcept : stmt(other.stmt) { other.stmt = nullptr; }
  Statement& operator=(Statement&&) = delete;
  // Both calls are needed: sqlite3_reset leaves the bound values in place, and a blob bound
  // without a copy would keep pointing at memory its caller may free.
  ~Statement() {
    if (!stmt) return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
  explicit operator bool() const { return stmt != nullptr; }
};

namespace {
sqlite3* OpenExisting(const std::string& path, int flags, const char* errorPrefix) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message is copied before the close because its text belongs to the connection. SQLite
    // usually hands back a handle even when opening fails, and that handle still has to be closed.
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw cProjectFileError(errorPrefix, message.c_str());
  }
  return db;
}
}  // namespace

cProjectDatabase cProjectDatabase::OpenForReading(const std::string& path, const char* errorPrefix) {
  return cProjectDatabase(OpenExisting(path, SQLITE_OPEN_READONLY, errorPrefix));
}

cProjectDatabase cProjectDatabase::OpenForUpdate(const std::string& path, const char* errorPrefix) {
  cProjectDatabase db(OpenExisting(path, SQLITE_OPEN_READWRITE, errorPrefix));
  // Another reader holds the file only briefly; wait for it rather than fail at once.
  sqlite3_busy_timeout(db.mDb, 2000);
  return db;
}

cProjectDatabase cProjectDatabase::CreateInMemory(const char* errorPrefix) {
  // The in-memory file system keeps the database in one block that WriteTo can store
  // without copying it (a name without a leading slash is private to this connection).
  return cProjectDatabase(OpenExisting("file:lumetra_project?vfs=memdb",
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, errorPrefix));
}

cProjectDatabase::cProjectDatabase(cProjectDatabase&& other) noexcept
    : mDb(other.mDb), mStatements(std::move(other.mStatements)) {
  other.mDb = nullptr;
  other.mStatements.clear();
}

cProjectDatabase::~cProjectDatabase() {
  // A statement left unfinalized keeps the connection open.
  for (auto& [sql, stmt] : mStatements) sqlite3_finalize(stmt);
  sqlite3_close(mDb);
}

// The exception copies the message as it is built, before unwinding resets the statement or closes
// the connection.
void cProjectDatabase::Throw() { throw cProjectFileError("SQL Error-->", sqlite3_errmsg(mDb)); }

// The full SQL text is the key, so each table gets its own statement. A failed compilation is not
// kept: a select on a missing table is tried afresh next time. Without throwOnFailure the caller
// gets an empty Statement and must test it before use.
cProjectDatabase::Statement cProjectDatabase::Prepare(const std::string& sql, bool throwOnFailure) {
  if (auto kept = mStatements.find(sql); kept != mStatements.end()) return Statement(kept->second);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(mDb, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    if (throwOnFailure) Throw();
    return Statement();
  }
  mStatements.emplace(sql, stmt);
  return Statement(stmt);
}

void cProjectDatabase::ProjectExec(const char* sql) {
  Statement statement = Prepare(sql, true);
  const int rc = sqlite3_step(statement.stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) Throw();
}

void cProjectDatabase::CreateTable(const std::string& table, bool withBlobs, bool keyed) {
  CheckTable(table);
  // For "camera0" with both flags set this gives "create table camera0 (name CHAR(32) PRIMARY KEY,
  // data CHAR(256), binaryData BLOB)". SQLite does not enforce the CHAR lengths, so longer texts
  // are stored whole.
  std::string sql = "create table " + table + (keyed ? " (name CHAR(32) PRIMARY KEY" : " (name CHAR(32)") +
                    ", data CHAR(256)" + (withBlobs ? ", binaryData BLOB)" : ")");
  ProjectExec(sql.c_str());
}

namespace {

void BindKey(sqlite3_stmt* stmt, const char* key) { sqlite3_bind_text(stmt, 1, key, -1, SQLITE_TRANSIENT); }

}  // namespace

// Inserts never skip a row: a save that lost a row must not report success.
void cProjectDatabase::ProjectInsertText(const std::string& table, const char* key, const std::string& text) {
  CheckTable(table);
  Statement statement = Prepare("insert into " + table + " (name, data) values (?1, ?2);", true);
  BindKey(statement.stmt, key);
  sqlite3_bind_text(statement.stmt, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  // A repeated key in a keyed table breaks its primary key and ends here as an exception; an
  // unkeyed table takes the second row.
  if (sqlite3_step(statement.stmt) != SQLITE_DONE) Throw();
}

void cProjectDatabase::ProjectInsertInt(const std::string& table, const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  ProjectInsertText(table, key, text);
}

void cProjectDatabase::ProjectInsertReal(const std::string& table, const char* key, double value) {
  char text[352];  // "%f" of the largest double
  // Six decimals are kept, so 0.1234567 is stored as "0.123457".
  std::snprintf(text, sizeof(text), "%f", value);
  ProjectInsertText(table, key, text);
}

void cProjectDatabase::ProjectInsertBlob(const std::string& table, const char* key, const void* bytes, size_t size) {
  CheckTable(table);
  Statement statement = Prepare("insert into " + table + " (name, binaryData) values (?1, ?2);", true);
  BindKey(statement.stmt, key);
  // Bound without a copy, which matters for records of several megabytes; bytes has to stay valid
  // until the statement's scope ends and unbinds it.
  sqlite3_bind_blob64(statement.stmt, 2, bytes, size, SQLITE_STATIC);
  if (sqlite3_step(statement.stmt) != SQLITE_DONE) Throw();
}

int cProjectDatabase::ProjectSelectInt(const std::string& table, const char* key) {
  CheckTable(table);
  Statement statement = Prepare("select data from " + table + " where name=?1;", false);
  if (!statement) return 0;
  BindKey(statement.stmt, key);
  return sqlite3_step(statement.stmt) == SQLITE_ROW ? sqlite3_column_int(statement.stmt, 0) : 0;
}

int cProjectDatabase::ProjectSelectInt64(const std::string& table, const char* key) {
  CheckTable(table);
  Statement statement = Prepare("select data from " + table + " where name=?1;", false);
  if (!statement) return 0;
  BindKey(statement.stmt, key);
  if (sqlite3_step(statement.stmt) != SQLITE_ROW) return 0;
  // The texts "-1" and "4294967295" have the same low 32 bits and both read as -1, so a word comes
  // back alike whether it was stored signed or unsigned.
  return static_cast<int>(static_cast<uint32_t>(sqlite3_column_int64(statement.stmt, 0)));
}

double cProjectDatabase::ProjectSelectReal(const std::string& table, const char* key) {
  CheckTable(table);
  Statement statement = Prepare("select data from " + table + " where name=?1;", true);
  BindKey(statement.stmt, key);
  return sqlite3_step(statement.stmt) == SQLITE_ROW ? sqlite3_column_double(statement.stmt, 0) : 0.0;
}

std::optional<std::string> cProjectDatabase::ProjectSelectText(const std::string& table, const char* key) {
  CheckTable(table);
  Statement statement = Prepare("select data from " + table + " where name=?1;", true);
  BindKey(statement.stmt, key);
  if (sqlite3_step(statement.stmt) != SQLITE_ROW) return std::nullopt;
  const auto* text = sqlite3_column_text(statement.stmt, 0);
  if (!text) return std::nullopt;
  // The length is asked for after the text, so that it counts the bytes of the converted form. The
  // copy is made before the scope's reset invalidates the pointer.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement.stmt, 0)));
}

std::optional<std::vector<uint8_t>> cProjectDatabase::ProjectSelectBlob(const std::string& table, const char* key) {
  CheckTable(table);
  Statement statement = Prepare("select binaryData from " + table + " where name=?1;", true);
  BindKey(statement.stmt, key);
  if (sqlite3_step(statement.stmt) != SQLITE_ROW) return std::nullopt;
  // The size comes from the value itself, never from a count stored beside it.
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement.stmt, 0));
  const int size = sqlite3_column_bytes(statement.stmt, 0);
  if (!bytes || size <= 0) return std::nullopt;
  return std::vector<uint8_t>(bytes, bytes + size);
}

bool cProjectDatabase::WriteTo(const std::string& path, const char** why) {
  sqlite3_int64 size = 0;
  // With NOCOPY the pointer is the connection's own memory, so it must not be freed, and the
  // database must not change while it is written. It is null when the database is not held in one
  // block.
  if (const unsigned char* image = sqlite3_serialize(mDb, "main", &size, SQLITE_SERIALIZE_NOCOPY)) {
    return Platform::ReplaceFile(path, image, static_cast<size_t>(size), std::nullopt, why);
  }
  // The fallback for databases opened from a file: this buffer is SQLite's allocation and is freed
  // whether or not the write succeeds.
  unsigned char* copy = sqlite3_serialize(mDb, "main", &size, 0);
  if (!copy) return false;
  const bool ok = Platform::ReplaceFile(path, copy, static_cast<size_t>(size), std::nullopt, why);
  sqlite3_free(copy);
  return ok;
}
