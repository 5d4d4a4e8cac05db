// Process-wide values that many parts of the program read.
#pragma once

#include <string>

#include "platform/wm.h"

// Non-zero when the command line is exactly "AppRunAtTime"; message boxes, status texts and
// pages stay silent while it is set.
extern int scheduledRun;
// The main window; holds no window while the run inside its creation takes place.
extern wm::HWND mainWindow;
// The folder of the running executable, ending in "/".
extern std::string programFolder;
// The screen's dots per inch.
extern int dpiX;
extern int dpiY;

// Forms a file name beside the executable from a "%s" pattern such as "%sQIRNDATA.kml".
std::string ProgramFile(const char* pattern);
