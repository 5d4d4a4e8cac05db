// Services that stall, before answering or while sending: each step gives up after the stall time
// with that step's message, and a request to end the program abandons any transfer at once, with
// nothing shown and nothing written in place of the feed's copy or the map.
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "geo/cases.h"
#include "net/feed.h"
#include "net/map.h"
#include "platform/http.h"
#include "platform/wm.h"
#include "tests/net/net_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOldCopy = "<kml><Document/></kml>";
const std::string kOldMap = std::string("\x89PNG\r\n\x1a\n", 8) + "the previous map";

enum class Step { Probe, Feed, Map };

struct Case {
  const char* name;
  Step stalls;
  bool answers;  // the stalled step answers and then sends too slowly; else it never answers
  const char* message;
};

const Case kCases[] = {
    {"probe never answers", Step::Probe, false, "Internet connection unknown."},
    {"feed never answers", Step::Feed, false, "Finding document in Internet failed."},
    {"feed dribbles", Step::Feed, true, "Finding document in Internet failed."},
    {"map never answers", Step::Map, false, "Internet map location unknown."},
    {"map dribbles", Step::Map, true, "Map downloading failed."},
};

class StallTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    summary_.nearCount = 1;
    summary_.closestLatitude = 52.5;
    summary_.closestLongitude = 13.4;
    AddDribble(service(), "/cases.kml", 1, 300ms, 1000);
    AddDribble(service(), "/staticmap", 1, 300ms, 1000);
    StartService();
  }

  // Points the stalled step at a port that never answers, or leaves it at the dribbling service;
  // gives the operation that reaches that step.
  std::function<void()> Prepare(const Case& c) {
    WriteFile(ProgramPath("QIRNDATA.kml"), kOldCopy);
    SetAge(ProgramPath("QIRNDATA.kml"), 2 * 3600);  // too old: the feed is downloaded
    WriteFile(ProgramPath("QIRNMAP.PNG"), kOldMap);
    messages_.clear();
    setenv("QIRN_PROBE_URL", service_.Url("/").c_str(), 1);
    setenv("QIRN_FEED_URL", service_.Url("/cases.kml").c_str(), 1);
    setenv("QIRN_MAP_URL", service_.Url().c_str(), 1);
    if (!c.answers) {
      const char* variable = c.stalls == Step::Probe ? "QIRN_PROBE_URL" : c.stalls == Step::Feed ? "QIRN_FEED_URL" : "QIRN_MAP_URL";
      setenv(variable, silent_.Url(c.stalls == Step::Feed ? "/cases.kml" : "").c_str(), 1);
    }
    if (c.stalls == Step::Map) return [this] { FetchMap(); };
    return [this] { Fetch(CopyAge::FreshOnly); };
  }

  // The feed's copy and the map are as they were, and nothing was left beside them.
  void ExpectFilesUntouched() {
    EXPECT_EQ(ReadFile(ProgramPath("QIRNDATA.kml")), kOldCopy);
    EXPECT_EQ(ReadFile(ProgramPath("QIRNMAP.PNG")), kOldMap);
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "QIRNDATA.kml" || name == "QIRNMAP.PNG") << name << " left behind";
    }
  }

  StalledListener silent_;
};

TEST_F(StallTest, StalledStepFailsWithItsMessage) {
  http::SetTimeouts(http::Timeouts{2000, 20000, 4, 1});  // a stall is given a second
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::function<void()> operation = Prepare(c);
    const auto start = std::chrono::steady_clock::now();
    operation();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    ExpectReported(c.message);
    ExpectFilesUntouched();
  }
}

TEST_F(StallTest, QuitAbandonsTheStalledTransferAtOnce) {
  http::SetTimeouts(http::Timeouts{25000, 60000, 4, 60});  // no time-out comes first
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::function<void()> operation = Prepare(c);
    std::thread closer([] {
      std::this_thread::sleep_for(300ms);
      wm::PostQuitMessage(0);  // the screen closed, or Ctrl+Q
    });
    const auto start = std::chrono::steady_clock::now();
    operation();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + 700ms);
    closer.join();
    EXPECT_TRUE(wm::QuitRequested());
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    ExpectFilesUntouched();
    EXPECT_EQ(wm::RunMessageLoop(), 0);  // the program's loop ends, taking the quit message
  }
}

}  // namespace
