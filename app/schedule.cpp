#include "app/schedule.h"

#include <random>

#include "platform/runat.h"
#include "settings/settings.h"

namespace {

// The interval of each row of the auto-download list, in days; 0 registers nothing.
constexpr double kIntervals[] = {
    0.0,         // "never: manually"
    1.0,         // "every day"
    1.0 / 2.0,   // "every 12 hours"
    1.0 / 4.0,   // "every 6 hours"
    1.0 / 6.0,   // "every 4 hours"
    1.0 / 12.0,  // "every 2 hours"
    1.0 / 24.0,  // "every hour"
};
constexpr int kEveryDay = 1;

// A fresh random number from the system for each call, so that no generator state is kept.
unsigned FreshRandom() { return static_cast<unsigned>(std::random_device{}() & 0x7FFFFFFF); }

}  // namespace

bool NextRunTime(const clk::SystemTime& now, int autoDownloadIndex, clk::SystemTime* next) {
  constexpr int rows = static_cast<int>(std::size(kIntervals));
  if (autoDownloadIndex <= 0 || autoDownloadIndex >= rows) return false;
  double date = 0.0;
  if (!clk::SystemTimeToOleDate(now, &date)) return false;
  if (!clk::OleDateToSystemTime(date + kIntervals[autoDownloadIndex], next)) return false;
  // Daily checks start early in the morning; every check starts in the first quarter of its
  // hour, spread so that not every device asks the feed at the same moment.
  if (autoDownloadIndex == kEveryDay) next->hour = 6 + static_cast<int>(FreshRandom() % 4);
  next->minute = static_cast<int>(FreshRandom() % 15);
  return true;
}

void ScheduleNextRun(const std::string& executablePath) {
  clk::SystemTime next;
  if (!NextRunTime(clk::GetLocalTime(), AppSettings.autoDownloadIndex, &next)) return;
  runat::RegisterStart(executablePath, clk::SystemTimeToTimeT(next));
}
