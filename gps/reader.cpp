#include "gps/reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/wm.h"

namespace {

constexpr double kGgaFixStale = 30.0 / 86400.0;
constexpr int kMaxDots = 15;

// How often a reader that owes the user-interface thread a wake-up tries again to post it while
// the queue is full.
constexpr int kWakeRetryMs = 20;

}  // namespace

void StoreUsedPort(std::int32_t portNumber) {
  reg::Key key;
  if (reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()) != reg::ERROR_SUCCESS) {
    return;
  }
  reg::RegSetValueEx(key.get(), kUsedPortValue, reg::REG_DWORD, &portNumber, sizeof portNumber);
}

// The report under construction. The reader only ever fills it and never waits; at most one
// wake-up is in the queue for it, and one that could not be posted (the queue was full) is posted
// again later. The wake-up holds the handover weakly, so one that comes after the reader has gone
// finds nothing. The user-interface thread takes everything at once.
class PortReader::Handover : public std::enable_shared_from_this<PortReader::Handover> {
 public:
  explicit Handover(std::function<void(const ReaderReport&)> deliver) : deliver_(std::move(deliver)) {}

  void ReportFound(unsigned session) {
    std::lock_guard lock(lock_);
    Begin(session);
    report_.found = true;
    WakeLocked();
  }
  void ReportProgress(unsigned session, std::string text) {
    std::lock_guard lock(lock_);
    Begin(session);
    report_.progress = std::move(text);
    WakeLocked();
  }
  void ReportPosition(unsigned session, const AcceptedPosition& position) {
    std::lock_guard lock(lock_);
    Begin(session);
    report_.position = position;
    WakeLocked();
  }
  // True while something waits whose wake-up could not be posted yet; tries again first.
  bool WakeOwed() {
    std::lock_guard lock(lock_);
    if (Pending()) WakeLocked();
    return Pending() && !wakePosted_;
  }
  // What a new port must not inherit from the one before. A wake-up still queued finds nothing
  // or the new port's report, and a new one is posted for the new port all the same.
  void Clear() {
    std::lock_guard lock(lock_);
    report_ = ReaderReport{};
    wakePosted_ = false;
  }

 private:
  void Begin(unsigned session) {
    if (report_.session == session) return;
    report_ = ReaderReport{};
    report_.session = session;
  }
  bool Pending() const { return report_.found || report_.progress || report_.position; }
  void WakeLocked() {
    if (wakePosted_) return;
    wakePosted_ = wm::PostToUi([weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->Deliver();
    });
  }
  // On the user-interface thread.
  void Deliver() {
    ReaderReport report;
    {
      std::lock_guard lock(lock_);
      wakePosted_ = false;
      report = std::exchange(report_, ReaderReport{});
    }
    deliver_(report);
  }

  const std::function<void(const ReaderReport&)> deliver_;
  std::mutex lock_;
  ReaderReport report_;
  bool wakePosted_ = false;
};

PortReader::PortReader(std::function<void(const ReaderReport&)> deliver)
    : handover_(std::make_shared<Handover>(std::move(deliver))) {}

PortReader::~PortReader() { Stop(); }

void PortReader::Reset() {
  dotCount_ = 0;
  receiverFound_ = false;
  ResetGpsFixForPort(fix_);
  handover_->Clear();
  std::lock_guard lock(lastSentenceLock_);
  lastSentence_[0] = '\0';
}

void PortReader::Start(serial::Port& port, std::int32_t portNumber, unsigned session, ReceiverState& state) {
  Stop();
  try {
    thread_ = std::thread(&PortReader::Read, this, std::ref(port), portNumber, session, std::ref(state));
    port_ = &port;
  } catch (const std::system_error&) {
    // No thread: the port stays open and silent until a timer step closes it.
  }
}

void PortReader::Stop() {
  if (!thread_.joinable()) return;
  port_->Interrupt();
  thread_.join();
  port_ = nullptr;
}

bool PortReader::LastSentenceFromSatelliteReceiver() const {
  std::lock_guard lock(lastSentenceLock_);
  return HasSatelliteTalker(lastSentence_);
}

void PortReader::KeepLastSentence(std::string_view sentence) {
  const std::size_t n = std::min(sentence.size(), kMaxSentenceChars);
  std::lock_guard lock(lastSentenceLock_);
  std::memcpy(lastSentence_, sentence.data(), n);
  lastSentence_[n] = '\0';
}

void PortReader::ReportProgress(unsigned session) {
  const int second = clk::RefreshBrokenDownTime().local.second;
  if (second != lastSecond_) {
    lastSecond_ = second;
    if (++dotCount_ > kMaxDots) dotCount_ = 1;
  }
  std::string text = "GPS Rx is running,\nsearching satellites...\n";
  for (int i = 0; i < dotCount_; ++i) text += ". ";
  handover_->ReportProgress(session, std::move(text));
}

// Handles one framed sentence. True when it gave an accepted position: the port is done. The
// first sentence of a receiver ends the search and begins the wait for a position.
bool PortReader::ProcessSentence(std::string_view sentence, std::int32_t portNumber, unsigned session,
                                 ReceiverState& state) {
  wm::ResetIdleTimer();
  KeepLastSentence(sentence);
  if (IsReceiverSentence(sentence)) {
    const double sampled = clk::CurrentTime().date;
    if (fix_.ggaFixQuality != 0 && fix_.ggaTime != 0.0 && sampled - fix_.ggaTime > kGgaFixStale) {
      fix_.ggaFixQuality = 0;
    }
    if (!receiverFound_) {
      receiverFound_ = true;
      StoreUsedPort(portNumber);
      state.SetWhileOn(Running);
      handover_->ReportFound(session);
    }
    ReportProgress(session);
  }
  const Decoded decoded = Decode(sentence, fix_);
  state.Follow(decoded.finding);
  if (!decoded.accepted) return false;
  handover_->ReportPosition(session, *decoded.accepted);
  return true;
}

// Reads until the port is closed, the device goes or a position is accepted, and then, while
// the user-interface thread's queue is full, stays to hand over what it holds.
void PortReader::Read(serial::Port& port, std::int32_t portNumber, unsigned session, ReceiverState& state) {
  SentenceFramer framer;
  std::array<unsigned char, 512> chunk;
  bool done = false;
  while (state.Get() != Idle) {
    const bool owed = handover_->WakeOwed();
    if (done) {
      if (!owed || !port.Pause(kWakeRetryMs)) return;
      continue;
    }
    const auto waited = port.Wait(owed ? kWakeRetryMs : -1);
    if (waited == serial::Port::WaitResult::Closed) return;
    done = waited == serial::Port::WaitResult::Gone;
    if (waited != serial::Port::WaitResult::Data) continue;
    while (!done) {
      const long n = port.Read(chunk.data(), chunk.size());
      done = n < 0;
      if (n <= 0) break;
      for (long i = 0; i < n && !done; ++i) {
        done = framer.Push(chunk[static_cast<std::size_t>(i)]) &&
               ProcessSentence(framer.Sentence(), portNumber, session, state);
      }
    }
  }
}
