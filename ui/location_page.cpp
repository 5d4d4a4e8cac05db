// The location page: the position from the GPS receiver or typed with hemisphere boxes, the
// "Always read from GPS Receiver" choice, and the host of the receiver's timers and status text
// while the page is open.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "gps/receiver.h"
#include "platform/clock.h"
#include "res/resources.h"
#include "settings/settings.h"
#include "ui/page_frame.h"
#include "ui/pages.h"
#include "ui/time_phrases.h"

namespace {

constexpr const char* kAlwaysQuestion =
    "This will start GPS Rx every time, before download the flu reports. In other case "
    "(unchecked) it will use the last know location.\n\nDo you want to use?";
constexpr const char* kPositionWarning =
    "You have to get your current location from GPS Receiver, or type it above manually correctly.";
constexpr int kCoordinateChars = 16;

// One coordinate's controls and bounds: latitude with N/S, or longitude with E/W.
struct Axis {
  int edit;
  int positiveBox;  // N or E
  int negativeBox;  // S or W
  double limit;     // 90 or 180
  double AppSettingsRecord::*stored;
};
constexpr Axis kLatitude{res::kLatitudeEdit, res::kNorthBox, res::kSouthBox, 90.0,
                         &AppSettingsRecord::lastLatitude};
constexpr Axis kLongitude{res::kLongitudeEdit, res::kEastBox, res::kWestBox, 180.0,
                          &AppSettingsRecord::lastLongitude};

struct LocationPage {
  explicit LocationPage(Receiver& r) : receiver(r) {}
  Receiver& receiver;
  std::optional<PageLook> look;
  wm::HWND window = nullptr;
  PageStep next = PageStep::End;
  // Set by every change of a coordinate edit after the page has opened; Next then stamps the
  // position with the current time.
  bool coordinatesEdited = false;
};

wm::COLORREF TimeLineColour(const LocationPage& state) {
  return state.receiver.IsOn() ? wm::RGB(0x80, 0x80, 0x80) : wm::RGB(0, 0, 0);
}

std::string SixDecimals(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

void ShowStoredCoordinate(wm::HWND page, const Axis& axis) {
  const double value = AppSettings.*axis.stored;
  if (value < 200.0) wm::SetDlgItemText(page, axis.edit, SixDecimals(std::fabs(value)));
}

void CheckHemisphere(wm::HWND page, const Axis& axis, bool negative) {
  wm::CheckDlgButton(page, axis.negativeBox, negative);
  wm::CheckDlgButton(page, axis.positiveBox, !negative);
}

void SetUp(wm::HWND page) {
  wm::OverrideBackKey(page);
  // Typing goes to the latitude first; the focus is set before the texts, since gaining it
  // clears the status texts.
  wm::SetFocus(wm::GetDlgItem(page, res::kLatitudeEdit));
  SetPageHeader(page);
  wm::SetDlgItemText(page, res::kTextB, "");
  wm::SetDlgItemText(page, res::kTimeLine, "");
  wm::CheckDlgButton(page, res::kCheckBox, AppSettings.gpsAlways != 0);
  wm::SetEditLimit(page, res::kLatitudeEdit, kCoordinateChars);
  wm::SetEditLimit(page, res::kLongitudeEdit, kCoordinateChars);
  ShowStoredCoordinate(page, kLatitude);
  ShowStoredCoordinate(page, kLongitude);
  CheckHemisphere(page, kLatitude, !(AppSettings.lastLatitude >= 0));
  CheckHemisphere(page, kLongitude, !(AppSettings.lastLongitude >= 0));
  if (PositionKnown(AppSettings.lastLatitude, AppSettings.lastLongitude) && AppSettings.lastDate != 0.0) {
    wm::SetDlgItemText(page, res::kTimeLine, FormatRelativeTime(SavedPhrases, AppSettings.lastDate));
  }
}

// A new search or a new entry makes the last status and the saved time stale. The button keeps
// saying what it does: "Stop" while the receiver runs.
void ClearStatus(const LocationPage& state, wm::HWND page) {
  wm::SetDlgItemText(page, res::kButtonA, state.receiver.IsOn() ? "Stop" : "GPS Rx");
  wm::SetDlgItemText(page, res::kTextB, "");
  wm::SetDlgItemText(page, res::kTimeLine, "");
}

void OnCoordinateEdit(LocationPage& state, wm::HWND page, const Axis& axis, unsigned notification) {
  ClearStatus(state, page);
  if (notification == wm::EN_SETFOCUS) wm::ShowInputPanel(true);
  if (notification == wm::EN_KILLFOCUS) wm::ShowInputPanel(false);
  if (notification != wm::EN_CHANGE) return;
  state.coordinatesEdited = true;
  // A typed minus sign means south (west); otherwise the boxes stay as the user set them.
  if (wm::GetDlgItemText(page, axis.edit).find('-') != std::string::npos) CheckHemisphere(page, axis, true);
}

void OnHemisphereBox(const LocationPage& state, wm::HWND page, int box) {
  ClearStatus(state, page);
  const bool checked = wm::IsDlgButtonChecked(page, box);
  int partner = 0;
  switch (box) {
    case res::kNorthBox: partner = res::kSouthBox; break;
    case res::kSouthBox: partner = res::kNorthBox; break;
    case res::kEastBox: partner = res::kWestBox; break;
    default: partner = res::kEastBox; break;
  }
  wm::CheckDlgButton(page, partner, !checked);
}

std::string AbsoluteDegrees(double degrees) {
  char text[400];
  std::snprintf(text, sizeof text, "%.6f", degrees >= 0.0 ? degrees : -degrees);
  return text;
}

// The page shows what the receiver tells while it searches and waits for satellites. The page
// stops the receiver before it closes, so it is told nothing once it has gone.
ReceiverEvents PageReceiverEvents(wm::HWND page) {
  return {
      .status = [page](const std::string& text) { wm::SetDlgItemText(page, res::kTextB, text); },
      // The receiver is off: the button offers a new search.
      .stopped = [page] { wm::SetDlgItemText(page, res::kButtonA, "GPS Rx"); },
      .positionFound =
          [page](const AcceptedPosition& position) {
            ShowFoundPosition(page, position.position);
            SaveSettings();
          },
  };
}

void OnReceiverButton(LocationPage& state, wm::HWND page) {
  if (state.receiver.IsOn()) {
    state.receiver.Stop();
    wm::SetDlgItemText(page, res::kButtonA, "GPS Rx");
    wm::SetDlgItemText(page, res::kTextB, "");
  } else {
    wm::SetDlgItemText(page, res::kButtonA, "Stop");
    wm::SetDlgItemText(page, res::kTextB, "Searching GPS Receiver...");
    state.receiver.Start(page, PageReceiverEvents(page));
  }
}

void OnAlwaysBox(wm::HWND page) {
  AppSettings.gpsAlways = wm::IsDlgButtonChecked(page, res::kCheckBox) ? 1 : 0;
  if (AppSettings.gpsAlways == 0) return;
  if (wm::MessageBox(page, kAlwaysQuestion, "Warning!", wm::MB_YESNO | wm::MB_ICONQUESTION) == wm::IDNO) {
    AppSettings.gpsAlways = 0;
    wm::CheckDlgButton(page, res::kCheckBox, false);
  }
}

// The coordinate Next would store for one axis: an empty edit keeps the stored value as it is;
// otherwise the entry, with the sign the hemisphere boxes give it. False for an entry that is
// unreadable or out of bounds: Next then stores nothing.
bool TypedCoordinate(wm::HWND page, const Axis& axis, double* value, bool* typed) {
  *value = AppSettings.*axis.stored;
  *typed = false;
  const std::string text = wm::GetDlgItemText(page, axis.edit);
  if (text.empty()) return true;
  double entry = 0.0;
  if (!ReadCoordinateText(text, &entry) || !(entry >= -axis.limit && entry <= axis.limit)) return false;
  const bool negativeChecked = wm::IsDlgButtonChecked(page, axis.negativeBox);
  const bool positiveChecked = wm::IsDlgButtonChecked(page, axis.positiveBox);
  if ((negativeChecked && entry >= 0) || (positiveChecked && entry < 0)) entry = 0 - entry;
  *value = entry;
  *typed = true;
  return true;
}

void Next(LocationPage& state, wm::HWND page, int command) {
  state.receiver.Stop();
  double latitude = 0.0, longitude = 0.0;
  bool latitudeTyped = false, longitudeTyped = false;
  const bool readable = TypedCoordinate(page, kLatitude, &latitude, &latitudeTyped) &&
                        TypedCoordinate(page, kLongitude, &longitude, &longitudeTyped);
  // Only a valid position reaches AppSettings: a rejected entry leaves the stored one untouched
  // and the page open.
  if (!readable || !(latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0)) {
    wm::MessageBox(page, kPositionWarning, "Warning", wm::MB_OK | wm::MB_ICONEXCLAMATION);
    return;
  }
  AppSettings.lastLatitude = latitude;
  AppSettings.lastLongitude = longitude;
  // The position is stamped as saved now only when an edit changed during the visit and gave it.
  if (state.coordinatesEdited && (latitudeTyped || longitudeTyped)) {
    double now = 0.0;
    if (clk::SystemTimeToOleDate(clk::RefreshBrokenDownTime().local, &now)) AppSettings.lastDate = now;
  }
  AppSettings.gpsAlways = wm::IsDlgButtonChecked(page, res::kCheckBox) ? 1 : 0;
  SaveSettings();
  state.next = PageStep::Download;
  wm::EndDialog(page, command);
}

void Back(LocationPage& state, wm::HWND page) {
  state.receiver.Stop();
  state.next = AppSettings.hideWarning != 0 ? PageStep::End : PageStep::AlertDistance;
  wm::EndDialog(page, res::kCmdBack);
}

void OnCommand(LocationPage& state, wm::HWND page, unsigned id, unsigned notification) {
  if (id == res::kLatitudeEdit || id == res::kLongitudeEdit) {
    OnCoordinateEdit(state, page, id == res::kLatitudeEdit ? kLatitude : kLongitude, notification);
    return;
  }
  wm::ShowInputPanel(false);
  switch (id) {
    case res::kNorthBox:
    case res::kSouthBox:
    case res::kEastBox:
    case res::kWestBox:
      OnHemisphereBox(state, page, static_cast<int>(id));
      break;
    case res::kButtonA:
      OnReceiverButton(state, page);
      break;
    case res::kCheckBox:
      OnAlwaysBox(page);
      break;
    case wm::IDOK:
    case res::kCmdNext:
      Next(state, page, static_cast<int>(id));
      break;
    case res::kCmdBack:
      Back(state, page);
      break;
    default:
      break;
  }
}

wm::LRESULT LocationPageProc(wm::HWND page, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  LocationPage* state = ScreenObject<LocationPage>(page, message, lParam);
  if (!state) return 0;
  switch (message) {
    case wm::WM_INITDIALOG:
      state->window = page;
      state->look.emplace(std::initializer_list<BodyText>{
          {res::kTextA, 14, nullptr},
          {res::kTextB, 13, nullptr},
          {res::kTimeLine, 13, [state] { return TimeLineColour(*state); }},
      });
      ShowPageFullScreen(page, res::kBackNextBar, &SetUp);
      state->coordinatesEdited = false;
      return 1;
    case wm::WM_COMMAND:
      OnCommand(*state, page, wm::LOWORD(wParam), wm::HIWORD(wParam));
      return 1;
    case wm::WM_TIMER:
      state->receiver.RunTimerStep(wParam);
      return 0;
    case wm::WM_HOTKEY:
      if (wm::HIWORD(static_cast<wm::WPARAM>(lParam)) == wm::VK_ESCAPE) {
        wm::SendBackToFocusWindow();
      }
      return 1;
    default:
      return AnswerOtherPageMessage(state->look ? &*state->look : nullptr, message, wParam, lParam);
  }
}

}  // namespace

bool ReadCoordinateText(std::string_view text, double* value) {
  if (text.size() > static_cast<std::size_t>(kCoordinateChars)) return false;
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  // One optional leading sign, then digits with at most one decimal point or comma.
  std::string number;
  std::size_t at = 0;
  if (text[0] == '-' || text[0] == '+') {
    if (text[0] == '-') number += '-';
    at = 1;
  }
  bool digits = false;
  bool separator = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      digits = true;
      number += c;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
      number += '.';
    } else {
      return false;
    }
  }
  if (!digits) return false;
  double parsed = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  *value = parsed;
  return true;
}

void ShowFoundPosition(wm::HWND page, Position found) {
  const double latitude = found.latitude;
  const double longitude = found.longitude;
  wm::SetDlgItemText(page, res::kLatitudeEdit, AbsoluteDegrees(latitude));
  wm::SetDlgItemText(page, res::kLongitudeEdit, AbsoluteDegrees(longitude));
  wm::CheckDlgButton(page, res::kNorthBox, latitude >= 0.0);
  wm::CheckDlgButton(page, res::kSouthBox, !(latitude >= 0.0));
  wm::CheckDlgButton(page, res::kEastBox, longitude >= 0.0);
  wm::CheckDlgButton(page, res::kWestBox, !(longitude >= 0.0));
  wm::SetDlgItemText(page, res::kTextB, "GPS location found");
}

PageStep RunLocationPage(wm::HWND owner, Receiver& receiver) {
  LocationPage state{receiver};
  RunScreenDialog(res::Dialog(res::kLocationPage), owner, &LocationPageProc, state);
  // Next and Back stop the receiver; a page closed otherwise (the program quits) stops it here,
  // since it no longer hosts the receiver's timers and texts.
  if (receiver.IsOn()) receiver.Stop();
  return state.next;
}
