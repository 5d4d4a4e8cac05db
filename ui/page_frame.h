// What every screen shares: page fonts scaled to the screen, the full-screen sequence, the
// header and the colours of static texts.
#pragma once

#include "platform/wm.h"

inline constexpr const char* kTitleText = "Morvane Tessvik";
extern const char* const kMakerNotice;

// style: 0 plain, 1 underlined, 2 struck out, 3 italic.
wm::HFONT CreatePageFont(int height, int bold, int style, int clearType);
// menuBarId 0: no menu bar (the alert screen and the map view).
void ShowPageFullScreen(wm::HWND page, int menuBarId);
