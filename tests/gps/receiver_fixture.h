// The receiver's host for end-to-end tests: a page that runs the port search on its timers
// (periods shortened), pseudo-terminals mapped to COM ports, and a settings store in a temporary
// folder.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gps/nmea.h"
#include "gps/receiver.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/wm.h"
#include "settings/settings.h"
#include "tests/gps/fake_receiver.h"
#include "tests/gps/nmea_samples.h"

// The accepted positions the host was told of.
inline int acceptedCalls = 0;
// Whether the host stands for a scheduled run, which shows nothing.
inline bool scheduledHost = false;

// The host page's status text and receiver button.
constexpr int kStatusControl = 1007;
constexpr int kReceiverButton = 1015;

// The host subscribes as the program's hosts do: the status texts, the button that offers a new
// search once the receiver is off and "GPS location found" are shown, except in a scheduled run.
inline ReceiverEvents HostEvents(wm::HWND w) {
  return {
      .status = [w](const std::string& text) {
        if (!scheduledHost) wm::SetDlgItemText(w, kStatusControl, text);
      },
      .stopped = [w] {
        if (!scheduledHost) wm::SetDlgItemText(w, kReceiverButton, "GPS Rx");
      },
      .positionFound = [w](const AcceptedPosition&) {
        ++acceptedCalls;
        if (!scheduledHost) wm::SetDlgItemText(w, kStatusControl, "GPS location found");
      },
  };
}
constexpr int kHostDialog = 900;

inline const std::string kNoFix = WithChecksum("$GPGSV,3,1,12,04,40,270,,05,12,090,,17,13,270,,24,59,270,") +
                           WithChecksum("$GPGGA,000413.00,,,,,0,00,99.9,,M,,M,,") +
                           WithChecksum("$GPRMC,000413.00,V,,,,,,,070419,,,N");
inline const std::string kFix = WithChecksum("$GPGSV,3,1,12,04,40,270,,05,12,090,,17,13,270,,24,59,270,") +
                         WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
constexpr double kFixLatitude = 48.1173;
constexpr double kFixLongitude = 11.0 + 31.0 / 60.0;

// The host window: a page with the status text and the receiver button, which runs the
// receiver's steps on its timers and notes every status text a step leaves; its own timers
// watch for the test's end and its deadline.
struct Host {
  Receiver* receiver;
  wm::HWND window = nullptr;
  wm::TimerId watchTimer = 0;
  wm::TimerId deadlineTimer = 0;
  std::function<void()> start;
  std::function<bool()> done;
  std::vector<std::string> texts;
  bool timedOut = false;
};
inline Host* host = nullptr;

inline void NoteText(wm::HWND w) {
  const std::string text = wm::GetDlgItemText(w, kStatusControl);
  if (!text.empty() && (host->texts.empty() || host->texts.back() != text)) host->texts.push_back(text);
}

inline wm::LRESULT HostProc(wm::HWND w, unsigned message, wm::WPARAM wParam, wm::LPARAM) {
  if (message == wm::WM_INITDIALOG) {
    host->window = w;
    host->start();
    NoteText(w);
    host->watchTimer = wm::SetTimer(w, 5);
    return 1;
  }
  if (message != wm::WM_TIMER) return 0;
  if (host->receiver->RunTimerStep(wParam)) {
    NoteText(w);
    return 0;
  }
  if (wParam != host->watchTimer && wParam != host->deadlineTimer) return 0;
  if (wParam == host->deadlineTimer) host->timedOut = true;
  NoteText(w);
  if (host->timedOut || host->done()) {
    wm::KillTimers(w);
    wm::EndDialog(w, 1);
  }
  return 0;
}

class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a "/": one folder, not one inside another left behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    folder_ = std::filesystem::temp_directory_path() / ("qirn-gps-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setenv("QIRN_REGISTRY", (folder_ / "registry.sqlite").c_str(), 1);
    for (int n = 0; n < 10; ++n) MapPort(n, (folder_ / ("absent" + std::to_string(n))).string());
    // No gpsd of the machine's is asked whether it serves a port's device.
    setenv("QIRN_GPSD", "127.0.0.1:1", 1);
    wm::Init();
    scheduledHost = false;
    acceptedCalls = 0;
    AppSettings = AppSettingsRecord{};
    receiver_.emplace();
    current_ = &*receiver_;
    receiver_->SetTimingsForTesting({.searchOpenedMs = 400, .searchFailedMs = 20, .connectMs = 400,
                                     .satelliteMs = 600, .portWaitMs = 20});
  }
  void TearDown() override {
    receiver_.reset();
    current_ = nullptr;
    wm::Shutdown();
    scheduledHost = false;
    std::filesystem::remove_all(folder_);
  }

  // The receiver under test, fresh for every SetUp.
  static Receiver& Rx() { return *current_; }
  // Starts the receiver with the host page as its subscriber.
  static void StartHosted() { Rx().Start(host->window, HostEvents(host->window)); }

  static void MapPort(int n, const std::string& device) {
    setenv(("QIRN_COM" + std::to_string(n)).c_str(), device.c_str(), 1);
  }
  FakeReceiver& Device(int n) {
    auto& r = receivers_[n];
    if (!r) r = std::make_unique<FakeReceiver>();
    MapPort(n, r->path());
    return *r;
  }

  // Opens the host page, starts the receiver in it and runs the page until done() holds.
  std::vector<std::string> Run(std::function<void()> start, std::function<bool()> done, int deadlineMs = 15000) {
    Host h{&Rx(), nullptr, 0, 0, std::move(start), std::move(done), {}, false};
    host = &h;
    const wm::DialogTemplate page{kHostDialog, 160, 160,
                                  {{wm::ControlKind::Static, kStatusControl, "", 4, 4, 150, 60},
                                   {wm::ControlKind::PushButton, kReceiverButton, "Stop", 4, 70, 60, 14}}};
    deadlineMs_ = deadlineMs;
    wm::DialogBox(page, nullptr, [](wm::HWND w, unsigned m, wm::WPARAM wp, wm::LPARAM lp) -> wm::LRESULT {
      if (m == wm::WM_INITDIALOG) host->deadlineTimer = wm::SetOneShotTimer(w, static_cast<unsigned>(deadlineMs_));
      return HostProc(w, m, wp, lp);
    });
    host = nullptr;
    std::string seen;
    for (const auto& t : h.texts) seen += "\n[" + t + "]";
    EXPECT_FALSE(h.timedOut) << "the receiver did not get there in time; texts:" << seen;
    return h.texts;
  }

  static void WriteValue(std::string_view name, std::int32_t value) {
    reg::Key key;
    ASSERT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::RegSetValueEx(key.get(), name, reg::REG_DWORD, &value, sizeof value), reg::ERROR_SUCCESS);
  }
  static std::int32_t StoredPort() {
    reg::Key key;
    std::int32_t value = -100;
    std::uint32_t size = sizeof value;
    if (reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()) != reg::ERROR_SUCCESS) return -100;
    if (reg::RegQueryValueEx(key.get(), kUsedPortValue, nullptr, &value, &size) != reg::ERROR_SUCCESS) return -100;
    return value;
  }
  static bool Accepted() { return acceptedCalls > 0; }

  static inline int deadlineMs_ = 0;
  static inline Receiver* current_ = nullptr;
  std::optional<Receiver> receiver_;
  std::filesystem::path folder_;
  std::map<int, std::unique_ptr<FakeReceiver>> receivers_;
};

inline std::string SearchingText(int n) { return "Searching GPS Rx\nin port COM" + std::to_string(n) + "..."; }
inline std::string ConnectingText(int n) { return "Connecting GPS Rx\nin port COM" + std::to_string(n) + "..."; }
// The dots count the seconds with sentences since the port opened (none yet in the second of the
// previous port's last sentence).
inline bool IsProgress(const std::string& text) {
  return text.rfind("GPS Rx is running,\nsearching satellites...\n", 0) == 0;
}
