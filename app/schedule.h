// The registration of the program's next automatic start.
#pragma once

#include <string>

#include "platform/clock.h"

// The local time of the next automatic start after `now` for the row of the auto-download list;
// false for row 0 ("never: manually") and any row outside the list.
bool NextRunTime(const clk::SystemTime& now, int autoDownloadIndex, clk::SystemTime* next);
// Registers the next automatic start of executablePath with the run-at-time service, for the
// interval chosen in AppSettings.
void ScheduleNextRun(const std::string& executablePath);
