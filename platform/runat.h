// The run-at-time service: at most one pending start per executable, at a moment to the second,
// with the command line "AppRunAtTime". It is kept in the system's at(1) queue (atd), handed over
// in UTC; each job's script begins with a mark line naming the executable, by which it is found
// and removed again, so nothing else is stored. The job carries only what the program needs of
// the environment (display, session bus, runtime, home and configuration folders, locale, time
// zone, proxies and the QIRN_* variables, each only when it is one line of printable text), and
// at(1) runs in the program's folder, so the job does not depend on the folder the program was
// started from.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace runat {

// The command line a registered start is given.
inline constexpr const char* kScheduledCommandLine = "AppRunAtTime";

// Registers the start of executablePath at `when` (to the second), replacing any pending one.
// False when the queue cannot take it (atd not running, at missing, a time not in the future,
// a path the job script cannot carry: relative, or holding control characters).
bool RegisterStart(const std::string& executablePath, std::time_t when);
// Removes every pending start of executablePath. False when the queue cannot be read.
bool CancelStart(const std::string& executablePath);

struct PendingStart {
  int job = 0;             // at's job number
  std::time_t when = 0;    // the moment the executable is started
  std::time_t queuedAt = 0;  // the minute at which atd runs the job (0 when atq's date is unreadable)
};
// The pending start of executablePath, if there is one.
std::optional<PendingStart> FindPendingStart(const std::string& executablePath);

// True when the at daemon runs on this machine.
bool ServiceRunning();

}  // namespace runat
