// FileStream: the read and write contract, the operations it refuses, its identities and its
// reference count.
#include "net/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each process gets its own temporary folder, named by its pid, which TearDown removes with
// everything in it.
class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qirn-stream-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    // The unnamed ofstream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the path is handed back.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts the entries of /proc/self/fd, which is Linux-only; the iterator's own descriptor is
  // counted alike in every call, so the difference between two counts is exact.
  static std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
  }

  fs::path folder_;
};

TEST_F(FileStreamTest, ReadsToTheEnd) {
  const std::string bytes(1000, 'k');
  auto* stream = new FileStream;
  ASSERT_TRUE(stream->Open(WriteFile("a.kml", bytes), true));
  std::vector<char> buffer(4096);
  // Seeded with a nonzero value so the checks show that Read writes the count itself: 1000 for the
  // whole file, then 0 at its end, where the result turns to S_FALSE.
  std::uint32_t read = 12345;
  EXPECT_EQ(stream->Read(buffer.data(), 4096, &read), S_OK);
  EXPECT_EQ(read, 1000u);
  EXPECT_EQ(std::string(buffer.data(), read), bytes);
  EXPECT_EQ(stream->Read(buffer.data(), 4096, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Read(buffer.data(), 4096, nullptr), S_FALSE);
  // A stream made with new starts with one reference, so a single Release returns 0 and frees it.
  EXPECT_EQ(stream->Release(), 0);
}

TEST_F(FileStreamTest, ShortReadsAreSuccess) {
  auto* stream = new FileStream;
  ASSERT_TRUE(stream->Open(WriteFile("a.kml", "abcdefg"), true));
  char buffer[3];
  std::uint32_t read = 0;
  std::string got;
  HRESULT result;
  while ((result = stream->Read(buffer, sizeof buffer, &read)) == S_OK) got.append(buffer, read);
  EXPECT_EQ(result, S_FALSE);
  EXPECT_EQ(got, "abcdefg");
  stream->Release();
}

TEST_F(FileStreamTest, ReadFailures) {
  char buffer[16];
  std::uint32_t read = 99;

  auto* neverOpened = new FileStream;
  EXPECT_EQ(neverOpened->Read(buffer, sizeof buffer, &read), E_FAIL);
  EXPECT_EQ(neverOpened->Release(), 0);

  auto* missing = new FileStream;
  EXPECT_FALSE(missing->Open((folder_ / "none.kml").string(), true));
  // A failed Open leaves the stream unusable: Read fails and resets the count from 99 to 0.
  EXPECT_EQ(missing->Read(buffer, sizeof buffer, &read), E_FAIL);
  EXPECT_EQ(read, 0u);
  missing->Release();

  auto* directory = new FileStream;
  // The result of opening a folder is not checked; whichever way Open goes, the first Read must
  // fail.
  directory->Open(folder_.string(), true);
  EXPECT_EQ(directory->Read(buffer, sizeof buffer, nullptr), E_FAIL);
  directory->Release();
}

// Whatever else lies at a name (a pipe, a link) is neither waited on nor followed: the open
// fails at once and so does the first Read; a write never lands behind a link.
TEST_F(FileStreamTest, OnlyRegularFilesAreOpened) {
  const std::string target = WriteFile("target", "the user's own file");
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink(target, folder_ / "link");
  for (const char* name : {"pipe", "link"}) {
    SCOPED_TRACE(name);
    auto* reading = new FileStream;
    EXPECT_FALSE(reading->Open((folder_ / name).string(), true));
    // A refused open reports a size of 0.
    EXPECT_EQ(reading->OpenedSize(), 0u);
    char buffer[8];
    EXPECT_EQ(reading->Read(buffer, sizeof buffer, nullptr), E_FAIL);
    reading->Release();
  }
  auto* writing = new FileStream;
  EXPECT_FALSE(writing->Open((folder_ / "link").string(), false));
  writing->Release();
  EXPECT_EQ(ReadFile(target), "the user's own file");

  auto* sized = new FileStream;
  ASSERT_TRUE(sized->Open(target, true));
  // 19 is the length of "the user's own file", the target opened through its real path.
  EXPECT_EQ(sized->OpenedSize(), 19u);
  sized->Release();
}

TEST_F(FileStreamTest, WritesCreateOrTruncate) {
  const std::string path = WriteFile("out.png", "an older and longer content");
  auto* stream = new FileStream;
  // Opening for writing truncates: the 27-byte older content is cut, and the two writes land one
  // after the other, leaving "newer".
  ASSERT_TRUE(stream->Open(path, false));
  std::uint32_t written = 0;
  EXPECT_EQ(stream->Write("new", 3, &written), S_OK);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(stream->Write("er", 2, nullptr), S_OK);
  stream->Release();
  EXPECT_EQ(ReadFile(path), "newer");

  auto* created = new FileStream;
  ASSERT_TRUE(created->Open((folder_ / "fresh.png").string(), false));
  created->Release();
  EXPECT_TRUE(fs::exists(folder_ / "fresh.png"));

  auto* nowhere = new FileStream;
  // No missing parent folder is made, so the open fails and a later Write returns E_FAIL.
  EXPECT_FALSE(nowhere->Open((folder_ / "no" / "such" / "folder").string(), false));
  EXPECT_EQ(nowhere->Write("x", 1, nullptr), E_FAIL);
  nowhere->Release();
}

TEST_F(FileStreamTest, WrongDirectionFails) {
  const std::string path = WriteFile("a.kml", "content");
  char buffer[16];
  auto* reading = new FileStream;
  ASSERT_TRUE(reading->Open(path, true));
  // A stream opened for reading refuses writes and leaves the file as it was; one opened for
  // writing refuses reads.
  EXPECT_EQ(reading->Write("x", 1, nullptr), E_FAIL);
  reading->Release();
  EXPECT_EQ(ReadFile(path), "content");

  auto* writing = new FileStream;
  ASSERT_TRUE(writing->Open((folder_ / "b.kml").string(), false));
  EXPECT_EQ(writing->Read(buffer, sizeof buffer, nullptr), E_FAIL);
  writing->Release();
}

TEST_F(FileStreamTest, EveryOtherOperationFailsWithoutTouchingItsArguments) {
  auto* stream = new FileStream;
  ASSERT_TRUE(stream->Open(WriteFile("a.kml", "0123456789"), true));
  std::uint64_t position = 77, read = 77, written = 77;
  StreamStat stat{77};
  // A sentinel pointer that is only compared, never dereferenced, so any write by Clone would
  // show.
  IStream* clone = reinterpret_cast<IStream*>(0x1);
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> operations = {
      {"Seek", [&] { return stream->Seek(0, 0, &position); }},
      {"SetSize", [&] { return stream->SetSize(0); }},
      {"CopyTo", [&] { return stream->CopyTo(stream, 5, &read, &written); }},
      {"Commit", [&] { return stream->Commit(0); }},
      {"Revert", [&] { return stream->Revert(); }},
      {"LockRegion", [&] { return stream->LockRegion(0, 5, 0); }},
      {"UnlockRegion", [&] { return stream->UnlockRegion(0, 5, 0); }},
      {"Stat", [&] { return stream->Stat(&stat, 0); }},
      {"Clone", [&] { return stream->Clone(&clone); }},
  };
  // Every operation other than Read and Write must return E_FAIL and leave its out arguments at
  // their sentinel values.
  for (const auto& [name, call] : operations) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), E_FAIL);
  }
  EXPECT_EQ(position, 77u);
  EXPECT_EQ(read, 77u);
  EXPECT_EQ(written, 77u);
  EXPECT_EQ(stat.size, 77u);
  EXPECT_EQ(clone, reinterpret_cast<IStream*>(0x1));
  // Nothing moved: the file still reads from its start.
  char buffer[4];
  std::uint32_t got = 0;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
  EXPECT_EQ(std::string(buffer, got), "0123");
  stream->Release();
}

TEST_F(FileStreamTest, Identities) {
  auto* stream = new FileStream;
  const GUID other = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const GUID& iid : {IID_IUnknown, IID_IStream}) {
    void* object = nullptr;
    // Both accepted identities hand back the same IStream pointer.
    EXPECT_EQ(stream->QueryInterface(iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IStream*>(stream));
  }
  for (const GUID& iid : {IID_ISequentialStream, other}) {
    // Preset to non-null so the test shows that a refused query clears the out pointer.
    void* object = stream;
    EXPECT_EQ(stream->QueryInterface(iid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
  // Two references were added by the successful queries.
  EXPECT_EQ(stream->Release(), 2);
  EXPECT_EQ(stream->Release(), 1);
  EXPECT_EQ(stream->Release(), 0);
}

TEST_F(FileStreamTest, LastReleaseClosesTheFile) {
  const std::size_t before = OpenDescriptors();
  auto* stream = new FileStream;
  ASSERT_TRUE(stream->Open(WriteFile("a.kml", "x"), true));
  // AddRef returns the new count; while one reference remains the file's descriptor stays open,
  // and only the last Release closes it.
  EXPECT_EQ(stream->AddRef(), 2);
  EXPECT_EQ(stream->Release(), 1);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  EXPECT_EQ(stream->Release(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileStreamTest, ReferencesFromManyThreads) {
  auto* stream = new FileStream;
  std::vector<std::thread> threads;
  // Eight threads each make 10000 AddRef and Release pairs; any lost update to the count would
  // leave the final Release returning something other than 0.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([stream] {
      for (int i = 0; i < 10000; ++i) {
        stream->AddRef();
        stream->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stream->Release(), 0);
}

}  // namespace
