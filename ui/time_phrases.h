// Short English phrases for how old a stored moment is: today, yesterday, some days ago, or a
// time and a date.
#pragma once

#include <string>

struct PhraseSet {
  const char* today;
  const char* whileAgo;    // null: no suffix
  const char* minutesAgo;  // null: no suffix
  const char* yesterday;
  const char* daysAgo;
  const char* older;
  const char* separator;
};
extern const PhraseSet ReceivedPhrases;
extern const PhraseSet SavedPhrases;
extern const PhraseSet MapSavedPhrases;

// The phrase for a reference moment (an OLE date in local time), from the clock it reads into the
// current time snapshot: today (with the minutes ago for the sets that have them), yesterday,
// 2 to 4 days ago, each followed by the user's short time; from 5 calendar days back, and also for
// a reference on a later day than now, the time and the short date. A reference that is no
// calendar date (not a number, out of range) gives the older form's text alone.
std::string FormatRelativeTime(const PhraseSet& set, double reference);
