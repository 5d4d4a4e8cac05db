// Dialog templates, soft-key bars and string resources. Positions and sizes in dialog units.
#include <array>
#include <utility>

#include "res/resources.h"

namespace res {
namespace {

using wm::ControlKind;
using wm::ControlTemplate;
using wm::DialogTemplate;
using wm::MenuBarTemplate;

// Size of every set-up page and of the alert screen; the map view gives its own 177 x 168.
constexpr int kPageWidth = 143;
constexpr int kPageHeight = 133;

// Icon, title line and notice line: the header of the set-up pages and the map view.
std::vector<ControlTemplate> WithHeader(std::vector<ControlTemplate> body) {
  // The header goes first, so its controls come before the body's in each template. The icon's
  // text "101" names the program icon by resource id; the numbers are x, y, width and height.
  std::vector<ControlTemplate> all{
      {ControlKind::StaticIcon, -1, "101", 4, 4, 20, 20},
      {ControlKind::Static, kTitleLine, "", 27, 4, 112, 11, wm::SS_LEFT},
      {ControlKind::Static, kNoticeLine, "", 29, 16, 113, 10, wm::SS_LEFT},
  };
  all.insert(all.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
  return all;
}

// The set-up pages end with the inert, disabled edit whose bottom edge is the page's bottom.
std::vector<ControlTemplate> SetupPage(std::vector<ControlTemplate> body) {
  // Pushed after the body so it is the last control; y 119 plus height 14 reaches 133,
  // kPageHeight.
  body.push_back({ControlKind::Edit, kInertEdit, "", 6, 119, 6, 14, wm::ES_DISABLED});
  return WithHeader(std::move(body));
}

// Shared by the list boxes of the alert distance and download pages: they report selection changes
// to their page and have a border.
constexpr unsigned kListStyle = wm::LBS_NOTIFY | wm::WS_BORDER;

const DialogTemplate& AlertDistanceTemplate() {
  // A function-local static is built once, on the first call, with thread-safe initialisation, and
  // the returned reference stays valid for the rest of the program.
  static const DialogTemplate t{
      kAlertDistancePage, kPageWidth, kPageHeight,
      SetupPage({
          {ControlKind::Static, kTextA, "", 5, 26, 129, 34, wm::SS_LEFT},
          {ControlKind::Static, kTextB, "", 5, 61, 126, 29, wm::SS_LEFT},
          {ControlKind::Static, -1, "Alert distance (radius):", 5, 93, 77, 8, wm::SS_LEFT},
          {ControlKind::ListBox, kList, "", 84, 91, 48, 13, kListStyle},
          {ControlKind::UpDown, kSpin, "", 109, 92, 31, 14},
          {ControlKind::CheckBox, kCheckBox, "Don't display this warning again", 5, 106, 134, 10},
      })};
  return t;
}

const DialogTemplate& LocationTemplate() {
  static const DialogTemplate t{
      kLocationPage, kPageWidth, kPageHeight,
      SetupPage({
          {ControlKind::Static, kTextA,
           "Use GPS Receiver to get your current location, or type below manually:", 5, 26, 129, 18,
           wm::SS_LEFT},
          {ControlKind::Static, -1, "Latitude:", 5, 48, 30, 8, wm::SS_LEFT},
          {ControlKind::CheckBox, kNorthBox, "N", 43, 48, 20, 10},
          {ControlKind::CheckBox, kSouthBox, "S", 61, 48, 22, 10},
          {ControlKind::Edit, kLatitudeEdit, "", 83, 47, 46, 12},
          {ControlKind::Static, -1, "Longitude:", 5, 62, 38, 10, wm::SS_LEFT},
          {ControlKind::CheckBox, kEastBox, "E", 43, 62, 20, 10},
          {ControlKind::CheckBox, kWestBox, "W", 61, 62, 22, 10},
          {ControlKind::Edit, kLongitudeEdit, "", 83, 60, 46, 12},
          {ControlKind::PushButton, kButtonA, "GPS Rx", 83, 74, 46, 12},
          {ControlKind::Static, kTextB, "", 5, 75, 77, 22, wm::SS_LEFT},
          {ControlKind::Static, kTimeLine, "", 5, 93, 124, 8, wm::SS_LEFT},
          {ControlKind::CheckBox, kCheckBox, "Always read from GPS Receiver", 5, 106, 134, 10},
      })};
  return t;
}

const DialogTemplate& DonationTemplate() {
  static const DialogTemplate t{
      kDonationPage, kPageWidth, kPageHeight,
      SetupPage({
          {ControlKind::CheckBox, kCheckBox, "While alert, download the map", 5, 26, 134, 10},
          {ControlKind::Static, kTextA,
           "If this program works well in your phone, and you think it's advisable for you, please "
           "donate, it helps me to create more.",
           5, 39, 129, 25, wm::SS_LEFT},
          {ControlKind::StaticPicture, -1, "108", 5, 64, 43, 39},
          {ControlKind::CheckBox, kNorthBox, "Open Paypal page in web browser", 5, 106, 134, 10},
      })};
  return t;
}

const DialogTemplate& DownloadTemplate() {
  static const DialogTemplate t{
      kDownloadPage, kPageWidth, kPageHeight,
      SetupPage({
          {ControlKind::Static, kTextA,
           "Download the latest morvane flu reports from available sources, it will connect your "
           "phone to the Internet:",
           5, 26, 129, 27, wm::SS_LEFT},
          {ControlKind::Static, kTextB, "", 5, 55, 75, 32, wm::SS_LEFT},
          {ControlKind::PushButton, kButtonA, "Download", 83, 55, 46, 12},
          {ControlKind::PushButton, kButtonB, "Test Alert", 83, 74, 46, 12},
          {ControlKind::Static, kTimeLine, "", 5, 93, 124, 8, wm::SS_LEFT},
          {ControlKind::Static, -1, "Auto-download:", 5, 106, 52, 8, wm::SS_LEFT},
          {ControlKind::ListBox, kList, "", 59, 104, 70, 13, kListStyle},
          {ControlKind::UpDown, kSpin, "", 111, 105, 31, 14},
      })};
  return t;
}

const DialogTemplate& AlertScreenTemplate() {
  // The alert screen takes neither the header nor the inert edit: it holds only three centred
  // lines.
  static const DialogTemplate t{kAlertScreen, kPageWidth, kPageHeight,
                                {
                                    {ControlKind::Static, kTextA, "", 14, 33, 116, 13, wm::SS_CENTER},
                                    {ControlKind::Static, kTextB, "", 14, 53, 116, 13, wm::SS_CENTER},
                                    {ControlKind::Static, kTimeLine, "", 14, 70, 116, 13, wm::SS_CENTER},
                                }};
  return t;
}

const DialogTemplate& MapViewTemplate() {
  // WithHeader without SetupPage: the map view has the header but no inert edit, and its size is
  // larger than the pages' size.
  static const DialogTemplate t{
      kMapView, 177, 168,
      WithHeader({{ControlKind::Static, kTextA, "", 5, 26, 129, 16, wm::SS_LEFT}})};
  return t;
}

// The labels of the soft keys. "Next" and "Back" each sit under two ids, one for each bar that
// shows them.
constexpr std::array<std::pair<int, std::string_view>, 6> kStrings{{
    {40005, "Cancel"},
    {40007, "Next"},
    {40008, "Back"},
    {40011, "Next"},
    {40012, "Back"},
    {40017, "End"},
}};

// Copies the label text into the bar, so the bar does not point into kStrings; an unknown string
// id leaves that label empty.
MenuBarTemplate Bar(int id, int leftString, int leftCommand, int rightString, int rightCommand) {
  return {id, std::string(String(leftString)), leftCommand, std::string(String(rightString)),
          rightCommand};
}

}  // namespace

// Each known id returns its static template; any other id gets one shared empty template with id
// 0.
const DialogTemplate& Dialog(int id) {
  switch (id) {
    case kAlertDistancePage: return AlertDistanceTemplate();
    case kLocationPage: return LocationTemplate();
    case kDonationPage: return DonationTemplate();
    case kDownloadPage: return DownloadTemplate();
    case kAlertScreen: return AlertScreenTemplate();
    case kMapView: return MapViewTemplate();
    default: {
      static const DialogTemplate none{0, 0, 0, {}};
      return none;
    }
  }
}

const MenuBarTemplate& MenuBar(int id) {
  // Built on the first call. Bar reads kStrings, which is constexpr and so already set up by then.
  static const std::array<MenuBarTemplate, 3> bars{
      Bar(kCancelNextBar, 40005, kCmdCancel, 40007, kCmdDistanceNext),
      Bar(kBackNextBar, 40008, kCmdBack, 40011, kCmdNext),
      Bar(kBackEndBar, 40012, kCmdDonationBack, 40017, kCmdEnd),
  };
  // The bar ids differ, so a linear search over the three bars finds at most one match.
  for (const auto& bar : bars) {
    if (bar.id == id) return bar;
  }
  // Unknown ids get this shared bar, so callers always receive a valid reference.
  static const MenuBarTemplate none{0, "", 0, "", 0};
  return none;
}

std::string_view String(int id) {
  // A linear search over the six entries; the default view returned for an unknown id is empty.
  for (const auto& [key, text] : kStrings) {
    if (key == id) return text;
  }
  return {};
}

}  // namespace res
