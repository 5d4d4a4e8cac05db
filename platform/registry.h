// The registry store: keys addressed by path under a root, each holding named values made of
// a type code and raw bytes. Kept in one SQLite database file (see README for its location),
// tables keys(path TEXT PRIMARY KEY) and vals(key TEXT, name TEXT, type INTEGER, data BLOB,
// PRIMARY KEY(key, name)); key paths and value names compare without regard to letter case.
//
// A key opened for writing (RegCreateKeyEx) holds the store's write lock from its creation to
// RegCloseKey: every value set through it lands in one transaction, committed at the close, so a
// save is all-or-nothing and saves from two processes or two threads never interleave. Another
// writer waits for the lock up to several seconds and then fails with ERROR_CANTWRITE, so keep a
// writing key open only for the length of one save. If any value could not be set, the close
// discards the whole transaction and reports ERROR_CANTWRITE. The store keeps a write-ahead log
// (SQLite WAL, synchronous writes): a process that dies during a save leaves the previous values.
//
// A key opened for reading sees one committed state from its opening to its close, whatever is
// saved meanwhile, and never waits for a writer. A missing store file is a missing key. A store
// that cannot be opened or read (corrupt, not a database, unreadable) fails every operation with
// an error code. Each key owns its own database connection; a key is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reg {

struct KeyObject;
using HKEY = KeyObject*;

// The one root the program uses.
HKEY LocalMachine();
#define HKEY_LOCAL_MACHINE (::reg::LocalMachine())

enum : std::uint32_t { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

enum : long {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_MORE_DATA = 234,
  ERROR_CANTOPEN = 1011,
  ERROR_CANTWRITE = 1013,
};

// Opens an existing key for reading.
long RegOpenKeyEx(HKEY root, std::string_view subKey, HKEY* result);
// Creates the key (and its parents) or opens it, for writing.
long RegCreateKeyEx(HKEY root, std::string_view subKey, HKEY* result);
// Copies a value into the caller's buffer of *size bytes. A value shorter than the buffer fills
// only its first bytes and *size becomes its length. A longer value is refused with
// ERROR_MORE_DATA: the buffer keeps its contents and *size becomes the length needed.
// type and data may be null.
long RegQueryValueEx(HKEY key, std::string_view name, std::uint32_t* type, void* data,
                     std::uint32_t* size);
long RegSetValueEx(HKEY key, std::string_view name, std::uint32_t type, const void* data,
                   std::uint32_t size);
// Commits what a writing key set and releases the key.
long RegCloseKey(HKEY key);

// The database file in use: $QIRN_REGISTRY, else $XDG_CONFIG_HOME/kestova/registry.sqlite,
// else ~/.config/kestova/registry.sqlite.
std::string StorePath();

// Closes the key when it leaves scope.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY k) : key_(k) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { Close(); }
  HKEY* Receive() { Close(); return &key_; }
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  long Close() {
    long r = ERROR_SUCCESS;
    if (key_) r = RegCloseKey(key_);
    key_ = nullptr;
    return r;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace reg
