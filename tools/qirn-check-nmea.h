// The "nmea" subcommand of qirn-check: decodes a receiver capture or a live device.
#pragma once

// argv[0] is "nmea", followed by its own arguments. Returns the process exit status.
int RunNmeaCommand(int argc, char** argv);
