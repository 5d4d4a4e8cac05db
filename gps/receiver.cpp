#include "gps/receiver.h"

#include <string>
#include <system_error>
#include <thread>

#include "gps/nmea.h"
#include "gps/reader.h"
#include "platform/registry.h"
#include "settings/settings.h"

wm::HWND gpsStatusWindow = nullptr;
ReceiverPortRecord ReceiverPort;

namespace {

constexpr std::int32_t kLastPort = 9;

ReceiverTimings timings;

// Counts the openings of a port; what a reader thread hands over names the opening it came from.
unsigned portSession = 0;

// A remembered port that could not be opened: the scan that follows leaves it out (-1 = none).
std::int32_t skippedPort = -1;

// The port the scan tries after number (-1 for the first), or kLastPort + 1 when none is left.
std::int32_t NextScannedPort(std::int32_t number) {
  ++number;
  if (number == skippedPort) ++number;
  return number;
}

// The search pauses between closing one port and opening the next on SearchTimer, so the
// user-interface thread never sleeps: the pending opening is carried out when the timer fires.
struct PendingOpening {
  bool active = false;
  bool connecting = false;  // shows "Connecting..." rather than "Searching..."
};
PendingOpening pendingOpening;

// The one reader thread. Defined after ReceiverPort, so at the end of the process the thread is
// stopped and joined before the port it reads is destroyed.
class ReaderThreadHolder {
 public:
  ReaderThreadHolder() = default;
  ReaderThreadHolder(const ReaderThreadHolder&) = delete;
  ReaderThreadHolder& operator=(const ReaderThreadHolder&) = delete;
  ~ReaderThreadHolder() { Stop(); }

  void Start(std::int32_t portNumber, unsigned session) {
    try {
      thread_ = std::thread(ReaderThread, &ReceiverPort.handle, portNumber, session);
    } catch (const std::system_error&) {
      // No thread: the port stays open and silent until a timer step closes it.
    }
  }
  void Stop() {
    if (!thread_.joinable()) return;
    ReceiverPort.handle.Interrupt();
    thread_.join();
  }

 private:
  std::thread thread_;
};
ReaderThreadHolder readerThread;

ReceiverEvents events;

// Calls one handler of events. A copy is called, so a handler may start the receiver again.
template <typename Handler, typename... Args>
void Tell(const Handler& handler, const Args&... args) {
  if (const auto call = handler) call(args...);
}

std::string PortName(std::int32_t number) { return "COM" + std::to_string(number) + ":"; }

std::string PortStatus(bool connecting, std::int32_t number) {
  return std::string(connecting ? "Connecting" : "Searching") + " GPS Rx\nin port COM" +
         std::to_string(number) + "...";
}

void ShowStatus(const std::string& text) { Tell(events.status, text); }

void KillReceiverTimers() {
  wm::KillTimer(gpsStatusWindow, SearchTimer);
  wm::KillTimer(gpsStatusWindow, ConnectTimer);
  wm::KillTimer(gpsStatusWindow, SatelliteTimer);
}

// Opens the port ReceiverPort.number names and gives it its time on SearchTimer.
void OpenSearchedPort() {
  if (OpenReceiverPort(PortName(ReceiverPort.number))) {
    wm::SetTimer(gpsStatusWindow, SearchTimer, timings.searchOpenedMs);
  } else {
    CloseReceiverPort();
    wm::SetTimer(gpsStatusWindow, SearchTimer, timings.searchFailedMs);
  }
}

// Closes the current port and opens the one ReceiverPort.number names after the pause.
void PauseBeforeOpening(bool connecting) {
  CloseReceiverPort();
  pendingOpening = {true, connecting};
  wm::SetTimer(gpsStatusWindow, SearchTimer, timings.portWaitMs);
}

void ReadRememberedPort() {
  reg::Key key;
  if (reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()) != reg::ERROR_SUCCESS) {
    return;
  }
  std::int32_t value = -2;
  std::uint32_t type = reg::REG_NONE;
  std::uint32_t size = sizeof value;
  if (reg::RegQueryValueEx(key.get(), kUsedPortValue, &type, &value, &size) == reg::ERROR_SUCCESS &&
      type == reg::REG_DWORD && size == sizeof value && value >= -1) {
    ReceiverPort.number = value;
  }
  value = 0;
  type = reg::REG_NONE;
  size = sizeof value;
  if (reg::RegQueryValueEx(key.get(), kUsedPortSpeedValue, &type, &value, &size) == reg::ERROR_SUCCESS &&
      type == reg::REG_DWORD && size == sizeof value && value > 0) {
    ReceiverPort.baudRate = value;
  }
}

void ForgetPort() {
  reg::Key key;
  if (reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()) != reg::ERROR_SUCCESS) {
    return;
  }
  const std::int32_t none = -1;
  reg::RegSetValueEx(key.get(), kUsedPortValue, reg::REG_DWORD, &none, sizeof none);
}

}  // namespace

void StartReceiver(ReceiverEvents subscriber) {
  CloseReceiverPort();
  events = std::move(subscriber);
  KillReceiverTimers();
  pendingOpening = {};
  skippedPort = -1;
  ReadRememberedPort();
  if (ReceiverPort.number < 0) {
    ReceiverState = Searching;
    ReceiverPort.number = 0;
    ShowStatus(PortStatus(false, 0));
    OpenSearchedPort();
    return;
  }
  ReceiverState = Connecting;
  ShowStatus(PortStatus(true, ReceiverPort.number));
  if (OpenReceiverPort(PortName(ReceiverPort.number))) {
    wm::SetTimer(gpsStatusWindow, ConnectTimer, timings.connectMs);
    return;
  }
  // The receiver may have moved to any other port: the scan runs from the first one, leaving
  // out the port that just failed.
  CloseReceiverPort();
  ReceiverState = Searching;
  skippedPort = ReceiverPort.number;
  ReceiverPort.number = -1;
  wm::SetTimer(gpsStatusWindow, SearchTimer, timings.searchFailedMs);
}

bool OpenReceiverPort(std::string_view portName) {
  CloseReceiverPort();
  ResetReaderForPort();
  ResetGpsFixForPort();
  if (!ReceiverPort.handle.Open(portName, ReceiverPort.baudRate)) return false;
  readerThread.Start(ReceiverPort.number, ++portSession);
  return true;
}

bool CloseReceiverPort() {
  readerThread.Stop();
  ReceiverPort.handle.Close();
  return true;
}

bool StopReceiver() {
  CloseReceiverPort();
  pendingOpening = {};
  KillReceiverTimers();
  Tell(events.stopped);
  return true;
}

void ContinuePortSearch() {
  wm::KillTimer(gpsStatusWindow, SearchTimer);
  wm::ResetIdleTimer();
  if (pendingOpening.active) {
    pendingOpening.active = false;
    ShowStatus(PortStatus(pendingOpening.connecting, ReceiverPort.number));
    OpenSearchedPort();
    return;
  }
  if (LastSentenceFromSatelliteReceiver()) return;
  const std::int32_t next = NextScannedPort(ReceiverPort.number);
  if (next > kLastPort) {
    KillReceiverTimers();
    CloseReceiverPort();
    ReceiverState = NotFound;
    ReceiverPort.number = -1;
    ShowStatus("GPS Rx not found");
    Tell(events.stopped);
    ForgetPort();
    return;
  }
  ReceiverPort.number = next;
  PauseBeforeOpening(false);
}

void CheckRememberedPort() {
  wm::KillTimer(gpsStatusWindow, ConnectTimer);
  wm::ResetIdleTimer();
  if (LastSentenceFromSatelliteReceiver()) return;
  // The receiver has moved: scan from the first port.
  CloseReceiverPort();
  ReceiverState = Searching;
  ReceiverPort.number = 0;
  PauseBeforeOpening(true);
}

bool RunReceiverTimerStep(std::uintptr_t id) {
  switch (id) {
    case SearchTimer:
      ContinuePortSearch();
      return true;
    case ConnectTimer:
      CheckRememberedPort();
      return true;
    case SatelliteTimer:
      SatelliteTimeout();
      return true;
    default:
      return false;
  }
}

void SatelliteTimeout() {
  KillReceiverTimers();
  StopReceiver();
  ReceiverState = NoSatellites;
  ShowStatus("GPS satellites are\ninvisible in this position");
}

void SetReceiverTimingsForTesting(const ReceiverTimings& t) { timings = t; }

bool PortSessionOpen(unsigned session) {
  return session == portSession && ReceiverPort.handle.IsOpen();
}

unsigned SatelliteTimerPeriod() { return timings.satelliteMs; }

void AcceptPosition(unsigned session, const AcceptedPosition& position) {
  if (!PortSessionOpen(session)) return;
  AppSettings.lastLatitude = position.latitude;
  AppSettings.lastLongitude = position.longitude;
  AppSettings.lastDate = position.date;
  ReceiverState = Idle;
  StopReceiver();
  Tell(events.positionFound, position);
}

void ReportReceiverStatus(const std::string& text) { ShowStatus(text); }
