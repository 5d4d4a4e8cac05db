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

std::string FormatRelativeTime(const PhraseSet& set, double reference);
