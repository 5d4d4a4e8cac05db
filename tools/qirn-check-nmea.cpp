// qirn-check nmea FILE|DEVICE: the receiver's framing and decoding over a capture file or a live
// device (a terminal, read at 4800 baud), up to the first accepted position.
#include "tools/qirn-check-nmea.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "gps/stream_decoder.h"
#include "platform/serial.h"

namespace {

// Read failures and captures with no accepted position share status 1; a wrong argument count
// gives 2.
constexpr int kNoPosition = 1;
constexpr int kUsageError = 2;
constexpr std::int32_t kDeviceBaudRate = 4800;

// The deleter lets the unique_ptr close the stream on every return path.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads 4096-byte chunks until end of file or until Feed returns true, which stops reading early.
// Returns false only when the open fails or a read error is flagged.
bool DecodeFile(const char* path, StreamDecoder* decoder, std::string* error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    *error = std::string("cannot read ") + path;
    return false;
  }
  std::array<unsigned char, 4096> chunk;
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    // fread returns 0 both at end of file and on error; the ferror check below tells them apart.
    if (n == 0 || decoder->Feed(chunk.data(), n)) break;
  }
  if (std::ferror(file.get())) {
    *error = std::string("cannot read ") + path;
    return false;
  }
  return true;
}

// Each time the wait reports data, the port is drained with Read until Read returns 0, and then
// the loop waits again. A failed open is the only false.
bool DecodeDevice(const char* path, StreamDecoder* decoder, std::string* error) {
  serial::Port port;
  if (!port.OpenDevice(path, kDeviceBaudRate)) {
    *error = std::string("cannot open the serial device ") + path;
    return false;
  }
  std::array<unsigned char, 512> chunk;
  while (port.Wait() == serial::Port::WaitResult::Data) {
    for (;;) {
      const long n = port.Read(chunk.data(), chunk.size());
      if (n <= 0) {
        if (n < 0) return true;  // the device has gone
        break;
      }
      if (decoder->Feed(chunk.data(), static_cast<std::size_t>(n))) return true;
    }
  }
  return true;
}

}  // namespace

int RunNmeaCommand(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("qirn-check: usage: qirn-check nmea FILE|DEVICE\n", stderr);
    return kUsageError;
  }
  const char* path = argv[1];
  struct stat info {};
  // A path that stat reaches and finds to be a character device is read as a serial port. Anything
  // else, a path stat cannot reach included, goes to DecodeFile, whose fopen reports it.
  const bool device = ::stat(path, &info) == 0 && S_ISCHR(info.st_mode);

  StreamDecoder decoder;
  std::string error;
  const bool read = device ? DecodeDevice(path, &decoder, &error) : DecodeFile(path, &decoder, &error);
  if (!read) {
    std::fprintf(stderr, "qirn-check: %s\n", error.c_str());
    return kNoPosition;
  }
  // A read that succeeded but never had a position accepted still fails.
  if (!decoder.accepted()) {
    std::fprintf(stderr, "qirn-check: no position accepted from %s\n", path);
    return kNoPosition;
  }
  // %.17g prints each double so that it reads back to the same value.
  std::printf("{\"latitude\":%.17g,\"longitude\":%.17g}\n", decoder.accepted()->position.latitude,
              decoder.accepted()->position.longitude);
  return 0;
}
