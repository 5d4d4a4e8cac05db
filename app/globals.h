// Process-wide values that many parts of the program read.
#pragma once

#include <string>

#include "platform/wm.h"

// The program's name: the main window's title and the sender of its notices.
inline constexpr const char* kMainWindowTitle = "Morvane Tessvik";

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

// Forms a file name beside the executable from a "%s" pattern such as "%sQIRNSOUND.WAV".
std::string ProgramFile(const char* pattern);

// The folder of the files the program writes and reads back (the feed copy QIRNDATA.kml with
// its ETag, and the last map QIRNMAP.PNG), ending in "/". It is programFolder when the user may
// write there. Otherwise (an installation under /usr) it is the user's data folder,
// $XDG_DATA_HOME/morvane-tessvik/ or, when XDG_DATA_HOME is unset or not an absolute path,
// ~/.local/share/morvane-tessvik/ (HOME, or the user's entry in the password database when HOME
// is not an absolute path); missing folders are created 0700. When that folder cannot be made
// either, or while programFolder is not known, it is programFolder.
std::string DataFolder();
// Forms a file name in DataFolder() from a "%s" pattern such as "%sQIRNDATA.kml".
std::string DataFile(const char* pattern);
