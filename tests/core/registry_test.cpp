// The registry store on its own: keys, values, case, sizes, transactions and broken stores.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "store_fixture.h"

namespace {

using RegistryTest = StoreTest;
using reg::HKEY;
// A key that Put does not touch, so it exists only where a test creates it.
constexpr std::string_view kKey = "Software\\Kestova\\Test";

std::uint32_t ReadU32(HKEY key, std::string_view name, long* result) {
  // Starts at a marker value, so a caller can tell that a failed or refused query wrote nothing.
  // The query's result code goes to *result.
  std::uint32_t value = 0xDEADBEEF;
  std::uint32_t size = sizeof value;
  *result = reg::RegQueryValueEx(key, name, nullptr, &value, &size);
  return value;
}

// Keys and value names match without regard to letter case: TWICE overwrites Twice, and the key is
// reopened by a path spelt in other cases. Values keep their type and bytes, zero and high bytes
// included, and an empty value is allowed.
TEST_F(RegistryTest, ValuesRoundTripWithTypeAndBytesAndIgnoreLetterCase) {
  {
    reg::Key key;
    ASSERT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, key.Receive()), reg::ERROR_SUCCESS);
    const unsigned char bytes[5] = {0, 1, 0xFF, 0x80, 0};
    ASSERT_EQ(reg::RegSetValueEx(key.get(), "Blob", reg::REG_BINARY, bytes, sizeof bytes), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::RegSetValueEx(key.get(), "Empty", reg::REG_DWORD, nullptr, 0), reg::ERROR_SUCCESS);
    const std::uint32_t one = 1, two = 2;
    ASSERT_EQ(reg::RegSetValueEx(key.get(), "Twice", reg::REG_DWORD, &one, 4), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::RegSetValueEx(key.get(), "TWICE", reg::REG_DWORD, &two, 4), reg::ERROR_SUCCESS);
    ASSERT_EQ(key.Close(), reg::ERROR_SUCCESS);
  }
  reg::Key key;
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\kestova\\test", key.Receive()), reg::ERROR_SUCCESS);

  // Prefilled with 9s, so the check shows that only the five stored bytes are overwritten, while
  // size reports those five.
  unsigned char buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  std::uint32_t type = 0, size = sizeof buffer;
  ASSERT_EQ(reg::RegQueryValueEx(key.get(), "blob", &type, buffer, &size), reg::ERROR_SUCCESS);
  EXPECT_EQ(type, reg::REG_BINARY);
  EXPECT_EQ(size, 5u);
  const unsigned char expected[8] = {0, 1, 0xFF, 0x80, 0, 9, 9, 9};
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);

  size = sizeof buffer;
  ASSERT_EQ(reg::RegQueryValueEx(key.get(), "Empty", &type, buffer, &size), reg::ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);

  long r = 0;
  EXPECT_EQ(ReadU32(key.get(), "twice", &r), 2u);
  EXPECT_EQ(r, reg::ERROR_SUCCESS);

  // Size only, without a buffer.
  size = 0;
  // With no data buffer, the query only reports the stored length.
  ASSERT_EQ(reg::RegQueryValueEx(key.get(), "Blob", nullptr, nullptr, &size), reg::ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
}

// Six stored bytes do not fit into four. The query returns ERROR_MORE_DATA, leaves the buffer as
// it was and sets size to the six bytes needed.
TEST_F(RegistryTest, LongerValueIsRefusedAndBufferKept) {
  const unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
  Put("Long", bytes, sizeof bytes);
  reg::Key key;
  // Put writes under kSettingsKey, so that is the key read here.
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()), reg::ERROR_SUCCESS);
  std::uint32_t value = 0xDEADBEEF, size = sizeof value;
  EXPECT_EQ(reg::RegQueryValueEx(key.get(), "Long", nullptr, &value, &size), reg::ERROR_MORE_DATA);
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_EQ(size, 6u);
}

// Opening a key in an empty folder fails and leaves no store file behind. After Put creates
// kSettingsKey, its sibling kKey is still absent.
TEST_F(RegistryTest, MissingStoreKeyAndValue) {
  reg::Key key;
  EXPECT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, key.Receive()), reg::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key);
  EXPECT_FALSE(std::filesystem::exists(store_)) << "a read never creates the store";

  const std::uint32_t v = 7;
  Put("Present", &v, 4);
  EXPECT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, key.Receive()), reg::ERROR_FILE_NOT_FOUND);
  // The parents of a created key exist too.
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Kestova", key.Receive()), reg::ERROR_SUCCESS);
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()), reg::ERROR_SUCCESS);
  long r = 0;
  // A missing value keeps the marker and reports ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(ReadU32(key.get(), "Absent", &r), 0xDEADBEEFu);
  EXPECT_EQ(r, reg::ERROR_FILE_NOT_FOUND);
}

// Create and open alike refuse paths that are empty, have a separator at either end, or have two
// separators in a row. A null root is an invalid handle, and so is writing a value straight onto
// HKEY_LOCAL_MACHINE.
TEST_F(RegistryTest, BadArgumentsAreRefused) {
  reg::Key key;
  for (std::string_view bad : {"", "\\Software", "Software\\", "A\\\\B"}) {
    EXPECT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, bad, key.Receive()), reg::ERROR_INVALID_PARAMETER) << bad;
    EXPECT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, bad, key.Receive()), reg::ERROR_INVALID_PARAMETER) << bad;
  }
  EXPECT_EQ(reg::RegCreateKeyEx(nullptr, kKey, key.Receive()), reg::ERROR_INVALID_HANDLE);
  EXPECT_EQ(reg::RegCloseKey(nullptr), reg::ERROR_INVALID_HANDLE);
  const std::uint32_t v = 1;
  EXPECT_EQ(reg::RegSetValueEx(HKEY_LOCAL_MACHINE, "x", reg::REG_DWORD, &v, 4), reg::ERROR_INVALID_HANDLE);

  ASSERT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, key.Receive()), reg::ERROR_SUCCESS);
  // Null data with a nonzero size, a 300-character name and 1 MiB plus one byte of data are each
  // refused.
  EXPECT_EQ(reg::RegSetValueEx(key.get(), "x", reg::REG_DWORD, nullptr, 4), reg::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg::RegSetValueEx(key.get(), std::string(300, 'n'), reg::REG_DWORD, &v, 4),
            reg::ERROR_INVALID_PARAMETER);
  const std::vector<unsigned char> big((1u << 20) + 1);
  EXPECT_EQ(reg::RegSetValueEx(key.get(), "Big", reg::REG_BINARY, big.data(),
                               static_cast<std::uint32_t>(big.size())),
            reg::ERROR_INVALID_PARAMETER);
  // Refused arguments write nothing and spoil nothing.
  ASSERT_EQ(key.Close(), reg::ERROR_SUCCESS);

  // A key opened for reading cannot write.
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, key.Receive()), reg::ERROR_SUCCESS);
  EXPECT_EQ(reg::RegSetValueEx(key.get(), "x", reg::REG_DWORD, &v, 4), reg::ERROR_ACCESS_DENIED);
}

// The path given to RegCreateKeyEx is taken relative to the key passed in, even one opened for
// reading. The child is then found under its full path.
TEST_F(RegistryTest, SubKeyOfAnOpenKey) {
  reg::Key parent;
  ASSERT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software", parent.Receive()), reg::ERROR_SUCCESS);
  ASSERT_EQ(parent.Close(), reg::ERROR_SUCCESS);
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", parent.Receive()), reg::ERROR_SUCCESS);
  reg::Key child;
  ASSERT_EQ(reg::RegCreateKeyEx(parent.get(), "Kestova\\GPS", child.Receive()), reg::ERROR_SUCCESS);
  const std::uint32_t port = 4;
  ASSERT_EQ(reg::RegSetValueEx(child.get(), "GPS Rx used port", reg::REG_DWORD, &port, 4), reg::ERROR_SUCCESS);
  ASSERT_EQ(child.Close(), reg::ERROR_SUCCESS);
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Kestova\\GPS", child.Receive()), reg::ERROR_SUCCESS);
  long r = 0;
  EXPECT_EQ(ReadU32(child.get(), "GPS Rx used port", &r), 4u);
}

// Reads the file directly to pin its layout. Table keys holds full paths that begin with the
// root's name. Table vals holds each value by key path and name, with its type code as an integer:
// 4 is REG_DWORD, and 03000000 is the number 3 in little-endian byte order.
TEST_F(RegistryTest, TablesAreTheDocumentedOnes) {
  const std::uint32_t v = 3;
  Put("Alert distance", &v, 4);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // sqlite3_close_v2 runs when db leaves scope, even after a failed assertion returns early.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                               "SELECT vals.type, hex(vals.data) FROM vals JOIN keys ON keys.path = vals.key "
                               "WHERE keys.path = 'HKEY_LOCAL_MACHINE\\Software\\Kestova\\QIRN.ALERT' "
                               "AND vals.name = 'Alert distance'",
                               -1, &s, nullptr),
            SQLITE_OK);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(s, sqlite3_finalize);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "03000000");
}

// The child opens a save, writes two values and exits without closing the key. The parent must
// still read the old value and find no Other.
TEST_F(RegistryTest, UnclosedSaveOfADeadProcessLeavesThePreviousValues) {
  const std::uint32_t before = 1;
  Put("Value", &before, 4);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    HKEY key = nullptr;
    if (reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, &key) != reg::ERROR_SUCCESS) _exit(3);
    const std::uint32_t after = 2;
    reg::RegSetValueEx(key, "Value", reg::REG_DWORD, &after, 4);
    reg::RegSetValueEx(key, "Other", reg::REG_DWORD, &after, 4);
    _exit(0);  // dies holding the write lock, the save not committed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  reg::Key key;
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()), reg::ERROR_SUCCESS);
  long r = 0;
  EXPECT_EQ(ReadU32(key.get(), "Value", &r), 1u);
  ReadU32(key.get(), "Other", &r);
  EXPECT_EQ(r, reg::ERROR_FILE_NOT_FOUND);
  key.Close();
  // The lock died with the process: the next save goes through.
  const std::uint32_t later = 3;
  Put("Value", &later, 4);
}

// A trigger added straight into the store aborts the insert of any value named Refused. The
// earlier value written in the same save is dropped too: Close reports ERROR_CANTWRITE and Value
// stays 1.
TEST_F(RegistryTest, AFailedValueDiscardsTheWholeSave) {
  const std::uint32_t before = 1;
  Put("Value", &before, 4);
  {
    // An administrator's trigger makes one value fail on cue.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TRIGGER refuse BEFORE INSERT ON vals WHEN NEW.name = 'Refused' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  reg::Key key;
  ASSERT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()), reg::ERROR_SUCCESS);
  const std::uint32_t after = 2;
  ASSERT_EQ(reg::RegSetValueEx(key.get(), "Value", reg::REG_DWORD, &after, 4), reg::ERROR_SUCCESS);
  EXPECT_NE(reg::RegSetValueEx(key.get(), "Refused", reg::REG_DWORD, &after, 4), reg::ERROR_SUCCESS);
  EXPECT_EQ(key.Close(), reg::ERROR_CANTWRITE);

  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()), reg::ERROR_SUCCESS);
  long r = 0;
  EXPECT_EQ(ReadU32(key.get(), "Value", &r), 1u);
}

// A key opened for reading keeps seeing the state committed when it was opened, even after a later
// save commits 2. Only a key opened after that save reads 2.
TEST_F(RegistryTest, AReadingKeySeesOneCommittedState) {
  const std::uint32_t first = 1;
  Put("Value", &first, 4);
  reg::Key reader;
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, reader.Receive()), reg::ERROR_SUCCESS);
  long r = 0;
  EXPECT_EQ(ReadU32(reader.get(), "Value", &r), 1u);
  const std::uint32_t second = 2;
  Put("Value", &second, 4);  // does not wait for the open reader
  EXPECT_EQ(ReadU32(reader.get(), "Value", &r), 1u);
  reader.Close();
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, reader.Receive()), reg::ERROR_SUCCESS);
  EXPECT_EQ(ReadU32(reader.get(), "Value", &r), 2u);
}

// Stores that cannot be used: every operation fails with a code, none crashes.
TEST_F(RegistryTest, BrokenStoresFailWithACode) {
  // Each case builds an unusable store path inside folder_ and returns it for UseStore.
  struct Case {
    const char* what;
    std::function<std::filesystem::path(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"not a database",
       [](const std::filesystem::path& dir) {
         std::ofstream(dir / "garbage.sqlite") << std::string(5000, 'x');
         return dir / "garbage.sqlite";
       }},
      {"a database header with garbage after it",
       [](const std::filesystem::path& dir) {
         // SQLite's header string and its terminating NUL, followed by 4096 0xFF bytes, so the
         // file begins like a database but the rest is filler.
         std::string bytes("SQLite format 3");
         bytes.push_back('\0');
         bytes += std::string(4096, '\xff');
         std::ofstream(dir / "torn.sqlite", std::ios::binary) << bytes;
         return dir / "torn.sqlite";
       }},
      {"a folder in place of the file",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_directory(dir / "folder.sqlite");
         return dir / "folder.sqlite";
       }},
      {"a folder that cannot be created",
       [](const std::filesystem::path& dir) {
         std::ofstream(dir / "plain-file") << "x";
         // The parent folders would have to be created inside a regular file, which cannot be
         // done.
         return dir / "plain-file" / "sub" / "registry.sqlite";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseStore(c.make(folder_));
    reg::Key key;
    // A failure must leave the key empty rather than holding a handle.
    EXPECT_NE(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, key.Receive()), reg::ERROR_SUCCESS);
    EXPECT_FALSE(key);
    EXPECT_NE(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, key.Receive()), reg::ERROR_SUCCESS);
    EXPECT_FALSE(key);
  }
}

// The store holds the user's last position: it and its log files are the user's alone, whatever
// the umask.
TEST_F(RegistryTest, StoreFolderIsCreatedAndDefaultPathFollowsTheEnvironment) {
  // The store sits two folders down, and neither folder exists yet, so the first save must create
  // them.
  UseStore(folder_ / "a" / "b" / "registry.sqlite");
  // umask 022 does not clear the group and other read bits, so the 0600 checked below must come
  // from the store code itself.
  const mode_t oldMask = umask(022);
  reg::Key reading;
  {
    const std::uint32_t v = 1;
    Put("Value", &v, 4);
    // A reader keeps the log files in being.
    ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, reading.Receive()), reg::ERROR_SUCCESS);
    Put("Value", &v, 4);
  }
  umask(oldMask);
  EXPECT_TRUE(std::filesystem::is_regular_file(store_));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat status {};
    ASSERT_EQ(::stat((store_.string() + suffix).c_str(), &status), 0) << suffix;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << suffix;
  }
  reading.Close();

  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // With QIRN_REGISTRY cleared, the default path is XDG_CONFIG_HOME/kestova/registry.sqlite, or
  // HOME/.config/kestova/registry.sqlite when XDG_CONFIG_HOME is unset.
  unsetenv("QIRN_REGISTRY");
  setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  EXPECT_EQ(reg::StorePath(), (folder_ / "kestova" / "registry.sqlite").string());
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(reg::StorePath(), "/home/someone/.config/kestova/registry.sqlite");
  // HOME is put back, as an empty string if it had been unset.
  setenv("HOME", home.c_str(), 1);
}

}  // namespace
