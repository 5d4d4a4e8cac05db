// The persisted settings record, its registry storage, the alert radius table and the rule that
// decides between kilometres and miles.
//
// AppSettings is read and written on the user-interface thread only; the receiver's thread hands
// each accepted position to that thread before it is stored. SaveSettings writes all nine values
// in one registry transaction.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "settings/position.h"

struct AppSettingsRecord {
  std::int32_t alertDistanceIndex = 3;  // "Alert distance"
  std::int32_t hideWarning = 0;         // "Alert warning"
  std::int32_t gpsAlways = 0;           // "GPS Rx always"
  std::int32_t autoDownloadIndex = 1;   // "Autodownload time"
  std::int32_t downloadMap = 1;         // "Download map"
  std::int32_t donate = 1;              // "Paypal donate"
  double lastLatitude = 200.0;          // "Last latitude"; 200.0 = unknown
  double lastLongitude = 200.0;         // "Last longitude"
  double lastDate = 0.0;                // "Last date", OLE date; 0.0 = never
  double alertRadius = 40233.61244731408;  // metres, derived from alertDistanceIndex
};
extern AppSettingsRecord AppSettings;

inline constexpr std::string_view kSettingsKey = "Software\\Kestova\\QIRN.ALERT";

struct AlertDistanceRow {
  std::string_view text;
  double radius;  // metres
};
inline constexpr int kAlertDistanceRows = 14;
extern const std::array<AlertDistanceRow, kAlertDistanceRows> AlertDistanceTable;

double AlertRadiusForIndex(std::int32_t index);
bool UsesKilometres(std::int32_t index);
// Miles in a kilometre: every distance shown in miles is kilometres times this.
inline constexpr double kMilesPerKilometre = 0.621371;

// Reads the nine values that are stored and recomputes alertRadius (also when nothing could be
// read). False when the key could not be opened; the fields then keep their values.
bool LoadSettings();
// Writes the nine values as one transaction; false (and nothing written) when that failed.
bool SaveSettings();

// The stored position (200.0 for a coordinate not known).
inline Position StoredPosition() { return {AppSettings.lastLatitude, AppSettings.lastLongitude}; }

// A coordinate is known when it is below 200.0.
inline bool PositionKnown(double latitude, double longitude) {
  return latitude < 200.0 && longitude < 200.0;
}
