#include "gps/reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/globals.h"
#include "gps/framing.h"
#include "gps/nmea.h"
#include "gps/receiver.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace {

constexpr double kGgaFixStale = 30.0 / 86400.0;
constexpr int kMaxDots = 15;

// The latest sentence, read by the search steps on the user-interface thread.
std::mutex lastSentenceLock;
char lastSentence[kSentenceBufferSize] = {};

// Reader-thread state, reset by ResetReaderForPort before the thread starts.
bool receiverFound = false;
int dotCount = 0;
int lastSecond = -1;

void KeepLastSentence(std::string_view sentence) {
  const std::size_t n = std::min(sentence.size(), kMaxSentenceChars);
  std::lock_guard lock(lastSentenceLock);
  std::memcpy(lastSentence, sentence.data(), n);
  lastSentence[n] = '\0';
}

void RememberPort(std::int32_t portNumber) {
  reg::Key key;
  if (reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()) != reg::ERROR_SUCCESS) {
    return;
  }
  reg::RegSetValueEx(key.get(), kUsedPortValue, reg::REG_DWORD, &portNumber, sizeof portNumber);
}

// The first sentence of a receiver: the search is over, the wait for a position begins.
void ReportReceiverFound(std::int32_t portNumber, unsigned session) {
  receiverFound = true;
  RememberPort(portNumber);
  SetReceiverStateWhileOn(Running);
  wm::PostToUi([session] {
    if (!PortSessionOpen(session)) return;
    wm::KillTimer(gpsStatusWindow, SearchTimer);
    wm::KillTimer(gpsStatusWindow, ConnectTimer);
    wm::SetTimer(gpsStatusWindow, SatelliteTimer, SatelliteTimerPeriod());
  });
}

void ReportProgress(unsigned session) {
  const int second = clk::RefreshBrokenDownTime().local.second;
  if (second != lastSecond) {
    lastSecond = second;
    if (++dotCount > kMaxDots) dotCount = 1;
  }
  if (scheduledRun) return;
  std::string text = "GPS Rx is running,\nsearching satellites...\n";
  for (int i = 0; i < dotCount; ++i) text += ". ";
  wm::PostToUi([session, text = std::move(text)] {
    if (PortSessionOpen(session)) wm::SetDlgItemText(gpsStatusWindow, kStatusControl, text);
  });
}

// Handles one framed sentence. True when it gave an accepted position (the thread is done).
bool ProcessSentence(std::string_view sentence, std::int32_t portNumber, unsigned session) {
  wm::ResetIdleTimer();
  KeepLastSentence(sentence);
  if (IsReceiverSentence(sentence)) {
    const double sampled = clk::CurrentTime().date;
    if (GpsFix.ggaFixQuality != 0 && GpsFix.ggaTime != 0.0 && sampled - GpsFix.ggaTime > kGgaFixStale) {
      GpsFix.ggaFixQuality = 0;
    }
    if (!receiverFound) ReportReceiverFound(portNumber, session);
    ReportProgress(session);
  }
  std::optional<AcceptedPosition> accepted;
  DecodeSentence(sentence, &accepted);
  if (!accepted) return false;
  wm::PostToUi([session, position = *accepted] { AcceptPosition(session, position); });
  return true;
}

}  // namespace

void ResetReaderForPort() {
  dotCount = 0;
  receiverFound = false;
  std::lock_guard lock(lastSentenceLock);
  lastSentence[0] = '\0';
}

bool LastSentenceFromSatelliteReceiver() {
  std::lock_guard lock(lastSentenceLock);
  return HasSatelliteTalker(lastSentence);
}

void ReaderThread(serial::Port* port, std::int32_t portNumber, unsigned session) {
  SentenceFramer framer;
  std::array<unsigned char, 512> chunk;
  while (ReceiverState.load() != Idle) {
    if (port->Wait() != serial::Port::WaitResult::Data) return;
    for (;;) {
      const long n = port->Read(chunk.data(), chunk.size());
      if (n < 0) return;
      if (n == 0) break;
      for (long i = 0; i < n; ++i) {
        if (framer.Push(chunk[static_cast<std::size_t>(i)]) &&
            ProcessSentence(framer.Sentence(), portNumber, session)) {
          return;
        }
      }
    }
  }
}
