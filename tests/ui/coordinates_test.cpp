// Typed coordinates: what a person may type into the latitude and longitude edits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ui/pages.h"

namespace {

struct Typed {
  const char* text;
  bool readable;
  double value;
};

TEST(CoordinateText, ReadsNumbersAndRefusesEverythingElse) {
  const Typed cases[] = {
      {"45.5", true, 45.5},
      {"-45.5", true, -45.5},
      {"+45.5", true, 45.5},
      {"45,5", true, 45.5},          // a comma as the decimal separator
      {"  48.137  ", true, 48.137},  // blanks around the number
      {"\t11.5", true, 11.5},
      {"0", true, 0.0},
      {".5", true, 0.5},
      {"5.", true, 5.0},
      {"179.999999", true, 179.999999},
      {"1234567890.12345", true, 1234567890.12345},  // 16 characters: the range is the caller's
      {"", false, 0},
      {"   ", false, 0},
      {"abc", false, 0},
      {"45a", false, 0},
      {"N45.5", false, 0},
      {"45.5.1", false, 0},  // several points
      {"45,5.1", false, 0},
      {"4 5.5", false, 0},   // a blank inside
      {"45-5", false, 0},    // a sign in the middle
      {"45.5-", false, 0},
      {"--45", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"1e5", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x1A", false, 0},
      {"12345678901234567", false, 0},      // 17 characters
      {"0000000000000045.5", false, 0},     // would read 45 if cut after 16 characters
  };
  for (const Typed& c : cases) {
    double value = -999.0;
    EXPECT_EQ(ReadCoordinateText(c.text, &value), c.readable) << '"' << c.text << '"';
    if (c.readable) {
      EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(value, -999.0) << "an unreadable entry must not touch the value: \"" << c.text << '"';
    }
  }
}

}  // namespace
