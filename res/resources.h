// The program's resources: dialog templates, soft-key menu bars with their string resources,
// the program icon and the donation picture.
//
// Accelerator table 3 holds one entry, Ctrl+Q, which sends command 1 to the window that owns the
// message; the window manager's message loop carries it (wm::RunMessageLoop). The program draws
// at the screen's own resolution (CreatePageFont scales every font), so it needs no declaration
// of being resolution aware.
#pragma once

#include <string_view>

#include "platform/wm.h"

namespace res {

// Dialog templates.
enum : int {
  kAlertDistancePage = 104,
  kLocationPage = 105,
  kDonationPage = 107,
  kDownloadPage = 109,
  kAlertScreen = 110,
  kMapView = 111,
};

// Soft-key menu bars.
enum : int {
  kCancelNextBar = 105,  // alert distance page
  kBackNextBar = 106,    // location and download pages
  kBackEndBar = 107,     // map and donation page
};

// Commands of the soft keys. Command 1 (the action key) acts as each page's right key.
enum : int {
  kCmdCancel = 40004,
  kCmdDistanceNext = 40006,
  kCmdBack = 40009,
  kCmdNext = 40010,
  kCmdDonationBack = 40013,
  kCmdEnd = 40015,
};

// Pictures.
enum : int {
  kProgramIcon = 101,
  kDonationPicture = 108,
};

// Control ids, shared between the templates.
enum : int {
  kTitleLine = 1003,
  kNoticeLine = 1004,
  kTextA = 1005,       // about text, instruction, introduction, donation text, "MORVANE", caption
  kCheckBox = 1006,    // hide box, "Always read from GPS Receiver", map box
  kTextB = 1007,       // disclaimer, receiver status, result text, "TESSVIK"
  kInertEdit = 1008,
  kLatitudeEdit = 1009,
  kNorthBox = 1010,    // also the browser box of the map and donation page
  kSouthBox = 1011,
  kLongitudeEdit = 1012,
  kEastBox = 1013,
  kWestBox = 1014,
  kButtonA = 1015,     // "GPS Rx" / "Download"
  kButtonB = 1016,     // "Test Alert"
  kTimeLine = 1018,    // saved time, receipt line, distance sentence
  kList = 1019,
  kSpin = 1020,
};

// The template of a dialog; an unknown id gives an empty template with id 0.
const wm::DialogTemplate& Dialog(int id);
// A soft-key bar; an unknown id gives a bar with id 0, no texts and no commands.
const wm::MenuBarTemplate& MenuBar(int id);
// A string resource; empty for an unknown id.
std::string_view String(int id);

// Hands the icon and the picture to the window manager, so that templates and
// wm::LoadBitmapResource find them by id. Call once after wm::Init.
void RegisterImages();

}  // namespace res
