// The settings record and its nine stored values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "store_fixture.h"

namespace {

using SettingsTest = StoreTest;

// Compares bytes rather than values, so -0.0 differs from 0.0 and a NaN can equal itself.
template <typename T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Index 3 is the 25 miles row, and the default radius matches it. 200.0 lies outside both the
// latitude and the longitude range.
void ExpectDefaults() {
  EXPECT_EQ(AppSettings.alertDistanceIndex, 3);
  EXPECT_EQ(AppSettings.alertRadius, 40233.61244731408);
  EXPECT_EQ(AppSettings.hideWarning, 0);
  EXPECT_EQ(AppSettings.gpsAlways, 0);
  EXPECT_EQ(AppSettings.autoDownloadIndex, 1);
  EXPECT_EQ(AppSettings.downloadMap, 1);
  EXPECT_EQ(AppSettings.donate, 1);
  EXPECT_EQ(AppSettings.lastLatitude, 200.0);
  EXPECT_EQ(AppSettings.lastLongitude, 200.0);
  EXPECT_EQ(AppSettings.lastDate, 0.0);
}

// The 14 rows alternate kilometres and miles, so even indexes are kilometres. Any index outside 0
// to 13, the int32 extremes included, gets the last row's radius and counts as miles, just as 13
// does.
TEST(AlertDistance, TableRadiiUnitsAndIndexRule) {
  const struct {
    const char* text;
    double radius;
  } expected[kAlertDistanceRows] = {
      {"10 km", 10000.0},       {"10 miles", 16093.444978925634},   {"25 km", 25000.0},
      {"25 miles", 40233.61244731408}, {"50 km", 50000.0},          {"50 miles", 80467.22489462816},
      {"100 km", 100000.0},     {"100 miles", 160934.44978925632},  {"250 km", 250000.0},
      {"250 miles", 402336.12447314087}, {"500 km", 500000.0},      {"500 miles", 804672.2489462817},
      {"1000 km", 1000000.0},   {"1000 miles", 1609344.4978925635},
  };
  for (int i = 0; i < kAlertDistanceRows; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(AlertDistanceTable[i].text, expected[i].text);
    EXPECT_EQ(AlertDistanceTable[i].radius, expected[i].radius);
    EXPECT_EQ(UsesKilometres(i), i % 2 == 0);
  }
  const struct {
    std::int32_t index;
    double radius;
    bool kilometres;
  } rule[] = {
      {0, 10000.0, true},  {8, 250000.0, true},  {9, 402336.12447314087, false},
      {12, 1000000.0, true}, {13, 1609344.4978925635, false}, {-1, 1609344.4978925635, false},
      {14, 1609344.4978925635, false}, {99, 1609344.4978925635, false},
      {std::numeric_limits<std::int32_t>::min(), 1609344.4978925635, false},
      {std::numeric_limits<std::int32_t>::max(), 1609344.4978925635, false},
  };
  for (const auto& c : rule) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(AlertRadiusForIndex(c.index), c.radius);
    EXPECT_EQ(UsesKilometres(c.index), c.kilometres);
  }
}

// With no store, the load reports false and the record keeps every default.
TEST_F(SettingsTest, FirstRunKeepsTheDefaults) {
  EXPECT_FALSE(LoadSettings());
  ExpectDefaults();
}

TEST_F(SettingsTest, SaveThenLoadIsBitForBit) {
  // -0.0 and a latitude with a last-place digit show that the exact bytes are stored, not a
  // rounded value.
  const double latitude = 59.91273000000001, longitude = -0.0;
  const double date = 45358.58715277778;
  // Fields in declaration order: index 7, hideWarning and gpsAlways 1, autoDownloadIndex 6,
  // downloadMap and donate 0, then latitude, longitude, date and a radius of 0.0. The radius is
  // not stored; the load derives it from index 7, the 100 miles row.
  AppSettings = {7, 1, 1, 6, 0, 0, latitude, longitude, date, 0.0};
  ASSERT_TRUE(SaveSettings());
  AppSettings = AppSettingsRecord{};
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(AppSettings.alertDistanceIndex, 7);
  EXPECT_EQ(AppSettings.alertRadius, 160934.44978925632);
  EXPECT_EQ(AppSettings.hideWarning, 1);
  EXPECT_EQ(AppSettings.gpsAlways, 1);
  EXPECT_EQ(AppSettings.autoDownloadIndex, 6);
  EXPECT_EQ(AppSettings.downloadMap, 0);
  EXPECT_EQ(AppSettings.donate, 0);
  EXPECT_TRUE(SameBits(AppSettings.lastLatitude, latitude));
  EXPECT_TRUE(SameBits(AppSettings.lastLongitude, longitude));
  EXPECT_TRUE(SameBits(AppSettings.lastDate, date));

  // Every value is the field's bytes with the type code REG_DWORD.
  const struct {
    const char* name;
    std::uint32_t size;
    const void* bytes;
  } stored[] = {
      {"Alert distance", 4, "\x07\0\0\0"}, {"Alert warning", 4, "\x01\0\0\0"},
      {"GPS Rx always", 4, "\x01\0\0\0"},  {"Autodownload time", 4, "\x06\0\0\0"},
      {"Download map", 4, "\0\0\0\0"},     {"Paypal donate", 4, "\0\0\0\0"},
      {"Last latitude", 8, &latitude},     {"Last longitude", 8, &longitude},
      {"Last date", 8, &date},
  };
  reg::Key key;
  ASSERT_EQ(reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()), reg::ERROR_SUCCESS);
  for (const auto& s : stored) {
    SCOPED_TRACE(s.name);
    unsigned char buffer[16] = {};
    std::uint32_t type = 0, size = sizeof buffer;
    ASSERT_EQ(reg::RegQueryValueEx(key.get(), s.name, &type, buffer, &size), reg::ERROR_SUCCESS);
    EXPECT_EQ(type, reg::REG_DWORD);
    ASSERT_EQ(size, s.size);
    EXPECT_EQ(std::memcmp(buffer, s.bytes, size), 0);
  }
}

TEST_F(SettingsTest, StoredValuesOfOtherSizesAndMissingValues) {
  // What another tool may have left in the store, and what each field then holds.
  const std::int32_t alert = 12;
  const std::uint32_t shortDate = 0x12345678;
  const std::int64_t longFlag = 0x0000000100000001;
  const unsigned char twoBytes[2] = {0x05, 0x00};
  const unsigned char sixteen[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Put("Alert distance", &alert, 4);
  Put("Last date", &shortDate, 4);                     // a true 32-bit number
  Put("Donate", &longFlag, 8);                         // not one of the nine names
  Put("Paypal donate", &longFlag, 8);                  // longer than its field
  Put("Last latitude", sixteen, sizeof sixteen);       // longer than its field
  Put("autodownload TIME", twoBytes, sizeof twoBytes);  // shorter, in other letter case
  AppSettings.lastDate = 45358.5;
  AppSettings.lastLongitude = 10.5;  // no stored value: keeps what it held
  ASSERT_TRUE(LoadSettings());

  // Names match in any letter case. A value of the field's size replaces it, a shorter one
  // overwrites only its first bytes, and longer or unknown values are ignored.
  double expectedDate = 45358.5;
  std::memcpy(&expectedDate, &shortDate, 4);  // only the low four bytes are replaced
  EXPECT_TRUE(SameBits(AppSettings.lastDate, expectedDate));
  EXPECT_EQ(AppSettings.alertDistanceIndex, 12);
  // Index 12 is the 1000 km row.
  EXPECT_EQ(AppSettings.alertRadius, 1000000.0);
  EXPECT_EQ(AppSettings.donate, 1);
  // The 16-byte value was ignored, so latitude keeps its default.
  EXPECT_EQ(AppSettings.lastLatitude, 200.0);
  EXPECT_EQ(AppSettings.autoDownloadIndex, 5);  // low two bytes 5, high two bytes kept from 1 = 0
  EXPECT_EQ(AppSettings.lastLongitude, 10.5);
  EXPECT_EQ(AppSettings.hideWarning, 0);
}

// Out-of-range indexes are kept as stored, but their radius comes from the last row. Each Put
// leaves a store to read, so the load's result is not checked.
TEST_F(SettingsTest, StoredAlertDistanceGivesItsRadius) {
  const struct {
    std::int32_t stored;
    double radius;
  } cases[] = {{13, 1609344.4978925635}, {-1, 1609344.4978925635}, {99, 1609344.4978925635},
               {12, 1000000.0},          {0, 10000.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Put("Alert distance", &c.stored, 4);
    LoadSettings();
    EXPECT_EQ(AppSettings.alertDistanceIndex, c.stored);
    EXPECT_EQ(AppSettings.alertRadius, c.radius);
  }
}

TEST_F(SettingsTest, UnusableStoreKeepsDefaultsAndReportsTheFailedSave) {
  // A file of 8192 identical non-database bytes, then the folder itself used as a store path;
  // either one makes both load and save fail.
  std::ofstream(folder_ / "corrupt.sqlite") << std::string(8192, '\x5a');
  const std::filesystem::path stores[] = {folder_ / "corrupt.sqlite", folder_};
  for (const auto& store : stores) {
    SCOPED_TRACE(store);
    UseStore(store);
    AppSettings = AppSettingsRecord{};
    EXPECT_FALSE(LoadSettings());
    ExpectDefaults();
    AppSettings.lastLatitude = 1.0;
    EXPECT_FALSE(SaveSettings());
    EXPECT_EQ(AppSettings.lastLatitude, 1.0) << "the values in memory stay in force";
  }
}

// Save writes every field from memory. The stale 5 stored for Alert warning gives way to the 0
// held in memory, and the in-memory download index 4 is stored along with it.
TEST_F(SettingsTest, SaveWritesAllNineInOneGoWhateverWasSavedBefore) {
  const std::int32_t stale = 5;
  Put("Alert warning", &stale, 4);
  AppSettings.autoDownloadIndex = 4;  // a Back on the download page: in memory only
  AppSettings.lastLatitude = 1.25;
  ASSERT_TRUE(SaveSettings());
  AppSettings = AppSettingsRecord{};
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(AppSettings.hideWarning, 0);
  EXPECT_EQ(AppSettings.autoDownloadIndex, 4);
  EXPECT_EQ(AppSettings.lastLatitude, 1.25);
}

}  // namespace
