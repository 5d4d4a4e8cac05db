/*
 * Implements FileStream's sequential stream over one descriptor: Open picks read or write mode and
 * opens the file, Read and Write act only in their own mode and retry calls interrupted by a
 * signal, and every other stream method answers E_FAIL. References are counted atomically; the
 * last Release deletes the object, whose destructor closes the file.
 */
#include "net/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

bool FileStream::Open(const std::string& path, bool forRead) {
  readMode_ = forRead;
  openedSize_ = 0;
  // Reopening closes the earlier file first, so one stream holds at most one descriptor.
  if (file_ >= 0) ::close(file_);
  file_ = -1;
  if (forRead) {
    files::OpenRegularFile(path, &file_, &openedSize_);
    return file_ >= 0;
  }
  // O_NOFOLLOW makes the open fail on a symbolic link at the last path component; O_TRUNC empties
  // an existing file.
  do {
    file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (file_ < 0 && errno == EINTR);
  return file_ >= 0;
}

FileStream::~FileStream() {
  if (file_ >= 0) ::close(file_);
}

HRESULT FileStream::QueryInterface(const GUID& iid, void** object) {
  if (iid == IID_IUnknown || iid == IID_IStream) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

std::int32_t FileStream::AddRef() { return refCount_.fetch_add(1) + 1; }

std::int32_t FileStream::Release() {
  const std::int32_t count = refCount_.fetch_sub(1) - 1;
  if (count == 0) delete this;
  return count;
}

HRESULT FileStream::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
  if (!readMode_) return E_FAIL;
  ssize_t got;
  do {
    got = file_ >= 0 ? ::read(file_, buffer, count) : -1;
  } while (got < 0 && errno == EINTR);
  // A failed read reports 0 bytes; S_FALSE with 0 bytes marks the end of the file.
  if (read) *read = got > 0 ? static_cast<std::uint32_t>(got) : 0;
  if (got < 0) return E_FAIL;
  return got == 0 ? S_FALSE : S_OK;
}

HRESULT FileStream::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
  if (readMode_) return E_FAIL;
  const auto* bytes = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  bool failed = file_ < 0;
  // Loops because write may take fewer bytes than asked: for example 10 of 16 leaves done at 10,
  // and the next pass writes the last 6.
  while (!failed && done < count) {
    const ssize_t put = ::write(file_, bytes + done, count - done);
    if (put > 0) {
      done += static_cast<std::uint32_t>(put);
    } else if (put == 0 || errno != EINTR) {
      failed = true;
    }
  }
  if (written) *written = done;
  return failed ? E_FAIL : S_OK;
}

HRESULT FileStream::Seek(std::int64_t, std::uint32_t, std::uint64_t*) { return E_FAIL; }
HRESULT FileStream::SetSize(std::uint64_t) { return E_FAIL; }
HRESULT FileStream::CopyTo(IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) { return E_FAIL; }
HRESULT FileStream::Commit(std::uint32_t) { return E_FAIL; }
HRESULT FileStream::Revert() { return E_FAIL; }
HRESULT FileStream::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return E_FAIL; }
HRESULT FileStream::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return E_FAIL; }
HRESULT FileStream::Stat(StreamStat*, std::uint32_t) { return E_FAIL; }
HRESULT FileStream::Clone(IStream**) { return E_FAIL; }
