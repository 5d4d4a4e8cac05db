// Set-up pages under test: a window manager without a display, a registry store and a program
// folder of their own, message boxes answered by the test, and a script of steps that runs
// inside the pages' modal loops.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "geo/cases.h"
#include "gps/receiver.h"
#include "net/run_context.h"
#include "platform/registry.h"
#include "platform/wm.h"
#include "res/resources.h"
#include "settings/settings.h"

namespace pagetest {

// Steps run one after another on the user-interface thread, one per tick of a timer of a hidden
// window, so that they run inside whichever modal loop is open (a page, a message box, the alert
// screen) and a step finds what the step before it opened.
class Script {
 public:
  Script() = default;
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  ~Script() { Stop(); }

  Script& Then(std::function<void()> step) {
    steps_.push_back({std::move(step), nullptr, "", 0});
    return *this;
  }
  // Waits, with the loop running, until done() holds; fails the test after limitMs.
  Script& WaitUntil(std::function<bool()> done, std::string what, int limitMs = 5000) {
    steps_.push_back({nullptr, std::move(done), std::move(what), limitMs});
    return *this;
  }
  void Start() {
    current_ = this;
    window_ = wm::CreateHiddenWindow("QIRN_TEST_SCRIPT", "script", &Tick);
    wm::SetTimer(window_, 1);
  }
  void Stop() {
    if (window_ && wm::IsWindow(window_)) wm::DestroyWindow(window_);
    window_ = nullptr;
    if (current_ == this) current_ = nullptr;
  }
  bool Finished() const { return steps_.empty(); }

 private:
  struct Step {
    std::function<void()> run;
    std::function<bool()> done;
    std::string what;
    int limitMs = 0;
    bool waiting = false;
    std::chrono::steady_clock::time_point since{};
  };
  static wm::LRESULT Tick(wm::HWND w, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
    if (message != wm::WM_TIMER) return wm::DefWindowProc(w, message, wParam, lParam);
    Script* self = current_;
    if (!self || self->steps_.empty()) return 0;
    Step& step = self->steps_.front();
    if (step.done) {
      const auto now = std::chrono::steady_clock::now();
      if (!step.waiting) {
        step.waiting = true;
        step.since = now;
      }
      if (step.done()) {
        self->steps_.pop_front();
      } else if (now - step.since > std::chrono::milliseconds(step.limitMs)) {
        ADD_FAILURE() << "gave up waiting for " << step.what;
        self->steps_.pop_front();
      }
      return 0;
    }
    auto run = std::move(step.run);
    self->steps_.pop_front();
    run();
    return 0;
  }
  static inline Script* current_ = nullptr;
  std::deque<Step> steps_;
  wm::HWND window_ = nullptr;
};

struct Box {
  std::string text, caption;
  unsigned flags;
};

class PageTest : public ::testing::Test {
 protected:
  // The summary as a walk from AppSettings' present position and alert radius leaves it, for
  // tests that fill in its counts themselves.
  void SummaryFromHere() {
    summary_.evaluatedFrom = StoredPosition();
    summary_.evaluatedRadius = AppSettings.alertRadius;
  }

  void SetUp() override {
    char pattern[] = "/tmp/qirn-pages-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("QIRN_REGISTRY", (folder_ / "registry.sqlite").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::filesystem::create_directories(folder_ / "led");
    setenv("QIRN_LED", (folder_ / "led").c_str(), 1);
    for (int i = 0; i < 10; ++i) {
      const std::string name = "QIRN_COM" + std::to_string(i);
      setenv(name.c_str(), (folder_ / ("no-such-port" + std::to_string(i))).c_str(), 1);
    }
    context_ = RunContext{};
    context_.programFolder = folder_.string() + "/";
    wm::Init();
    res::RegisterImages();
    AppSettings = AppSettingsRecord{};
    summary_ = CaseSummary{};
    receiver_.emplace();
    pageReceiver_ = &*receiver_;
    wm::SetMessageBoxResponder([this](std::string_view text, std::string_view caption, unsigned flags) -> int {
      boxes_.push_back({std::string(text), std::string(caption), flags});
      if (answers_.empty()) return (flags & wm::MB_YESNO) ? wm::IDYES : wm::IDOK;
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    wm::SetMessageBoxResponder(nullptr);
    receiver_.reset();
    pageReceiver_ = nullptr;
    wm::Shutdown();
    for (int i = 0; i < 10; ++i) unsetenv(("QIRN_COM" + std::to_string(i)).c_str());
    unsetenv("QIRN_REGISTRY");
    unsetenv("QIRN_LED");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // The receiver the location page runs, fresh for every test.
  static Receiver& PageReceiver() { return *pageReceiver_; }

  // The values in the store, read back without disturbing AppSettings.
  static AppSettingsRecord Stored() {
    const AppSettingsRecord kept = AppSettings;
    AppSettings = AppSettingsRecord{};
    LoadSettings();
    const AppSettingsRecord stored = AppSettings;
    AppSettings = kept;
    return stored;
  }
  static bool AnythingStored() {
    reg::Key key;
    return reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()) == reg::ERROR_SUCCESS;
  }

  // A local copy of the case feed holding these Placemarks, so that no fetch needs the network.
  void WriteLocalCopy(const std::string& placemarks) const {
    std::ofstream(folder_ / "QIRNDATA.kml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
        << placemarks << "</Document></kml>\n";
  }
  static std::string Placemark(const char* coordinates) {
    return std::string("<Placemark><Point><coordinates>") + coordinates + "</coordinates></Point></Placemark>";
  }

  // The open page, and its controls.
  static wm::HWND Page() { return wm::TopWindow(); }
  static std::string Text(int id) { return wm::GetDlgItemText(Page(), id); }
  static bool Checked(int id) { return wm::IsDlgButtonChecked(Page(), id); }
  static void Tap(int id) { wm::Tap(wm::GetDlgItem(Page(), id)); }
  static void Command(int id) { wm::SendMessage(Page(), wm::WM_COMMAND, wm::MAKEWPARAM(id, 0), 0); }
  static void Type(int id, std::string_view text) {
    Tap(id);
    wm::TypeText(text);
  }
  static void ClearEdit(int id) {
    Tap(id);
    wm::PressKey(wm::VK_END);
    for (std::size_t n = Text(id).size(); n > 0; --n) wm::PressKey(wm::VK_BACK);
  }
  // The left and right soft keys.
  static void LeftKey() { wm::PressKey(wm::VK_F1); }
  static void RightKey() { wm::PressKey(wm::VK_F2); }
  static bool OnPage(int templateId) { return Page() && wm::GetTemplateId(Page()) == templateId; }

  std::filesystem::path folder_;
  std::vector<Box> boxes_;
  // The run the pages and screens work for: interactive, with the test's program folder.
  RunContext context_;
  // The last evaluation of the case feed, handed to the pages and screens that show it.
  CaseSummary summary_;
  std::deque<int> answers_;
  static inline Receiver* pageReceiver_ = nullptr;
  std::optional<Receiver> receiver_;
};

}  // namespace pagetest
