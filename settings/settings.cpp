#include "settings/settings.h"

#include <bit>
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/registry.h"

// The stored doubles are the field's bytes, which are little-endian only on such a host.
static_assert(std::endian::native == std::endian::little);

AppSettingsRecord AppSettings;

namespace {

constexpr double MilesRow(int miles) { return miles * 1000.0 / kMilesPerKilometre; }

// One persisted field: its value name, where it lives in the record, and its width in bytes.
struct PersistedField {
  std::string_view name;
  void* (*address)(AppSettingsRecord&);
  std::uint32_t width;
};

template <auto Member>
constexpr PersistedField Field(std::string_view name) {
  using T = std::remove_reference_t<decltype(std::declval<AppSettingsRecord&>().*Member)>;
  return {name, [](AppSettingsRecord& r) -> void* { return &(r.*Member); }, sizeof(T)};
}

// The nine values in the order in which they are loaded and saved.
constexpr std::array<PersistedField, 9> kPersistedFields = {
    Field<&AppSettingsRecord::alertDistanceIndex>("Alert distance"),
    Field<&AppSettingsRecord::hideWarning>("Alert warning"),
    Field<&AppSettingsRecord::gpsAlways>("GPS Rx always"),
    Field<&AppSettingsRecord::autoDownloadIndex>("Autodownload time"),
    Field<&AppSettingsRecord::downloadMap>("Download map"),
    Field<&AppSettingsRecord::donate>("Paypal donate"),
    Field<&AppSettingsRecord::lastLatitude>("Last latitude"),
    Field<&AppSettingsRecord::lastLongitude>("Last longitude"),
    Field<&AppSettingsRecord::lastDate>("Last date"),
};

// One load or save at a time in this process; the store itself serialises processes.
std::mutex storeMutex;

}  // namespace

const std::array<AlertDistanceRow, kAlertDistanceRows> AlertDistanceTable = {{
    {"10 km", 10000.0},
    {"10 miles", MilesRow(10)},
    {"25 km", 25000.0},
    {"25 miles", MilesRow(25)},
    {"50 km", 50000.0},
    {"50 miles", MilesRow(50)},
    {"100 km", 100000.0},
    {"100 miles", MilesRow(100)},
    {"250 km", 250000.0},
    {"250 miles", MilesRow(250)},
    {"500 km", 500000.0},
    {"500 miles", MilesRow(500)},
    {"1000 km", 1000000.0},
    {"1000 miles", MilesRow(1000)},
}};

double AlertRadiusForIndex(std::int32_t index) {
  if (index >= 0 && index < kAlertDistanceRows - 1) return AlertDistanceTable[index].radius;
  return AlertDistanceTable[kAlertDistanceRows - 1].radius;
}

bool UsesKilometres(std::int32_t index) {
  return index >= 0 && index < kAlertDistanceRows && index % 2 == 0;
}

bool LoadSettings() {
  bool opened = false;
  {
    std::lock_guard lock(storeMutex);
    reg::Key key;
    opened = reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()) == reg::ERROR_SUCCESS;
    if (opened) {
      for (const PersistedField& f : kPersistedFields) {
        // A missing value leaves the field alone, a shorter one fills only its first bytes, a
        // longer one is refused by the store and the field keeps its value.
        std::uint32_t size = f.width;
        reg::RegQueryValueEx(key.get(), f.name, nullptr, f.address(AppSettings), &size);
      }
    }
  }
  AppSettings.alertRadius = AlertRadiusForIndex(AppSettings.alertDistanceIndex);
  return opened;
}

bool SaveSettings() {
  std::lock_guard lock(storeMutex);
  reg::Key key;
  if (reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()) != reg::ERROR_SUCCESS) {
    return false;
  }
  for (const PersistedField& f : kPersistedFields) {
    // A failed value makes the close discard the whole save.
    if (reg::RegSetValueEx(key.get(), f.name, reg::REG_DWORD, f.address(AppSettings), f.width) !=
        reg::ERROR_SUCCESS) {
      return false;
    }
  }
  return key.Close() == reg::ERROR_SUCCESS;
}
