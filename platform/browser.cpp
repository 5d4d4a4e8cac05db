#include "platform/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace browser {

bool OpenUrl(const std::string& url) {
  const char* configured = std::getenv("BROWSER");
  const std::string opener = configured && *configured ? configured : "xdg-open";
  // A short-lived shell starts the opener in the background and ends at once, so the browser
  // is not our child and nothing waits for it. The address travels as an argument, never as
  // shell text.
  const char* argv[] = {"sh", "-c", "\"$0\" \"$1\" </dev/null >/dev/null 2>&1 &", opener.c_str(),
                        url.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace browser
