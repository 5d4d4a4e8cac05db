// The receiver's reader thread: frames the port's bytes into sentences, keeps the latest one for
// the search steps, reports the first sentence and the progress, and decodes RMC and GGA.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial.h"

// Reads port until it is interrupted, the device goes, the receiver is switched off or a
// position is accepted. portNumber is remembered in the registry at the first sentence; session
// names the opening of the port, so that what the thread hands to the user-interface thread is
// dropped once that port has been closed.
void ReaderThread(serial::Port* port, std::int32_t portNumber, unsigned session);

// What opening a port resets (before the thread starts): the latest sentence, the first-sentence
// flag and the progress dots.
void ResetReaderForPort();
// Whether the latest sentence came from a satellite receiver. Any thread.
bool LastSentenceFromSatelliteReceiver();

// Defined by the port search, called on the user-interface thread: true while the port opened
// as session is still open.
bool PortSessionOpen(unsigned session);
// Defined by the port search: takes an accepted position (user-interface thread).
struct AcceptedPosition;
void AcceptPosition(unsigned session, const AcceptedPosition& position);
// Defined by the port search: tells the receiver's subscriber a status text (user-interface thread).
void ReportReceiverStatus(const std::string& text);
// The period of the satellite timer.
unsigned SatelliteTimerPeriod();
