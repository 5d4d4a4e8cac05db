#include "net/failure.h"

#include "app/globals.h"

void ShowNetworkFailure(wm::HWND owner, const char* text) {
  if (scheduledRun) return;
  wm::MessageBox(owner, text, "", wm::MB_OK | wm::MB_ICONERROR);
}
