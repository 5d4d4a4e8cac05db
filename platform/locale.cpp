#include "platform/locale.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace clk {
namespace {

constexpr double kMsPerDay = 86'400'000.0;

// The broken-down time as an instant of ICU's timeline read in UTC, so that formatting it in UTC
// prints exactly the given fields whatever the machine's time zone.
bool ToUtcInstant(const SystemTime& st, UDate* instant) {
  double oleDate = 0.0;
  if (!SystemTimeToOleDate(st, &oleDate)) return false;
  // 30 December 1899 is 25569 days before 1 January 1970.
  const double days = std::trunc(oleDate) - 25569.0;
  const double ms = ((st.hour * 60.0 + st.minute) * 60.0 + st.second) * 1000.0 + st.milliseconds;
  *instant = days * kMsPerDay + ms;
  return true;
}

// A date pattern with a two-digit year field ("yy") turned into the full year ("y"); quoted
// literal text is left alone.
icu::UnicodeString WithFullYear(const icu::UnicodeString& pattern) {
  icu::UnicodeString out;
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length();) {
    const char16_t c = pattern.charAt(i);
    if (c == u'\'') quoted = !quoted;
    if (quoted || c != u'y') {
      out.append(c);
      ++i;
      continue;
    }
    int32_t run = 0;
    while (i + run < pattern.length() && pattern.charAt(i + run) == u'y') ++run;
    out.append(icu::UnicodeString(run == 2 ? 1 : run, u'y', run == 2 ? 1 : run));
    i += run;
  }
  return out;
}

// Formats a time (no seconds) or a date in the locale's short style.
bool FormatShort(const SystemTime& st, std::string_view localeName, bool date, std::string* out) {
  UDate instant = 0;
  if (!ToUtcInstant(st, &instant)) return false;
  const std::string name = localeName.empty() ? UserTimeLocale() : std::string(localeName);
  const icu::Locale locale(name.c_str());
  if (locale.isBogus()) return false;
  std::unique_ptr<icu::DateFormat> format(
      date ? icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)
           : icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  if (!format) return false;
  format->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
  if (date) {
    // The short date with the year in full, as the desktop shows it ("dd.MM.yy" -> "dd.MM.y").
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (!simple) return false;
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    simple->applyPattern(WithFullYear(pattern));
  }
  icu::UnicodeString text;
  format->format(instant, text);
  if (text.isBogus() || text.isEmpty()) return false;
  out->clear();
  text.toUTF8String(*out);
  return true;
}

}  // namespace

std::string UserTimeLocale() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en_US";
  return name;
}

std::string ShortTimeText(const SystemTime& st, std::string_view locale) {
  std::string text;
  if (FormatShort(st, locale, false, &text)) return text;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", st.hour % 100, st.minute % 100);
  return buffer;
}

std::string ShortDateText(const SystemTime& st, std::string_view locale) {
  std::string text;
  if (FormatShort(st, locale, true, &text)) return text;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", st.year % 10000, st.month % 100, st.day % 100);
  return buffer;
}

}  // namespace clk
