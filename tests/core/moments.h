// A broken-down local time written in one line, for tables of cases.
#pragma once

#include "platform/clock.h"

inline clk::SystemTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  clk::SystemTime st;
  st.year = y;
  st.month = mo;
  st.day = d;
  st.hour = h;
  st.minute = mi;
  st.second = s;
  st.milliseconds = ms;
  return st;
}
