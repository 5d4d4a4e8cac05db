// The map download: the request for the screen at hand, the map replaced only by a PNG image from
// a successful answer, and every failure's message (none in a scheduled run).
#include "net/map.h"

#include <sys/stat.h>

#include <iterator>

#include <mutex>

#include "geo/cases.h"
#include "net/connection.h"
#include "platform/http.h"
#include "platform/wm.h"
#include "settings/settings.h"
#include "tests/net/net_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kKey = "QICRRSDGP7rSsM8lOF67ncZdwJV9koAMOh1GFsFb31_6JME4SCfsje_7bkIjhoPEjTwLxDGn_d_Rq4KE9JDDh5";
// A body that starts with the PNG signature, followed by filler bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x42');
// Also a PNG, but different from kPng, so a test can tell whether the map was replaced.
const std::string kOldMap = std::string("\x89PNG\r\n\x1a\n", 8) + "the previous map";

// The texts the program shows for a failure at each step: the probe, the session, the map service,
// and the download.
constexpr const char* kNoConnection = "Internet connection unknown.";
constexpr const char* kSessionFailed = "Internet opened failed.";
constexpr const char* kLocationUnknown = "Internet map location unknown.";
constexpr const char* kDownloadFailed = "Map downloading failed.";

// What the map service answers next.
struct MapAnswer {
  int status = 200;
  std::string body;
  std::string type = "image/png";
  // When set, the handler declares twice the body's length but sends the body only once.
  bool truncated = false;
};

class MapTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    // The map is expected at this name in the program folder.
    map_ = ProgramPath("QIRNMAP.PNG");
    // One near case and a stored position fixed near it, so the request paths in the expected
    // table do not change.
    summary_.nearCount = 1;
    summary_.closestLatitude = -33.9;
    summary_.closestLongitude = 151.2;
    AppSettings.lastLatitude = -33.87;
    AppSettings.lastLongitude = 151.21;
    Answer(MapAnswer{200, kPng});
    // The handler runs on the server thread, so it reads the answer through CurrentAnswer under
    // the mutex that Answer also takes.
    service().Get("/staticmap", [this](const httplib::Request&, httplib::Response& res) {
      const MapAnswer answer = CurrentAnswer();
      res.status = answer.status;
      if (answer.truncated) {
        res.set_content_provider(answer.body.size() * 2, answer.type,
                                 [body = answer.body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   sink.write(body.data(), body.size());
                                   // Returning false stops the transfer before the declared
                                   // length, so the client receives a short body.
                                   return false;
                                 });
      } else {
        res.set_content(answer.body, answer.type.c_str());
      }
    });
  }

  void Answer(const MapAnswer& answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
  }
  MapAnswer CurrentAnswer() {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  void UseScreen(const char* screen) {
    setenv("QIRN_SCREEN", screen, 1);
    // wm::Init reads QIRN_SCREEN, so the variable has to be set before it.
    wm::Init();
  }

  std::string map_;
  std::mutex mutex_;
  MapAnswer answer_;
};

TEST_F(MapTest, RequestForTheScreen) {
  struct Case {
    const char* screen;
    int dpi;
    std::string expected;
  };
  // Markers are small below 120 dpi and large from 120 on; the size follows the screen, for
  // example 240x243 at 96 dpi and 480x486 at 192 dpi.
  const Case cases[] = {
      {"240x320@96", 96,
       "/staticmap?markers=-33.900000,151.200000,smallred|-33.870000,151.210000,smallyellow&size=240x243"
       "&format=png8&maptype=roadmap&key=" + kKey},
      {"480x640@192", 192,
       "/staticmap?markers=-33.900000,151.200000,red|-33.870000,151.210000,yellow&size=480x486"
       "&format=png8&maptype=roadmap&key=" + kKey},
      // 119 dpi still has small markers; 120 has the large ones.
      {"240x320@119", 119,
       "/staticmap?markers=-33.900000,151.200000,smallred|-33.870000,151.210000,smallyellow&size=240x225"
       "&format=png8&maptype=roadmap&key=" + kKey},
      {"240x320@120", 120,
       "/staticmap?markers=-33.900000,151.200000,red|-33.870000,151.210000,yellow&size=240x224"
       "&format=png8&maptype=roadmap&key=" + kKey},
  };
  StartService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    UseScreen(c.screen);
    ASSERT_EQ(wm::ScreenDpi(), c.dpi);
    // Checks the path builder on its own, and then checks that FetchMap sends exactly that path.
    EXPECT_EQ(MapRequestPath(summary_.Closest(), StoredPosition()), c.expected);
    FetchMap();
    // Requests accumulate across cases, so the last one belongs to this case.
    const auto seen = service_.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().target, c.expected);
    EXPECT_EQ(seen.back().Header("User-Agent"), "KESTOVAGPRS");
    EXPECT_EQ(seen.back().Header("Cache-Control"), "no-cache");
  }
  EXPECT_EQ(kKey.size(), 86u);
  EXPECT_TRUE(messages_.empty());
}

// A link at the name the map was once written under (planted by another user of a shared
// folder) is not written through; the map is its user's alone; an interrupted download's part
// is removed at the next start.
TEST_F(MapTest, PngAnswerBecomesTheMap) {
  StartService();
  WriteFile(map_, kOldMap);
  const std::string victim = ProgramPath("victim");
  WriteFile(victim, "the user's own file");
  // A link at the temporary name points to another file, and the download must not write through
  // it.
  fs::create_symlink(victim, map_ + ".part");
  // Under a 022 umask a new file would be 0644, so a mode of 0600 has to come from the program
  // itself.
  const mode_t oldMask = umask(022);
  FetchMap();
  umask(oldMask);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(ReadFile(map_), kPng);
  EXPECT_EQ(ReadFile(victim), "the user's own file");
  struct stat status {};
  ASSERT_EQ(::lstat(map_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Counting the entries catches any temporary file left beside the map.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 3);
  EXPECT_FALSE(wm::IsWaitCursorShown());

  // A leftover with a suffix after ".part", as an interrupted download would leave; removing it
  // must keep the finished map.
  WriteFile(map_ + ".partQr12St34", "half a map");
  RemoveMapLeftovers(run_.programFolder);
  EXPECT_FALSE(fs::exists(map_ + ".partQr12St34"));
  EXPECT_EQ(ReadFile(map_), kPng);
}

TEST_F(MapTest, AnythingButAPngKeepsThePreviousMap) {
  struct Case {
    const char* name;
    MapAnswer answer;
  };
  const Case cases[] = {
      {"zero bytes", MapAnswer{200, ""}},
      {"HTML error page", MapAnswer{200, "<html><body>The key is not valid</body></html>", "text/html"}},
      {"404", MapAnswer{404, "Not Found", "text/plain"}},
      {"500 with an image", MapAnswer{500, kPng}},
      {"truncated", MapAnswer{200, kPng, "image/png", true}},
  };
  StartService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    // The old map is written again for every case, so each case checks its own outcome.
    WriteFile(map_, kOldMap);
    Answer(c.answer);
    FetchMap();
    ExpectReported(kDownloadFailed);
    EXPECT_EQ(ReadFile(map_), kOldMap);
    // A rejected answer must also leave no temporary file behind.
    EXPECT_FALSE(fs::exists(map_ + ".part"));
    EXPECT_FALSE(wm::IsWaitCursorShown());
  }
}

TEST_F(MapTest, FailureMessagesAndSilenceInAScheduledRun) {
  struct Case {
    const char* name;
    const char* probe;    // null: the service's probe
    const char* service;  // null: the loopback service
    bool sessionFails;
    MapAnswer answer;
    const char* message;
  };
  // The probe aimed at loopback port 1 is expected to fail, and ".invalid" is a reserved name that
  // never resolves.
  const Case cases[] = {
      {"no network", "http://127.0.0.1:1/", nullptr, false, MapAnswer{200, kPng}, kNoConnection},
      {"no client", nullptr, nullptr, true, MapAnswer{200, kPng}, kSessionFailed},
      {"service refuses", nullptr, "http://127.0.0.1:1", false, MapAnswer{200, kPng}, kLocationUnknown},
      {"service unknown", nullptr, "http://no-such-host.invalid", false, MapAnswer{200, kPng}, kLocationUnknown},
      {"zero bytes", nullptr, nullptr, false, MapAnswer{200, ""}, kDownloadFailed},
  };
  StartService();
  // The same cases are run interactively and then scheduled; in a scheduled run ExpectReported
  // demands that no box appears.
  for (const int scheduled : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (scheduled ? ", scheduled" : ""));
      run_.mode = scheduled ? RunMode::Scheduled : RunMode::Interactive;
      messages_.clear();
      WriteFile(map_, kOldMap);
      setenv("QIRN_PROBE_URL", c.probe ? c.probe : service_.Url("/").c_str(), 1);
      setenv("QIRN_MAP_URL", c.service ? c.service : service_.Url().c_str(), 1);
      http::SetSessionFailureForTesting(c.sessionFails);
      Answer(c.answer);
      FetchMap();
      // Cleared straight after the fetch, so a following case starts with a working session.
      http::SetSessionFailureForTesting(false);
      ExpectReported(c.message);
      EXPECT_EQ(ReadFile(map_), kOldMap);
      EXPECT_FALSE(wm::IsWaitCursorShown());
    }
  }
}

TEST_F(MapTest, MapFileThatCannotBeWrittenFailsSilently) {
  StartService();
  // Neither the program folder nor the user's data folder can be written.
  UseUnwritableProgramFolder();
  // The data folder lies below the same plain file, so the fallback folder cannot be created
  // either.
  ScopedEnv data("XDG_DATA_HOME", (folder_ / "plain" / "data").string());
  FetchMap();
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(wm::IsWaitCursorShown());
}

TEST_F(MapTest, MapInTheUserDataFolderWhenTheProgramFolderIsNotWritable) {
  StartService();
  UseUnwritableProgramFolder();
  FetchMap();
  EXPECT_TRUE(messages_.empty());
  // When the program folder cannot be written, the map is put in the user's data folder.
  EXPECT_EQ(ReadFile(UserDataPath("QIRNMAP.PNG")), kPng);
}

TEST_F(MapTest, MapComesThroughTheProxyTheConnectionFound) {
  LoopbackServer proxy;
  // The proxy answers every path with the PNG itself.
  proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
  proxy.Start();
  StartService();
  environment_.UseHttpProxy(proxy.Url());
  FetchMap();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(run_.access.proxyName, proxy.Url());
  EXPECT_EQ(ReadFile(map_), kPng);
  const auto seen = proxy.Requests();
  // Both the probe and the map request go through the proxy.
  ASSERT_EQ(seen.size(), 2u);
  // A request sent through a proxy carries the absolute address as its target.
  EXPECT_EQ(seen[1].target, service_.Url(MapRequestPath(summary_.Closest(), StoredPosition())));
  EXPECT_TRUE(service_.Requests().empty());
}

}  // namespace
