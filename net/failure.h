// How the network operations tell the user that something failed.
#pragma once

#include "net/run_context.h"
#include "platform/wm.h"

inline constexpr const char* kNoConnectionText = "Internet connection unknown.";

// A message box with the error icon and an OK button, owned by the given window; nothing at all
// in a scheduled run or once the program has been asked to end.
void ShowNetworkFailure(const RunContext& run, wm::HWND owner, const char* text);
