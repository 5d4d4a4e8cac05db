/*
 * Runs the alarm as a modal dialog. ShowAlertScreen builds an AlertState in its own frame and
 * hands it to RunScreenDialog, and AlertScreenProc finds it again through ScreenObject. On
 * WM_INITDIALOG, SetUp fills the texts, saves the volume, starts the looped sound, lights the LED
 * and starts a repeating blink timer and a one-shot stop timer. TimerStep toggles the LED, or at
 * the stop timer either quietens the screen or closes it. Close and the final Quieten in
 * ShowAlertScreen put the saved volume back.
 */
#include "ui/alert_screen.h"

#include <cstdint>

#include "geo/cases.h"
#include "platform/dpi.h"
#include "platform/led.h"
#include "platform/sound.h"
#include "platform/volume.h"
#include "res/resources.h"
#include "settings/folders.h"
#include "settings/settings.h"
#include "ui/distance_text.h"
#include "ui/map_view.h"
#include "ui/page_frame.h"

namespace {

// The LED changes every kBlinkMs until the alarm's time is up.
constexpr unsigned kBlinkMs = 500;
// CaseDistanceText puts this in front of the distance. The no-case branch of AlertDistanceSentence
// writes its whole sentence with the same opening.
constexpr const char* kAlertLead = "the closest known flu case\nwas ";

struct BrushDeleter {
  void operator()(wm::Brush* brush) const { wm::DeleteBrush(brush); }
};

// What one open alert screen holds; lives in ShowAlertScreen's frame.
struct AlertState {
  // cases is held by reference, so the summary must outlive the dialog; ShowAlertScreen's caller
  // owns it.
  AlertState(RunContext& of, const CaseSummary& shown) : run(of), cases(shown) {}
  RunContext& run;
  const CaseSummary& cases;
  wm::HWND dialog = nullptr;
  std::unique_ptr<wm::Brush, BrushDeleter> redBrush;
  PageFont titleFont;
  PageFont sentenceFont;
  // Meaningful only while volumeSaved is true. Quieten clears the flag once it restores the
  // volume, so the volume is restored at most once.
  std::uint32_t savedVolume = 0;
  bool volumeSaved = false;
  // Guards stopping the LED and sound, so a second Quieten (stop timer then Close, or Close then
  // ShowAlertScreen) stops them only once.
  bool alarmOn = false;
  bool ledLit = false;
  bool closeWhenQuiet = false;
  wm::TimerId blinkTimer = 0;
  wm::TimerId alarmStopTimer = 0;
};

int Scaled(int n) { return wm::ScaleToDpi(n, wm::ScreenDpi()); }

// Stacks three rows from a quarter of the way down the screen. At a scale of 1 on a 320-high
// screen, the two title rows start at 80 and 116 (36 high) and the sentence starts at 160 (50
// high).
void LayOutTexts(wm::HWND dialog) {
  const int width = wm::ScreenWidth();
  const int top = wm::ScreenHeight() / 4;
  wm::MoveWindow(wm::GetDlgItem(dialog, res::kTextA), 0, top, width, Scaled(36), false);
  wm::MoveWindow(wm::GetDlgItem(dialog, res::kTextB), 0, top + Scaled(36), width, Scaled(36), false);
  wm::MoveWindow(wm::GetDlgItem(dialog, res::kTimeLine), 0, top + Scaled(80), width, Scaled(50), false);
}

// Ends sound and blinking, leaving the LED off. With restoreVolume the volume read at opening
// comes back; the quiet phase leaves it until the screen closes.
void Quieten(AlertState& state, bool restoreVolume) {
  // Timers are killed first, so neither the blink nor the stop timer fires after quieting.
  wm::KillTimers(state.dialog);
  if (state.alarmOn) {
    led::SetNotificationLed(false);
    snd::Stop();
    state.alarmOn = false;
  }
  if (restoreVolume && state.volumeSaved) {
    vol::SetOutputVolume(state.savedVolume);
    state.volumeSaved = false;
  }
}

// Quieten runs before EndDialog, so the sound, LED and volume are dealt with while the dialog
// still exists.
void Close(AlertState& state, wm::LRESULT result) {
  Quieten(state, true);
  wm::EndDialog(state.dialog, result);
}

void SetUp(AlertState& state, wm::HWND dialog) {
  state.dialog = dialog;
  state.redBrush.reset(wm::CreateSolidBrush(wm::RGB(255, 0, 0)));
  state.titleFont.reset(CreatePageFont(36, 1, 0, 1));
  state.sentenceFont.reset(CreatePageFont(16, 1, 0, 1));
  wm::SetDlgItemText(dialog, res::kTextA, "MORVANE");
  wm::SetDlgItemText(dialog, res::kTextB, "TESSVIK");
  wm::SetDlgItemText(dialog, res::kTimeLine, AlertDistanceSentence(state.cases));
  LayOutTexts(dialog);
  ShowPageFullScreen(dialog, 0);
  // The volume is read before the sound starts; if the read fails, nothing is restored later.
  state.volumeSaved = vol::GetOutputVolume(&state.savedVolume);
  snd::PlayLooped(ProgramFile(state.run.programFolder, "%sQIRNSOUND.WAV"));
  led::SetNotificationLed(true);
  state.ledLit = true;
  state.alarmOn = true;
  state.blinkTimer = wm::SetTimer(dialog, kBlinkMs);
  state.alarmStopTimer = wm::SetOneShotTimer(dialog, state.run.alarmMs);
}

void TimerStep(AlertState& state, wm::TimerId id) {
  if (id == state.blinkTimer) {
    state.ledLit = !state.ledLit;
    led::SetNotificationLed(state.ledLit);
  } else if (id == state.alarmStopTimer) {
    // The quiet phase: sound off and the LED off too, whichever half of the blink it was in.
    if (state.closeWhenQuiet) {
      Close(state, 0);
    } else {
      Quieten(state, false);
    }
  }
}

// Serves every WM_CTLCOLOR message: white transparent text on the red brush. When control is null,
// as for the dialog itself, the id is 0 and no font is chosen.
wm::LRESULT Colours(AlertState& state, wm::WPARAM wParam, wm::LPARAM lParam) {
  auto* dc = reinterpret_cast<wm::HDC>(wParam);
  auto* control = reinterpret_cast<wm::HWND>(lParam);
  wm::SetBkMode(dc, wm::TRANSPARENT);
  wm::SetTextColor(dc, wm::RGB(255, 255, 255));
  const int id = control ? wm::GetDlgCtrlID(control) : 0;
  if (id == res::kTextA || id == res::kTextB) wm::SelectFont(dc, state.titleFont.get());
  if (id == res::kTimeLine) wm::SelectFont(dc, state.sentenceFont.get());
  return reinterpret_cast<wm::LRESULT>(state.redBrush.get());
}

}  // namespace

std::string AlertDistanceSentence(const CaseSummary& cases) {
  // With no near case there is no distance to show, so the sentence carries the placeholder in the
  // row's unit.
  if (cases.nearCount == 0) {
    return UsesKilometres(AppSettings.alertDistanceIndex)
               ? "the closest known flu case\nwas xxx kilometers\nfrom your location"
               : "the closest known flu case\nwas xxx miles\nfrom your location";
  }
  return CaseDistanceText(kAlertLead, cases.closestDistance, AppSettings.alertDistanceIndex);
}

wm::LRESULT AlertScreenProc(wm::HWND dialog, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  // Messages that arrive before the state is attached get 0.
  AlertState* state = ScreenObject<AlertState>(dialog, message, lParam);
  if (!state) return 0;
  // Taps, OK and quit are handled before the switch so that all of them go through Close.
  if (const auto result = ScreenCloseResult(message, wParam)) {
    Close(*state, *result);
    return message == wm::WM_COMMAND ? 1 : 0;
  }
  switch (message) {
    case wm::WM_INITDIALOG:
      SetUp(*state, dialog);
      return 1;
    case wm::WM_CTLCOLOREDIT:
    case wm::WM_CTLCOLORLISTBOX:
    case wm::WM_CTLCOLORDLG:
    case wm::WM_CTLCOLORSCROLLBAR:
    case wm::WM_CTLCOLORSTATIC:
      return Colours(*state, wParam, lParam);
    case wm::WM_TIMER:
      TimerStep(*state, wParam);
      return 0;
    // The texts are laid out again because the screen's size may have changed.
    case wm::WM_SETTINGCHANGE:
      LayOutTexts(dialog);
      return 0;
    default:
      return 0;
  }
}

void ShowAlertScreen(wm::HWND owner, RunContext& run, const CaseSummary& cases, AlertEnd end) {
  AlertState state(run, cases);
  state.closeWhenQuiet = end == AlertEnd::WhenQuiet;
  RunScreenDialog(res::Dialog(res::kAlertScreen), owner, AlertScreenProc, state);
  // Covers a dialog that ended without passing through Close, restoring the volume in that case
  // too.
  Quieten(state, true);
  // The map view follows only a user ending, with no quit pending, a near case and map downloads
  // chosen.
  if (end == AlertEnd::ByUser && !wm::QuitRequested() && cases.nearCount != 0 && AppSettings.downloadMap) {
    ShowMapView(run.mainWindow, run, cases);
  }
}
