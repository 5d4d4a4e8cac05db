// FileStream: a reference-counted byte stream over one open file, offering sequential Read (or
// Write) and nothing else. The local copy of the case feed is read through it, in one Read of the
// size the file had when it was opened.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

struct GUID {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE,
                                               {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr GUID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct StreamStat {
  std::uint64_t size = 0;
};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual std::int32_t AddRef() = 0;
  virtual std::int32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class ISequentialStream : public IUnknown {
 public:
  virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
  virtual HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT CopyTo(IStream* target, std::uint64_t count, std::uint64_t* read, std::uint64_t* written) = 0;
  virtual HRESULT Commit(std::uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) = 0;
  virtual HRESULT Stat(StreamStat* stat, std::uint32_t flags) = 0;
  virtual HRESULT Clone(IStream** clone) = 0;

 protected:
  ~IStream() = default;
};

// Created with new (count 1, no file, read mode); the last Release closes the file and deletes
// the object. Read and Write are used by one thread at a time; AddRef and Release by any.
class FileStream final : public IStream {
 public:
  FileStream() = default;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Opens the file: for reading an existing regular file (never through a link, never waiting
  // on a pipe or device), or for writing a file created or truncated (mode 0600, never through a
  // link). True when the file is open.
  bool Open(const std::string& path, bool forRead);
  // The size of the file opened for reading, as it was when it was opened (0 otherwise): a
  // reader sizes its buffer once from it. Like Open, not part of the stream interface.
  std::size_t OpenedSize() const { return openedSize_; }

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  std::int32_t AddRef() override;
  std::int32_t Release() override;
  // Up to count bytes from the current position: S_OK for any positive count, S_FALSE at the
  // end of the file, E_FAIL when the stream is not for reading or the read fails.
  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override;
  // S_OK when the bytes were written, E_FAIL when the stream is for reading or the write fails.
  HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
  // None of these is offered: each answers E_FAIL and leaves its arguments alone.
  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT CopyTo(IStream* target, std::uint64_t count, std::uint64_t* read, std::uint64_t* written) override;
  HRESULT Commit(std::uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) override;
  HRESULT Stat(StreamStat* stat, std::uint32_t flags) override;
  HRESULT Clone(IStream** clone) override;

 private:
  ~FileStream();

  int file_ = -1;
  bool readMode_ = true;
  std::size_t openedSize_ = 0;
  std::atomic<std::int32_t> refCount_{1};
};

// Holds one reference and gives it up when it leaves scope.
class StreamRef {
 public:
  explicit StreamRef(FileStream* stream) : stream_(stream) {}
  ~StreamRef() {
    if (stream_) stream_->Release();
  }
  StreamRef(const StreamRef&) = delete;
  StreamRef& operator=(const StreamRef&) = delete;
  FileStream* get() const { return stream_; }
  FileStream* operator->() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }

 private:
  FileStream* stream_;
};
