// qirn-demo-seed: writes the program's settings into the registry store ($QIRN_REGISTRY) so that
// a demo or a test run starts from a known state. Values not named keep what the store holds
// (or the program's defaults).
//
//   qirn-demo-seed [--alert-distance 0..13] [--hide-warning 0|1] [--gps-always 0|1]
//                  [--auto-download 0..6] [--download-map 0|1] [--donate 0|1]
//                  [--position LAT,LON] [--position-age-minutes N] [--gps-port -1..9]
//
// --position also stamps "Last date" with the local time minus --position-age-minutes (0 unless
// given). --gps-port writes the remembered receiver port ("GPS Rx used port").
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "demo/cli.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "settings/settings.h"

namespace {

constexpr std::string_view kUsage =
    "usage: qirn-demo-seed [--alert-distance 0..13] [--hide-warning 0|1] [--gps-always 0|1]\n"
    "                      [--auto-download 0..6] [--download-map 0|1] [--donate 0|1]\n"
    "                      [--position LAT,LON] [--position-age-minutes N] [--gps-port -1..9]\n";
constexpr std::string_view kReceiverKey = "Software\\Kestova\\GPS";

bool SetInt(std::string_view value, long low, long high, std::int32_t* field) {
  long v = 0;
  if (!demo::ParseBoundedInt(value, low, high, &v)) return false;
  *field = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  LoadSettings();
  bool havePosition = false;
  demo::Position position;
  long ageMinutes = 0;
  long gpsPort = -2;  // not given
  const bool ok = demo::ParseOptionPairs(argc, argv, [&](std::string_view name, std::string_view value) {
    if (name == "--alert-distance") return SetInt(value, 0, kAlertDistanceRows - 1, &AppSettings.alertDistanceIndex);
    if (name == "--hide-warning") return SetInt(value, 0, 1, &AppSettings.hideWarning);
    if (name == "--gps-always") return SetInt(value, 0, 1, &AppSettings.gpsAlways);
    if (name == "--auto-download") return SetInt(value, 0, 6, &AppSettings.autoDownloadIndex);
    if (name == "--download-map") return SetInt(value, 0, 1, &AppSettings.downloadMap);
    if (name == "--donate") return SetInt(value, 0, 1, &AppSettings.donate);
    if (name == "--position") return havePosition = demo::ParsePosition(value, &position);
    if (name == "--position-age-minutes") return demo::ParseBoundedInt(value, 0, 60L * 24 * 3650, &ageMinutes);
    if (name == "--gps-port") return demo::ParseBoundedInt(value, -1, 9, &gpsPort);
    return false;
  });
  if (!ok) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  if (havePosition) {
    AppSettings.lastLatitude = position.latitude;
    AppSettings.lastLongitude = position.longitude;
    AppSettings.lastDate = clk::RefreshCurrentTime().date - static_cast<double>(ageMinutes) / 1440.0;
  }
  if (!SaveSettings()) {
    std::fprintf(stderr, "qirn-demo-seed: cannot write the settings to %s\n", reg::StorePath().c_str());
    return 1;
  }
  if (gpsPort != -2) {
    reg::Key key;
    const std::int32_t port = static_cast<std::int32_t>(gpsPort);
    if (reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()) != reg::ERROR_SUCCESS ||
        reg::RegSetValueEx(key.get(), "GPS Rx used port", reg::REG_DWORD, &port, sizeof port) !=
            reg::ERROR_SUCCESS ||
        key.Close() != reg::ERROR_SUCCESS) {
      std::fprintf(stderr, "qirn-demo-seed: cannot write the receiver port to %s\n", reg::StorePath().c_str());
      return 1;
    }
  }
  return 0;
}
