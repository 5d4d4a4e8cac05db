#include "gps/reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// How often a reader that owes the user-interface thread a wake-up tries again to post it while
// the queue is full.
constexpr int kWakeRetryMs = 20;

// What the reader hands to the user-interface thread, coalesced: that the receiver was found,
// the newest progress text and the accepted position. The reader only ever fills it and
// never waits; at most one wake-up is in the queue for it, and one that could not be posted
// (the queue was full) is posted again later. The user-interface thread takes everything at once.
class Handover {
 public:
  struct Contents {
    unsigned session = 0;
    bool found = false;
    std::optional<std::string> progress;
    std::optional<AcceptedPosition> position;
  };

  void ReportFound(unsigned session) {
    std::lock_guard lock(lock_);
    Begin(session);
    contents_.found = true;
    WakeLocked();
  }
  void ReportProgress(unsigned session, std::string text) {
    std::lock_guard lock(lock_);
    Begin(session);
    contents_.progress = std::move(text);
    WakeLocked();
  }
  void ReportPosition(unsigned session, const AcceptedPosition& position) {
    std::lock_guard lock(lock_);
    Begin(session);
    contents_.position = position;
    WakeLocked();
  }
  // True while something waits whose wake-up could not be posted yet; tries again first.
  bool WakeOwed() {
    std::lock_guard lock(lock_);
    if (Pending()) WakeLocked();
    return Pending() && !wakePosted_;
  }
  // What a new port must not inherit from the one before. A wake-up still queued finds nothing
  // or the new port's contents, and a new one is posted for the new port all the same.
  void Clear() {
    std::lock_guard lock(lock_);
    contents_ = Contents{};
    wakePosted_ = false;
  }
  Contents Take() {
    std::lock_guard lock(lock_);
    wakePosted_ = false;
    return std::exchange(contents_, Contents{});
  }

 private:
  void Begin(unsigned session) {
    if (contents_.session == session) return;
    contents_ = Contents{};
    contents_.session = session;
  }
  bool Pending() const { return contents_.found || contents_.progress || contents_.position; }
  void WakeLocked();

  std::mutex lock_;
  Contents contents_;
  bool wakePosted_ = false;
};
Handover handover;

// On the user-interface thread: what the reader of a port still open has handed over.
void TakeHandover() {
  Handover::Contents c = handover.Take();
  if (!PortSessionOpen(c.session)) return;
  if (c.found) {
    wm::KillTimer(gpsStatusWindow, SearchTimer);
    wm::KillTimer(gpsStatusWindow, ConnectTimer);
    wm::SetTimer(gpsStatusWindow, SatelliteTimer, SatelliteTimerPeriod());
  }
  if (c.progress) ReportReceiverStatus(*c.progress);
  if (c.position) AcceptPosition(c.session, *c.position);
}

void Handover::WakeLocked() {
  if (!wakePosted_) wakePosted_ = wm::PostToUi(TakeHandover);
}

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
  handover.ReportFound(session);
}

void ReportProgress(unsigned session) {
  const int second = clk::RefreshBrokenDownTime().local.second;
  if (second != lastSecond) {
    lastSecond = second;
    if (++dotCount > kMaxDots) dotCount = 1;
  }
  std::string text = "GPS Rx is running,\nsearching satellites...\n";
  for (int i = 0; i < dotCount; ++i) text += ". ";
  handover.ReportProgress(session, std::move(text));
}

// Handles one framed sentence. True when it gave an accepted position: the port is done.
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
  handover.ReportPosition(session, *accepted);
  return true;
}

}  // namespace

void ResetReaderForPort() {
  dotCount = 0;
  receiverFound = false;
  handover.Clear();
  std::lock_guard lock(lastSentenceLock);
  lastSentence[0] = '\0';
}

bool LastSentenceFromSatelliteReceiver() {
  std::lock_guard lock(lastSentenceLock);
  return HasSatelliteTalker(lastSentence);
}

// Reads until the port is closed, the device goes or a position is accepted, and then, while
// the user-interface thread's queue is full, stays to hand over what it holds.
void ReaderThread(serial::Port* port, std::int32_t portNumber, unsigned session) {
  SentenceFramer framer;
  std::array<unsigned char, 512> chunk;
  bool done = false;
  while (ReceiverState.load() != Idle) {
    const bool owed = handover.WakeOwed();
    if (done) {
      if (!owed || !port->Pause(kWakeRetryMs)) return;
      continue;
    }
    const auto waited = port->Wait(owed ? kWakeRetryMs : -1);
    if (waited == serial::Port::WaitResult::Closed) return;
    done = waited == serial::Port::WaitResult::Gone;
    if (waited != serial::Port::WaitResult::Data) continue;
    while (!done) {
      const long n = port->Read(chunk.data(), chunk.size());
      done = n < 0;
      if (n <= 0) break;
      for (long i = 0; i < n && !done; ++i) {
        done = framer.Push(chunk[static_cast<std::size_t>(i)]) &&
               ProcessSentence(framer.Sentence(), portNumber, session);
      }
    }
  }
}
