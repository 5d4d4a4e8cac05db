// The program's folders: the one of its executable, beside which it finds its own files, and the
// one of the files it writes and reads back.
#pragma once

#include <string>

// Forms a file name in the program folder (ending in "/") from a "%s" pattern such as
// "%sQIRNSOUND.WAV".
std::string ProgramFile(const std::string& programFolder, const char* pattern);

// The folder of the files the program writes and reads back (the feed copy QIRNDATA.kml with
// its ETag, and the last map QIRNMAP.PNG), ending in "/". It is the program folder when the user
// may write there. Otherwise (an installation under /usr) it is the user's data folder,
// $XDG_DATA_HOME/morvane-tessvik/ or, when XDG_DATA_HOME is unset or not an absolute path,
// ~/.local/share/morvane-tessvik/ (HOME, or the user's entry in the password database when HOME
// is not an absolute path); missing folders are created 0700. When that folder cannot be made
// either, or while the program folder is not known (empty), it is the program folder.
std::string DataFolder(const std::string& programFolder);
// Forms a file name in the data folder from a "%s" pattern such as "%sQIRNDATA.kml".
std::string DataFile(const std::string& programFolder, const char* pattern);
