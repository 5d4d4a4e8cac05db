// The receiver's reader thread: frames the port's bytes into sentences, keeps the latest one for
// the search steps, reports the first sentence and the progress, and decodes RMC and GGA.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "gps/framing.h"
#include "gps/nmea.h"
#include "gps/receiver_state.h"
#include "platform/serial.h"

inline constexpr std::string_view kReceiverKey = "Software\\Kestova\\GPS";
inline constexpr std::string_view kUsedPortValue = "GPS Rx used port";
inline constexpr std::string_view kUsedPortSpeedValue = "GPS Rx used port speed";

// Stores the port a receiver answered on, or -1 for none, as "GPS Rx used port".
void StoreUsedPort(std::int32_t portNumber);

// What the reader of one opening of a port hands to the user-interface thread, coalesced: that
// the receiver was found (its first sentence), the newest progress text and the accepted position.
struct ReaderReport {
  unsigned session = 0;
  bool found = false;
  std::optional<std::string> progress;
  std::optional<AcceptedPosition> position;
};

// One reader thread at a time. It reads until the port is interrupted, the device goes, the
// state turns Idle or a position is accepted; it only fills its report and never waits for the
// user-interface thread, which is woken to take the report and hands it to deliver. A report
// still on its way when the reader is destroyed is dropped.
class PortReader {
 public:
  explicit PortReader(std::function<void(const ReaderReport&)> deliver);
  ~PortReader();
  PortReader(const PortReader&) = delete;
  PortReader& operator=(const PortReader&) = delete;

  // What opening a port resets, whether or not it opens (the thread being stopped): the latest
  // sentence, the first-sentence flag, the progress dots, the report and the decoder's previous
  // coordinates and RMC count.
  void Reset();
  // Starts the thread on port (open, and kept until Stop). portNumber is remembered in the
  // registry at the first sentence; session names this opening in the reports.
  void Start(serial::Port& port, std::int32_t portNumber, unsigned session, ReceiverState& state);
  // Interrupts the port's wait and joins the thread.
  void Stop();
  // Whether the latest sentence came from a satellite receiver. Any thread.
  bool LastSentenceFromSatelliteReceiver() const;

 private:
  class Handover;

  void Read(serial::Port& port, std::int32_t portNumber, unsigned session, ReceiverState& state);
  bool ProcessSentence(std::string_view sentence, std::int32_t portNumber, unsigned session,
                       ReceiverState& state);
  void ReportProgress(unsigned session);
  void KeepLastSentence(std::string_view sentence);

  std::shared_ptr<Handover> handover_;
  serial::Port* port_ = nullptr;
  std::thread thread_;
  // The reader thread's own while it runs.
  GpsFixRecord fix_;
  bool receiverFound_ = false;
  int dotCount_ = 0;
  int lastSecond_ = -1;
  mutable std::mutex lastSentenceLock_;
  char lastSentence_[kSentenceBufferSize] = {};
};
