// The screen (SDL): not opened yet in this build; the window manager runs headless.
#include "platform/wm_internal.h"

namespace wm {

bool OpenScreen(ScreenMode) { return false; }
void CloseScreen() {}
bool IsScreenOpen() { return false; }
bool IsScreenWindowed() { return false; }
bool RenderNow() { return false; }
bool SaveScreenshot(const std::string&) { return false; }
int LiveSurfaceCount() { return 0; }
int OpenTtfFontCount() { return 0; }

}  // namespace wm
