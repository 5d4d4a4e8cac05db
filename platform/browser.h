// Opens a web address in the desktop's browser: $BROWSER when set, else xdg-open. Does not wait
// for the browser.
#pragma once

#include <string>

namespace browser {

// False when the opener could not be started.
bool OpenUrl(const std::string& url);

}  // namespace browser
