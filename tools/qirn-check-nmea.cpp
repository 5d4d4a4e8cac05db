#include "tools/qirn-check-nmea.h"

#include <cstdio>

int RunNmeaCommand(int, char**) {
  std::fputs("qirn-check: nmea is not available\n", stderr);
  return 2;
}
