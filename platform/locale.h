// The user's locale formats for a time of day and a date, as screens show them.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace clk {

// The user's locale for times and dates, from LC_ALL, LC_TIME or LANG (the first one set, as the
// C library chooses), without encoding or modifier: "de_DE.UTF-8" gives "de_DE". "C", "POSIX" or
// nothing set gives "en_US".
std::string UserTimeLocale();

// The locale's short time without seconds ("14:05" in de_DE, "2:05 PM" in en_US).
// An empty locale means UserTimeLocale(). Falls back to "HH:MM" when the locale cannot format.
std::string ShortTimeText(const SystemTime& st, std::string_view locale = {});
// The locale's short date with the full year ("01.03.2024" in de_DE, "3/1/2024" in en_US).
// Falls back to "YYYY-MM-DD" when the locale cannot format.
std::string ShortDateText(const SystemTime& st, std::string_view locale = {});

}  // namespace clk
