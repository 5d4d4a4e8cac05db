// A small harness for the window manager's tests: a recording procedure, a sample page template
// and a way to run a dialog with a script that acts inside its modal loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/wm.h"

namespace wmtest {

struct Call {
  wm::HWND w;
  unsigned message;
  wm::WPARAM wParam;
  wm::LPARAM lParam;
};

inline std::vector<Call>& Log() {
  static std::vector<Call> log;
  return log;
}
inline std::function<wm::LRESULT(wm::HWND, unsigned, wm::WPARAM, wm::LPARAM)>& Handler() {
  static std::function<wm::LRESULT(wm::HWND, unsigned, wm::WPARAM, wm::LPARAM)> handler;
  return handler;
}
inline wm::LRESULT RecordingProc(wm::HWND w, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  Log().push_back({w, message, wParam, lParam});
  return Handler() ? Handler()(w, message, wParam, lParam) : 0;
}

// WM_COMMAND notifications seen for a control id and code.
inline int Commands(int id, unsigned code) {
  int n = 0;
  for (const Call& c : Log())
    if (c.message == wm::WM_COMMAND && wm::LOWORD(c.wParam) == static_cast<unsigned>(id) && wm::HIWORD(c.wParam) == code) ++n;
  return n;
}
inline int Messages(unsigned message) {
  int n = 0;
  for (const Call& c : Log())
    if (c.message == message) ++n;
  return n;
}

// A 2 x 1 BMP in 24-bit colour: a red pixel, then a green one.
inline std::string TwoPixelBmp() {
  const unsigned char bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                               40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // 2 x 1, 24 bits
                               0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0,                            // no palette
                               0, 0, 255, 0, 255, 0, 0, 0};                       // red, green, pad
  return std::string(reinterpret_cast<const char*>(bmp), sizeof bmp);
}

// A set-up page in miniature: header, edits, button, check box, list with spin, inert edit.
inline wm::DialogTemplate SamplePage() {
  using K = wm::ControlKind;
  return {104, 143, 133, {
      {K::StaticIcon, -1, "101", 4, 4, 20, 20},
      {K::Static, 1003, "", 27, 4, 112, 11},
      {K::Static, 1005, "Type your position below, or read it from the receiver:", 5, 26, 129, 18},
      {K::CheckBox, 1010, "N", 43, 48, 20, 10},
      {K::Edit, 1009, "", 83, 47, 46, 12, wm::WS_BORDER},
      {K::Edit, 1012, "", 83, 60, 46, 12, wm::WS_BORDER},
      {K::PushButton, 1015, "GPS Rx", 83, 74, 46, 12},
      {K::Static, 1007, "", 5, 75, 77, 22, wm::SS_CENTER},
      {K::ListBox, 1019, "", 84, 91, 48, 13, wm::LBS_NOTIFY | wm::WS_BORDER},
      {K::UpDown, 1020, "", 109, 92, 31, 14},
      {K::CheckBox, 1006, "Always read from GPS Receiver", 5, 106, 134, 10},
      {K::Edit, 1008, "", 6, 119, 6, 14, wm::ES_DISABLED},
  }};
}

class WmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wm::Init();
    Log().clear();
    Handler() = nullptr;
  }
  void TearDown() override {
    Handler() = nullptr;
    wm::Shutdown();
  }
  // Opens `tmpl` with the recording procedure and runs `script` inside its modal loop; the
  // dialog is ended with 0 afterwards unless the script ended it. Returns DialogBox's result.
  wm::LRESULT RunDialog(const wm::DialogTemplate& tmpl, std::function<void(wm::HWND)> script,
                        wm::HWND owner = nullptr) {
    wm::PostToUi([script] {
      wm::HWND page = wm::TopWindow();
      script(page);
      if (wm::IsWindowVisible(page)) wm::EndDialog(page, 0);
    });
    return wm::DialogBox(tmpl, owner, RecordingProc);
  }
};

}  // namespace wmtest
