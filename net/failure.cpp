#include "net/failure.h"

#include "app/globals.h"

void ShowNetworkFailure(wm::HWND owner, const char* text) {
  // A transfer given up because the program is ending is not reported.
  if (scheduledRun || wm::QuitRequested()) return;
  wm::MessageBox(owner, text, "", wm::MB_OK | wm::MB_ICONERROR);
}
