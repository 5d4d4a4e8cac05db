// Decoding of RMC and GGA sentences into a position, and the rule that decides when a decoded
// position is trusted (the sentences' field layouts stand above their decoders).
//
// A GGA with fix quality above 0 and a complete position is trusted at once. An RMC with status
// "A" and a complete position is counted while no GGA fix is known, and the third one counted
// since the port was opened is trusted. A coordinate with 60 minutes or more, or a hemisphere
// other than "N"/"S" ("E"/"W" for the longitude), makes the position incomplete. The time of a
// position is the local clock when it was decoded, not the time in the sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/position.h"

// The decoding state. Belongs to whoever decodes (the receiver's reader thread).
struct GpsFixRecord {
  double latitude = 0.0;             // signed after a decode (north positive)
  std::optional<double> previousLatitude;   // before the latest decode; none until one is kept
  char latitudeHemisphere = 0;       // first character of the latest N/S field
  double longitude = 0.0;            // signed after a decode (east positive)
  std::optional<double> previousLongitude;
  char longitudeHemisphere = 0;
  double rmcTime = 0.0;              // OLE date of the last RMC with status "A"; 0.0 = never
  double ggaTime = 0.0;              // OLE date of the last GGA with a fix-quality field
  std::uint32_t rmcCount = 0;        // RMC positions counted since the port was opened, 0..3
  std::int32_t rmcActive = 0;        // the latest RMC said "A" and had every position field
  std::int32_t ggaFixQuality = 0;    // of the latest GGA; 0 = no fix
};

// What opening a port resets: the previous coordinates and the RMC count.
void ResetGpsFixForPort(GpsFixRecord& fix);

// A trusted position and its time (OLE date, local time).
struct AcceptedPosition {
  Position position;
  double date = 0.0;
};

double DmsToDegrees(double degrees, double minutes, double seconds);

// What a sentence told about the fix: nothing, that the last one has gone stale (an RMC long after
// the last valid RMC or GGA), or a decoded RMC or GGA position.
enum class FixFinding { None, Stale, Rmc, Gga };

// What decoding one sentence found: the number of fields when the sentence passed its decoder's
// tests (else 0), the finding, and the position when it is trusted.
struct Decoded {
  int fields = 0;
  FixFinding finding = FixFinding::None;
  std::optional<AcceptedPosition> accepted;
};

// Decodes one sentence, from the "$" up to, not including, the "*", into the decoding state,
// and tells what it found. RMC and GGA of any talker are decoded; they pass with at least six
// fields (the address counting as the first). A shorter one is read into the state as far as its
// fields go (an RMC's status and time, say) but finds nothing; any other sentence finds nothing
// and leaves the state alone.
Decoded Decode(std::string_view sentence, GpsFixRecord& fix);

// True when the sentence comes from a satellite receiver: "$GP" (GPS) and the talkers of the
// other satellite systems and their combination ("$GN", "$GL", "$GA", "$GB", "$BD", "$GQ").
bool HasSatelliteTalker(std::string_view sentence);
// The same, or a proprietary sentence ("$P...").
bool IsReceiverSentence(std::string_view sentence);
