#include "ui/time_phrases.h"

#include <cmath>
#include <string_view>

#include "platform/clock.h"
#include "platform/locale.h"

const PhraseSet ReceivedPhrases = {
    "It's received today at ",    " (a while ago)", " (%dmin. ago)", "It's received yesterday at ",
    "It's received %d days ago at ", "It's received at ", " ",
};
const PhraseSet SavedPhrases = {
    "It's saved today at ",    " (a while ago)", " (%dmin. ago)", "It's saved yesterday at ",
    "It's saved %d days ago at ", "It's saved at ", " ",
};
const PhraseSet MapSavedPhrases = {
    ", saved today at ", nullptr, nullptr, ", saved yesterday at ", ", saved %d days ago at ",
    ", saved at ", " ",
};

namespace {

constexpr double kOneMinute = 1.0 / 1440;
constexpr double kOneHour = 1.0 / 24;

// The phrase text with its "%d" replaced by the count.
std::string WithCount(std::string_view text, long long count) {
  std::string out(text);
  const auto at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(count));
  return out;
}

}  // namespace

std::string FormatRelativeTime(const PhraseSet& set, double reference) {
  clk::SystemTime printed;
  const bool known = clk::OleDateToSystemTime(reference, &printed);
  const double now = clk::RefreshCurrentTime().date;
  // A reference no calendar can hold has no time or date to show.
  if (!known) return set.older;

  const std::string time = clk::ShortTimeText(printed);
  const long long days = static_cast<long long>(std::trunc(now)) - static_cast<long long>(std::trunc(reference));
  std::string phrase;
  if (days == 0) {
    phrase = set.today + time;
    const double age = now - reference;
    if (set.whileAgo && age < kOneMinute) {
      phrase += set.whileAgo;
    } else if (set.minutesAgo && age < kOneHour) {
      phrase += WithCount(set.minutesAgo, static_cast<long long>(age * 1440.0));
    }
  } else if (days == 1) {
    phrase = set.yesterday + time;
  } else if (days >= 2 && days <= 4) {
    phrase = WithCount(set.daysAgo, days) + time;
  } else {
    // Five days or more, and also a reference on a later day than now (the clock was set back):
    // the time and the date tell the whole story where a day count would not.
    phrase = set.older + time + set.separator + clk::ShortDateText(printed);
  }
  return phrase;
}
