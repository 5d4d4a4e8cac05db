// Telling the user something while no screen can be shown: a desktop notification over the
// session bus when one answers (notify-send, or gdbus calling the notification service), else
// one line on standard error and in the system log.
#pragma once

#include <string>

namespace notice {

enum class Told { Desktop, Log };

// title and text are one line each (line breaks become spaces). Waits at most a few seconds for
// the session bus.
Told TellUser(const std::string& title, const std::string& text);

}  // namespace notice
