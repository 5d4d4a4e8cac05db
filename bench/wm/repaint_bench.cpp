// A full repaint of a set-up page at 480 x 640 in the off-screen renderer, against a plain fill
// of the same screen surface measured in the same run (the floor any repaint pays).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/render.h"
#include "platform/wm.h"

namespace {

using namespace wm;

// These fonts are globals because PageProc is a plain function that cannot capture anything;
// WithPage creates them before the page opens and deletes them after it closes.
HFONT titleFont = nullptr, bodyFont = nullptr, smallFont = nullptr;

// The control ids here must match the ones PageProc fills with text and colours; a control whose
// id is missing there falls to the default black text.
DialogTemplate Page() {
  using K = ControlKind;
  return {104, 143, 133, {
      {K::StaticIcon, -1, "101", 4, 4, 20, 20},
      {K::Static, 1003, "", 27, 4, 112, 11},
      {K::Static, 1004, "", 29, 16, 113, 10},
      {K::Static, 1005, "", 5, 26, 129, 34},
      {K::Static, 1007, "", 5, 61, 126, 29},
      {K::Static, -1, "Alert distance (radius):", 5, 93, 77, 8},
      {K::ListBox, 1019, "", 84, 91, 48, 13, LBS_NOTIFY | WS_BORDER},
      {K::UpDown, 1020, "", 109, 92, 31, 14},
      {K::CheckBox, 1006, "Don't display this warning again", 5, 106, 134, 10},
      {K::Edit, 1008, "", 6, 119, 6, 14, ES_DISABLED},
  }};
}

// On WM_INITDIALOG the statics get their texts, the list gets five distances and the page fills
// the screen. On WM_CTLCOLORSTATIC the text is drawn transparent and black unless the control id
// picks another colour and font. Every other message returns 0.
LRESULT PageProc(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (m == WM_INITDIALOG) {
    CreateMenuBar(w, {105, "Cancel", 40004, "Next", 40006});
    SetDlgItemText(w, 1003, "Morvane Tessvik");
    SetDlgItemText(w, 1004, "Kestova field tools, 2009");
    SetDlgItemText(w, 1005,
                   "This program reads your current location from GPS Receiver, downloads morvane reports from "
                   "Internet sources, and calculates your distance.");
    SetDlgItemText(w, 1007,
                   "Author of this program is not accountable for credibility and timeliness of Internet source "
                   "data. This program was not authorized by WHO. You are using this program at your own risk.");
    for (const char* t : {"10 km", "10 miles", "25 km", "25 miles", "50 km"}) ListAddString(w, 1019, t);
    // Index 3 is "25 miles"; scrolling it to the top keeps it visible in the one-row list.
    ListSetCurSel(w, 1019, 3);
    ListSetTopIndex(w, 1019, 3);
    MakeFullScreen(w);
    return 1;
  }
  if (m == WM_CTLCOLORSTATIC) {
    HDC dc = reinterpret_cast<HDC>(wp);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    switch (GetDlgCtrlID(reinterpret_cast<HWND>(lp))) {
      case 1003: SetTextColor(dc, GetSysColor(COLOR_MENUTEXT)); SelectFont(dc, titleFont); break;
      case 1004: SelectFont(dc, smallFont); break;
      case 1005: SelectFont(dc, bodyFont); break;
      case 1007: SetTextColor(dc, RGB(255, 0, 0)); SelectFont(dc, bodyFont); break;
      default: break;
    }
    // The white stock brush paints the statics' background, the same white as BM_PlainFill's fill.
    return reinterpret_cast<LRESULT>(GetStockBrush(WHITE_BRUSH));
  }
  return 0;
}

// Runs `body` inside the page's modal loop, then ends the page.
template <typename F>
void WithPage(F body) {
  // The screen size must be set before Init and OpenScreen read it; overwriting an existing value
  // keeps every run at 480 x 640.
  setenv("QIRN_SCREEN", "480x640@192", 1);
  Init();
  OpenScreen(ScreenMode::Offscreen);
  titleFont = CreateFont({"Tahoma", 40, 700, false, false, false, 5});
  smallFont = CreateFont({"Tahoma", 22, 400, false, false, false, 5});
  bodyFont = CreateFont({"Tahoma", 28, 400, false, false, false, 0});
  // The whole benchmark loop runs in the posted task while the page is up; EndDialog then lets
  // DialogBox return so the fonts can be freed and the platform shut down.
  PostToUi([&] {
    body();
    EndDialog(TopWindow(), 0);
  });
  DialogBox(Page(), nullptr, PageProc);
  DeleteFont(titleFont);
  DeleteFont(smallFont);
  DeleteFont(bodyFont);
  Shutdown();
}

// The surface matches the repaint's size and depth; DoNotOptimize on the pixels keeps the fill
// from being dropped.
void BM_PlainFill(benchmark::State& state) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 480, 640, 32, SDL_PIXELFORMAT_RGB888);
  for (auto _ : state) {
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
    benchmark::DoNotOptimize(s->pixels);
  }
  SDL_FreeSurface(s);
}
BENCHMARK(BM_PlainFill);

// The timed loop starts only inside the page, so setting up the screen, fonts and dialog is not
// counted.
void BM_FullRepaint(benchmark::State& state) {
  WithPage([&] {
    for (auto _ : state) RenderNow();
  });
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

// Every repaint with a new status text, so the text is laid out again each time.
void BM_RepaintChangingText(benchmark::State& state) {
  WithPage([&] {
    int i = 0;
    for (auto _ : state) {
      // The counter makes each text differ from the last, and the embedded line break gives two
      // lines to lay out.
      SetDlgItemText(TopWindow(), 1007, "GPS satellites are\ninvisible in this position " + std::to_string(i++));
      RenderNow();
    }
  });
}
BENCHMARK(BM_RepaintChangingText)->Unit(benchmark::kMicrosecond);

}  // namespace
