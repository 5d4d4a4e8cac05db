/*
 * Shows the map of the closest flu case as a modal full-screen dialog. ShowMapView keeps a
 * MapState on its own frame and hands it to MapViewProc through RunScreenDialog. At WM_INITDIALOG
 * the procedure fills the header, goes full screen and arms a one-shot timer. When that timer
 * fires, LoadStep downloads the map, loads its image, sets the caption and asks for a repaint,
 * which Paint then draws below the header. A tap, OK or Back ends the view through Close.
 */
#include "ui/map_view.h"

#include <utility>

#include "geo/cases.h"
#include "net/map.h"
#include "platform/dpi.h"
#include "res/resources.h"
#include "settings/settings.h"
#include "ui/distance_text.h"
#include "ui/page_frame.h"
#include "ui/time_phrases.h"

namespace {

constexpr const char* kMapLead = "the closest known flu case was ";
constexpr wm::COLORREF kDarkGreen = wm::RGB(0, 128, 0);
// The largest map shown, in screens along each side.
constexpr int kMapSideScreens = 4;

wm::COLORREF CaptionColour() { return wm::RGB(255, 0, 0); }

struct BitmapDeleter {
  void operator()(wm::Bitmap* bitmap) const { wm::DeleteBitmap(bitmap); }
};
struct BrushDeleter {
  void operator()(wm::Brush* brush) const { wm::DeleteBrush(brush); }
};

// What one open map view holds; lives in ShowMapView's frame.
struct MapState {
  MapState(RunContext& of, const CaseSummary& shown) : run(of), cases(shown) {}
  RunContext& run;
  const CaseSummary& cases;
  wm::HWND dialog = nullptr;
  // One body text, kTextA at height 13, whose red comes from CaptionColour at every paint.
  PageLook look{{{res::kTextA, 13, CaptionColour}}};
  std::unique_ptr<wm::Bitmap, BitmapDeleter> mapImage;
  // The map's download, shortly after the view is drawn.
  wm::TimerId loadTimer = 0;
};

void LoadStep(MapState& state) {
  // Zeroed first because the one-shot timer has already fired, so Close has no live timer left to
  // kill.
  state.loadTimer = 0;
  // The download comes before the image is read, so the image loaded below is the file this
  // download just wrote.
  DownloadMap(state.run, state.dialog, state.cases.Closest(), StoredPosition());
  // A map far larger than the screen is no map of the service's: it is refused unread.
  state.mapImage.reset(wm::LoadImageFile(MapFilePath(state.run.programFolder), kMapSideScreens * wm::ScreenWidth(),
                                         kMapSideScreens * wm::ScreenHeight()));
  wm::SetDlgItemText(state.dialog, res::kTextA, MapCaption(state.cases));
  // The repaint draws the new image; without it the green area stays until something else
  // invalidates the view.
  wm::InvalidateRect(state.dialog, false);
}

void Paint(MapState& state) {
  wm::Rect unused;
  wm::HDC dc = wm::BeginPaint(state.dialog, &unused);
  const wm::Rect window = wm::GetWindowRect(state.dialog);
  // The area runs from MapAreaTop down, sized from the window rectangle; a 240 by 320 window gives
  // {0, MapAreaTop(), 240, 320}.
  wm::Rect area{0, MapAreaTop(), window.right - window.left, window.bottom - window.top};
  std::unique_ptr<wm::Brush, BrushDeleter> green(wm::CreateSolidBrush(kDarkGreen));
  wm::FillRect(dc, area, green.get());
  // With no image, because the download failed or the file was refused, the area stays plain
  // green.
  if (state.mapImage) {
    wm::StretchBitmap(dc, area, state.mapImage.get());
    wm::DrawEtchedFrame(dc, area);
  }
  wm::EndPaint(state.dialog, dc);
}

void Close(MapState& state, wm::LRESULT result) {
  // std::exchange hands the old id to KillTimer and leaves 0, so a late WM_TIMER no longer
  // matches.
  wm::KillTimer(state.dialog, std::exchange(state.loadTimer, 0));
  state.mapImage.reset();
  wm::EndDialog(state.dialog, result);
}

}  // namespace

// 77 pixels at the base scale, scaled to the current screen's DPI.
int MapAreaTop() { return wm::ScaleToDpi(77, wm::ScreenDpi()); }

std::string MapCaption(const CaseSummary& cases) {
  // The distance text is followed by a MapSavedPhrases phrase such as ", saved yesterday at " and
  // the time.
  return CaseDistanceText(kMapLead, cases.closestDistance, AppSettings.alertDistanceIndex) +
         FormatRelativeTime(MapSavedPhrases, AppSettings.lastDate);
}

wm::LRESULT MapViewProc(wm::HWND dialog, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  MapState* state = ScreenObject<MapState>(dialog, message, lParam);
  if (!state) return 0;
  wm::LRESULT colour = 0;
  // Colour requests are answered before anything else, so captions are drawn with the page's
  // fonts.
  if (AnswerColourRequest(message, wParam, lParam, state->look, &colour)) return colour;
  if (const auto result = ScreenCloseResult(message, wParam)) {
    Close(*state, *result);
    // A command is reported as handled with 1; a tap returns 0.
    return message == wm::WM_COMMAND ? 1 : 0;
  }
  switch (message) {
    case wm::WM_INITDIALOG:
      state->dialog = dialog;
      SetPageHeader(dialog);
      ShowPageFullScreen(dialog, 0);
      state->loadTimer = wm::SetOneShotTimer(dialog, kMapLoadDelayMs);
      return 1;
    case wm::WM_TIMER:
      // Only the load timer's id starts the load; any other timer is ignored.
      if (wParam == state->loadTimer) LoadStep(*state);
      return 0;
    case wm::WM_PAINT:
      Paint(*state);
      return 0;
    default:
      return 0;
  }
}

void ShowMapView(wm::HWND owner, RunContext& run, const CaseSummary& cases) {
  MapState state(run, cases);
  RunScreenDialog(res::Dialog(res::kMapView), owner, MapViewProc, state);
}
