#include "platform/registry.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct reg::KeyObject {
  std::string path;  // full path from the root, e.g. "HKEY_LOCAL_MACHINE\Software\Kestova"
  sqlite3* db = nullptr;
  bool writable = false;
  bool failed = false;  // a value could not be set: the close discards the transaction

  KeyObject() = default;
  explicit KeyObject(std::string fullPath) : path(std::move(fullPath)) {}
  KeyObject(const KeyObject&) = delete;
  KeyObject& operator=(const KeyObject&) = delete;
  ~KeyObject() {
    if (db) sqlite3_close_v2(db);
  }
};

namespace reg {
namespace {

constexpr char kRootName[] = "HKEY_LOCAL_MACHINE";
// How long an operation waits for another process or thread that holds the store's lock.
constexpr int kBusyTimeoutMs = 8000;
// The largest value the store accepts; the program's values are 4 and 8 bytes.
constexpr std::uint32_t kMaxValueBytes = 1u << 20;
// The longest key path component and value name, as on the handheld's registry.
constexpr std::size_t kMaxNameLength = 255;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS vals(key TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE,"
    " type INTEGER, data BLOB, PRIMARY KEY(key, name));";

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

bool IsRoot(HKEY key) { return key == LocalMachine(); }

// Maps a SQLite result to the registry's error codes.
long ErrorFrom(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
      return ERROR_CANTWRITE;
    default:
      return ERROR_CANTOPEN;
  }
}

long Prepare(sqlite3* db, const char* sql, Stmt* out) {
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  out->reset(s);
  return ErrorFrom(rc);
}

void BindText(sqlite3_stmt* s, int index, std::string_view text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

long Exec(sqlite3* db, const char* sql) { return ErrorFrom(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

// Splits a sub-key into its components; false for an empty path or an empty or overlong component.
bool SplitPath(std::string_view subKey, std::vector<std::string_view>* parts) {
  if (subKey.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = subKey.find('\\', start);
    const std::string_view part = subKey.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part.size() > kMaxNameLength) return false;
    parts->push_back(part);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool ValidName(std::string_view name) { return name.size() <= kMaxNameLength; }

bool FileExists(const std::string& file) { return ::access(file.c_str(), F_OK) == 0; }

long OpenConnection(int flags, sqlite3** out) {
  const std::string file = StorePath();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    *out = nullptr;
    return ErrorFrom(rc);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  *out = db;
  return ERROR_SUCCESS;
}

// A connection for reading. The store is not created for a read: no file means no key.
long OpenForReading(sqlite3** out) {
  if (!FileExists(StorePath())) return ERROR_FILE_NOT_FOUND;
  // Read-write when allowed, so that the connection can recover a save cut short by a crash.
  if (OpenConnection(SQLITE_OPEN_READWRITE, out) == ERROR_SUCCESS) return ERROR_SUCCESS;
  return OpenConnection(SQLITE_OPEN_READONLY, out);
}

// A connection for writing; the store's folder and file are created when missing, the file
// readable by its owner only (it holds the user's last position; its log files take the same
// mode). The store keeps a write-ahead log: a save cut short leaves no trace, and readers never
// wait for a save.
long OpenForWriting(sqlite3** out) {
  const std::filesystem::path file(StorePath());
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (created >= 0) ::close(created);
  long r = OpenConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, out);
  if (r != ERROR_SUCCESS) return r;
  Stmt mode;
  r = Prepare(*out, "PRAGMA journal_mode=WAL", &mode);
  if (r == ERROR_SUCCESS) {
    // Another process switching a new store at the same moment may hold it busy; the rollback
    // journal it then keeps for this save is just as safe.
    const int rc = sqlite3_step(mode.get());
    if (rc != SQLITE_ROW && (rc & 0xff) != SQLITE_BUSY) r = ErrorFrom(rc);
  }
  mode.reset();
  if (r == ERROR_SUCCESS) r = Exec(*out, "PRAGMA synchronous=FULL");
  if (r != ERROR_SUCCESS) {
    sqlite3_close_v2(*out);
    *out = nullptr;
  }
  return r;
}

// Checks the arguments of an open or a create and splits the sub-key into its components.
long CheckOpen(HKEY parent, std::string_view subKey, HKEY* result, std::vector<std::string_view>* parts) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!parent) return ERROR_INVALID_HANDLE;
  return SplitPath(subKey, parts) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// The stored spelling of a key path, or ERROR_FILE_NOT_FOUND.
long LookUpKey(sqlite3* db, const std::string& path, std::string* stored) {
  Stmt s;
  const long r = Prepare(db, "SELECT path FROM keys WHERE path = ?1 COLLATE NOCASE", &s);
  if (r != ERROR_SUCCESS) {
    // A store that never held a key has no tables yet.
    return (sqlite3_errcode(db) & 0xff) == SQLITE_ERROR ? ERROR_FILE_NOT_FOUND : r;
  }
  BindText(s.get(), 1, path);
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return ErrorFrom(rc);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  *stored = text ? text : path;
  return ERROR_SUCCESS;
}

long InsertKey(sqlite3* db, const std::string& path) {
  Stmt s;
  long r = Prepare(db,
                   "INSERT INTO keys(path) SELECT ?1 WHERE NOT EXISTS"
                   " (SELECT 1 FROM keys WHERE path = ?1 COLLATE NOCASE)",
                   &s);
  if (r != ERROR_SUCCESS) return r;
  BindText(s.get(), 1, path);
  return ErrorFrom(sqlite3_step(s.get()));
}

}  // namespace

HKEY LocalMachine() {
  static KeyObject root(kRootName);
  return &root;
}

std::string StorePath() {
  const char* explicitPath = std::getenv("QIRN_REGISTRY");
  if (explicitPath && *explicitPath) return explicitPath;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::string(config) + "/kestova/registry.sqlite";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/kestova/registry.sqlite";
}

long RegOpenKeyEx(HKEY root, std::string_view subKey, HKEY* result) {
  std::vector<std::string_view> parts;
  long r = CheckOpen(root, subKey, result, &parts);
  if (r != ERROR_SUCCESS) return r;
  const std::string path = root->path + '\\' + std::string(subKey);

  auto key = std::make_unique<KeyObject>();
  r = OpenForReading(&key->db);
  if (r != ERROR_SUCCESS) return r;
  // The read transaction lasts until the key is closed: every value read through the key comes
  // from the same committed save.
  r = Exec(key->db, "BEGIN");
  if (r == ERROR_SUCCESS) r = LookUpKey(key->db, path, &key->path);
  if (r != ERROR_SUCCESS) return r;
  *result = key.release();
  return ERROR_SUCCESS;
}

long RegCreateKeyEx(HKEY root, std::string_view subKey, HKEY* result) {
  std::vector<std::string_view> parts;
  long r = CheckOpen(root, subKey, result, &parts);
  if (r != ERROR_SUCCESS) return r;
  std::string path = root->path;

  auto key = std::make_unique<KeyObject>();
  key->writable = true;
  r = OpenForWriting(&key->db);
  if (r != ERROR_SUCCESS) return r;
  // The write lock, held until RegCloseKey commits.
  r = Exec(key->db, "BEGIN IMMEDIATE");
  if (r == ERROR_SUCCESS) r = Exec(key->db, kSchema);
  for (std::size_t i = 0; r == ERROR_SUCCESS && i < parts.size(); ++i) {
    path += '\\';
    path += parts[i];
    r = InsertKey(key->db, path);
  }
  if (r == ERROR_SUCCESS) r = LookUpKey(key->db, path, &key->path);
  if (r != ERROR_SUCCESS) return r;  // the connection's close rolls back
  *result = key.release();
  return ERROR_SUCCESS;
}

long RegQueryValueEx(HKEY key, std::string_view name, std::uint32_t* type, void* data,
                     std::uint32_t* size) {
  if (!key || IsRoot(key)) return ERROR_INVALID_HANDLE;
  if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Stmt s;
  long r = Prepare(key->db,
                   "SELECT type, data FROM vals WHERE key = ?1 COLLATE NOCASE"
                   " AND name = ?2 COLLATE NOCASE",
                   &s);
  if (r != ERROR_SUCCESS) return r;
  BindText(s.get(), 1, key->path);
  BindText(s.get(), 2, name);
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return ErrorFrom(rc);

  const auto storedType = static_cast<std::uint32_t>(sqlite3_column_int64(s.get(), 0));
  const void* bytes = sqlite3_column_blob(s.get(), 1);
  const int length = sqlite3_column_bytes(s.get(), 1);
  if (length < 0 || (length > 0 && !bytes)) return ERROR_CANTOPEN;
  const auto needed = static_cast<std::uint32_t>(length);
  if (type) *type = storedType;
  if (!size) return ERROR_SUCCESS;
  if (data && needed > *size) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed > 0) std::memcpy(data, bytes, needed);
  *size = needed;
  return ERROR_SUCCESS;
}

long RegSetValueEx(HKEY key, std::string_view name, std::uint32_t type, const void* data,
                   std::uint32_t size) {
  if (!key || IsRoot(key)) return ERROR_INVALID_HANDLE;
  if (!key->writable) return ERROR_ACCESS_DENIED;
  if (!ValidName(name) || size > kMaxValueBytes || (size > 0 && !data)) return ERROR_INVALID_PARAMETER;
  Stmt del;
  long r = Prepare(key->db, "DELETE FROM vals WHERE key = ?1 COLLATE NOCASE AND name = ?2 COLLATE NOCASE",
                   &del);
  if (r != ERROR_SUCCESS) {
    key->failed = true;
    return r;
  }
  BindText(del.get(), 1, key->path);
  BindText(del.get(), 2, name);
  r = ErrorFrom(sqlite3_step(del.get()));
  Stmt ins;
  if (r == ERROR_SUCCESS) {
    r = Prepare(key->db, "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)", &ins);
  }
  if (r != ERROR_SUCCESS) {
    key->failed = true;
    return r;
  }
  BindText(ins.get(), 1, key->path);
  BindText(ins.get(), 2, name);
  sqlite3_bind_int64(ins.get(), 3, type);
  // A zero-length blob, never NULL: an empty value is still a value.
  sqlite3_bind_blob(ins.get(), 4, size > 0 ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
  r = ErrorFrom(sqlite3_step(ins.get()));
  if (r != ERROR_SUCCESS) key->failed = true;
  return r;
}

long RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (IsRoot(key)) return ERROR_SUCCESS;
  std::unique_ptr<KeyObject> owned(key);
  if (!owned->writable) return ERROR_SUCCESS;
  // Closing the connection rolls back whatever was not committed.
  if (owned->failed) return ERROR_CANTWRITE;
  const long r = Exec(owned->db, "COMMIT");
  if (r != ERROR_SUCCESS) return r == ERROR_ACCESS_DENIED ? r : ERROR_CANTWRITE;
  return ERROR_SUCCESS;
}

}  // namespace reg
