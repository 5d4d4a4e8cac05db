#include "gps/receiver.h"

#include <string>
#include <utility>

#include "platform/registry.h"
#include "settings/settings.h"

namespace {

constexpr std::int32_t kLastPort = 9;

// Calls one handler of the events. A copy is called, so a handler may start the receiver again.
template <typename Handler, typename... Args>
void Tell(const Handler& handler, const Args&... args) {
  if (const auto call = handler) call(args...);
}

std::string PortName(std::int32_t number) { return "COM" + std::to_string(number) + ":"; }

std::string PortStatus(bool connecting, std::int32_t number) {
  return std::string(connecting ? "Connecting" : "Searching") + " GPS Rx\nin port COM" +
         std::to_string(number) + "...";
}

}  // namespace

Receiver::Receiver() : reader_([this](const ReaderReport& report) { TakeReport(report); }) {}

// The reader, declared last, is stopped and joined first as the members go.
Receiver::~Receiver() { KillTimers(); }

std::int32_t Receiver::NextScannedPort(std::int32_t number) const {
  ++number;
  if (number == skippedPort_) ++number;
  return number;
}

void Receiver::ShowStatus(const std::string& text) { Tell(events_.status, text); }

void Receiver::KillTimers() {
  wm::KillTimer(host_, std::exchange(searchTimer_, 0));
  wm::KillTimer(host_, std::exchange(connectTimer_, 0));
  wm::KillTimer(host_, std::exchange(satelliteTimer_, 0));
}

void Receiver::Arm(wm::TimerId& timer, unsigned delayMs) {
  wm::KillTimer(host_, timer);
  timer = wm::SetOneShotTimer(host_, delayMs);
}

// Opens the port port_.number names and gives it its time on the search timer.
void Receiver::OpenSearchedPort() {
  if (OpenPort()) {
    Arm(searchTimer_, timings_.searchOpenedMs);
  } else {
    ClosePort();
    Arm(searchTimer_, timings_.searchFailedMs);
  }
}

// Closes the current port and opens the one port_.number names after the pause.
void Receiver::PauseBeforeOpening(bool connecting) {
  ClosePort();
  pendingOpening_ = {true, connecting};
  Arm(searchTimer_, timings_.portWaitMs);
}

void Receiver::ReadRememberedPort() {
  reg::Key key;
  if (reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()) != reg::ERROR_SUCCESS) {
    return;
  }
  std::int32_t value = -2;
  std::uint32_t type = reg::REG_NONE;
  std::uint32_t size = sizeof value;
  if (reg::RegQueryValueEx(key.get(), kUsedPortValue, &type, &value, &size) == reg::ERROR_SUCCESS &&
      type == reg::REG_DWORD && size == sizeof value && value >= -1) {
    port_.number = value;
  }
  value = 0;
  type = reg::REG_NONE;
  size = sizeof value;
  if (reg::RegQueryValueEx(key.get(), kUsedPortSpeedValue, &type, &value, &size) == reg::ERROR_SUCCESS &&
      type == reg::REG_DWORD && size == sizeof value && value > 0) {
    port_.baudRate = value;
  }
}

void Receiver::Start(wm::HWND host, ReceiverEvents events) {
  ClosePort();
  KillTimers();
  host_ = host;
  events_ = std::move(events);
  pendingOpening_ = {};
  skippedPort_ = -1;
  ReadRememberedPort();
  if (port_.number < 0) {
    state_.Set(Searching);
    port_.number = 0;
    ShowStatus(PortStatus(false, 0));
    OpenSearchedPort();
    return;
  }
  state_.Set(Connecting);
  ShowStatus(PortStatus(true, port_.number));
  if (OpenPort()) {
    Arm(connectTimer_, timings_.connectMs);
    return;
  }
  // The receiver may have moved to any other port: the scan runs from the first one, leaving
  // out the port that just failed.
  ClosePort();
  state_.Set(Searching);
  skippedPort_ = port_.number;
  port_.number = -1;
  Arm(searchTimer_, timings_.searchFailedMs);
}

// Opens "COMn:" for port_.number, sets it up and starts the reader thread on it.
bool Receiver::OpenPort() {
  ClosePort();
  reader_.Reset();
  if (!port_.handle.Open(PortName(port_.number), port_.baudRate)) return false;
  reader_.Start(port_.handle, port_.number, ++portSession_, state_);
  return true;
}

void Receiver::ClosePort() {
  reader_.Stop();
  port_.handle.Close();
}

void Receiver::Halt() {
  ClosePort();
  pendingOpening_ = {};
  KillTimers();
  Tell(events_.stopped);
}

bool Receiver::Stop() {
  state_.Set(Idle);
  Halt();
  return true;
}

bool Receiver::RunTimerStep(wm::TimerId id) {
  if (id == 0) return false;
  if (id == searchTimer_) {
    searchTimer_ = 0;
    ContinuePortSearch();
  } else if (id == connectTimer_) {
    connectTimer_ = 0;
    CheckRememberedPort();
  } else if (id == satelliteTimer_) {
    satelliteTimer_ = 0;
    SatelliteTimeout();
  } else {
    return false;
  }
  return true;
}

void Receiver::ContinuePortSearch() {
  wm::ResetIdleTimer();
  if (pendingOpening_.active) {
    pendingOpening_.active = false;
    ShowStatus(PortStatus(pendingOpening_.connecting, port_.number));
    OpenSearchedPort();
    return;
  }
  if (reader_.LastSentenceFromSatelliteReceiver()) return;
  const std::int32_t next = NextScannedPort(port_.number);
  if (next > kLastPort) {
    KillTimers();
    ClosePort();
    state_.Set(NotFound);
    port_.number = -1;
    ShowStatus("GPS Rx not found");
    Tell(events_.stopped);
    StoreUsedPort(-1);
    return;
  }
  port_.number = next;
  PauseBeforeOpening(false);
}

void Receiver::CheckRememberedPort() {
  wm::ResetIdleTimer();
  if (reader_.LastSentenceFromSatelliteReceiver()) return;
  // The receiver has moved: scan from the first port.
  ClosePort();
  state_.Set(Searching);
  port_.number = 0;
  PauseBeforeOpening(true);
}

void Receiver::SatelliteTimeout() {
  Halt();
  state_.Set(NoSatellites);
  ShowStatus("GPS satellites are\ninvisible in this position");
}

// What the reader of a port still open has handed over.
void Receiver::TakeReport(const ReaderReport& report) {
  if (report.session != portSession_ || !port_.handle.IsOpen()) return;
  if (report.found) {
    wm::KillTimer(host_, std::exchange(searchTimer_, 0));
    wm::KillTimer(host_, std::exchange(connectTimer_, 0));
    Arm(satelliteTimer_, timings_.satelliteMs);
  }
  if (report.progress) ShowStatus(*report.progress);
  if (report.position) AcceptPosition(*report.position);
}

void Receiver::AcceptPosition(const AcceptedPosition& position) {
  AppSettings.lastLatitude = position.position.latitude;
  AppSettings.lastLongitude = position.position.longitude;
  AppSettings.lastDate = position.date;
  Stop();
  Tell(events_.positionFound, position);
}
