#include "net/failure.h"

void ShowNetworkFailure(const RunContext& run, wm::HWND owner, const char* text) {
  // A transfer given up because the program is ending is not reported.
  if (run.Scheduled() || wm::QuitRequested()) return;
  wm::MessageBox(owner, text, "", wm::MB_OK | wm::MB_ICONERROR);
}
