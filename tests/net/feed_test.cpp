// The case feed: the local copy or a download, the copy replaced only by a good document, the
// validators and 304, and every failure's message (none in a scheduled run).
#include "net/feed.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>

#include "app/globals.h"
#include "geo/cases.h"
#include "net/connection.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/wm.h"
#include "tests/net/net_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Home is Berlin (52.52, 13.405) with the default radius of 25 miles.
std::string Feed(std::initializer_list<const char*> coordinates) {
  std::string kml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>";
  for (const char* c : coordinates) {
    kml += "<Placemark><name>case</name><Point><coordinates>";
    kml += c;
    kml += "</coordinates></Point></Placemark>";
  }
  return kml + "</Document></kml>\n";
}
// Two cases, one near (Potsdamer Platz) and one far (Paris).
const std::string kServiceFeed = Feed({"13.376,52.509,0", "2.352,48.857,0"});
// Three near cases: what the local copy holds.
const std::string kLocalFeed = Feed({"13.40,52.52,0", "13.41,52.53,0", "13.42,52.50,0"});

constexpr const char* kNoConnection = "Internet connection unknown.";
constexpr const char* kUnknownError = "Unknown error.";
constexpr const char* kFindFailed = "Finding document in Internet failed.";
constexpr const char* kFormatFailed = "Document data or format failed.";
constexpr const char* kSaveFailed = "Saving document locally failed.";

double LastWriteDate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1.0;
  return clk::FileTimeToLocalOleDate(info.st_mtime);
}

double Now() { return clk::RefreshCurrentTime().date; }
constexpr double kOneMinute = 1.0 / 1440.0;

class FeedTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    copy_ = ProgramPath("QIRNDATA.kml");
    auto& s = service();
    s.Get("/cases.kml", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("If-None-Match") == "\"v7\"") {
        res.status = 304;
        return;
      }
      res.set_header("ETag", "\"v7\"");
      res.set_content(kServiceFeed, "application/vnd.google-earth.kml+xml");
    });
    s.Get("/moved.kml", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/cases.kml"); });
    s.Get("/gzip.kml", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
        res.status = 406;
        return;
      }
      res.set_header("Content-Encoding", "gzip");
      res.set_content(Gzip(kServiceFeed), "application/vnd.google-earth.kml+xml");
    });
    s.Get("/missing.kml", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(kServiceFeed, "application/vnd.google-earth.kml+xml");
    });
    s.Get("/broken.kml", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("<html><body>Internal error</body></html>", "text/html");
    });
    s.Get("/page.kml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>Sign in to the hotspot<br></body></html>", "text/html");
    });
    s.Get("/truncated.kml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kServiceFeed.size() + 100, "application/vnd.google-earth.kml+xml",
                               [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(kServiceFeed.data(), kServiceFeed.size());
                                 return false;
                               });
    });
    s.Get("/huge.kml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kFeedMaxBytes + 1, "application/vnd.google-earth.kml+xml",
                               [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                 const std::string piece(std::min<std::size_t>(length, 65536), ' ');
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    s.Get("/slow.kml", [this](const httplib::Request&, httplib::Response& res) {
      slow_.Wait(5s);
      res.set_content(kServiceFeed, "application/vnd.google-earth.kml+xml");
    });
  }

  void UseFeed(const std::string& path) { setenv("QIRN_FEED_URL", service_.Url(path).c_str(), 1); }
  std::size_t FeedRequests() {
    std::size_t n = 0;
    for (const SeenRequest& r : service_.Requests()) n += r.method == "GET";
    return n;
  }
  // CaseSummary as a fetch would find it from an earlier evaluation.
  static void EarlierEvaluation() {
    CaseSummary.totalCases = 5;
    CaseSummary.nearCount = 3;
  }

  std::string copy_;
};

TEST_F(FeedTest, UsableLocalCopyAvoidsTheNetwork) {
  struct Case {
    const char* name;
    int freshOnly;
    long age;  // seconds
  };
  const Case cases[] = {
      {"any age when not fresh only", 0, 7 * 24 * 3600},
      {"59 minutes", 1, 59 * 60},
      {"in the future", 1, -3600},
  };
  StartService();
  setenv("QIRN_PROBE_URL", "http://127.0.0.1:1/", 1);  // a connection attempt would fail
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(copy_, kLocalFeed);
    SetAge(copy_, c.age);
    EarlierEvaluation();
    FetchCaseFeed(nullptr, c.freshOnly);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(CaseSummary.totalCases, 3);
    EXPECT_EQ(CaseSummary.nearCount, 3);
    EXPECT_DOUBLE_EQ(CaseSummary.receivedTime, LastWriteDate(copy_));
    EXPECT_EQ(ReadFile(copy_), kLocalFeed);
    EXPECT_FALSE(wm::IsWaitCursorShown());
  }
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(FeedTest, StaleCopyIsReplacedByADownload) {
  StartService();
  WriteFile(copy_, kLocalFeed);
  SetAge(copy_, 61 * 60);
  struct stat before {};
  ASSERT_EQ(::stat(copy_.c_str(), &before), 0);
  EarlierEvaluation();

  FetchCaseFeed(nullptr, 1);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(CaseSummary.totalCases, 2);
  EXPECT_EQ(CaseSummary.nearCount, 1);
  EXPECT_NEAR(CaseSummary.closestLatitude, 52.509, 1e-9);
  EXPECT_NEAR(CaseSummary.receivedTime, Now(), kOneMinute);
  EXPECT_NE(ReadFile(copy_).find("13.376,52.509,0"), std::string::npos);
  EXPECT_EQ(ReadFile(copy_ + ".etag"), "\"v7\"");
  EXPECT_FALSE(fs::exists(copy_ + ".part"));
  EXPECT_FALSE(wm::IsWaitCursorShown());

  // The download was asked for with the validators of the stale copy.
  const auto seen = service_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[1].target, "/cases.kml");
  EXPECT_EQ(curl_getdate(seen[1].Header("If-Modified-Since").c_str(), nullptr), before.st_mtime);
  EXPECT_EQ(seen[1].Header("If-None-Match"), "");
  EXPECT_NE(seen[1].Header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(FeedTest, NotModifiedRenewsTheLocalCopy) {
  StartService();
  FetchCaseFeed(nullptr, 1);  // no copy yet: downloaded, with its ETag kept
  ASSERT_TRUE(messages_.empty());
  const std::string saved = ReadFile(copy_);
  SetAge(copy_, 2 * 3600);
  CaseSummary.receivedTime = 0.0;
  EarlierEvaluation();

  FetchCaseFeed(nullptr, 1);
  EXPECT_TRUE(messages_.empty());
  const auto seen = service_.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].Header("If-None-Match"), "\"v7\"");
  EXPECT_NE(seen[3].Header("If-Modified-Since"), "");
  // Answered 304: the copy is evaluated as if just downloaded, and counts as fresh again.
  EXPECT_EQ(CaseSummary.totalCases, 2);
  EXPECT_EQ(CaseSummary.nearCount, 1);
  EXPECT_NEAR(CaseSummary.receivedTime, Now(), kOneMinute);
  EXPECT_NEAR(LastWriteDate(copy_), Now(), kOneMinute);
  EXPECT_EQ(ReadFile(copy_), saved);
  EXPECT_EQ(ReadFile(copy_ + ".etag"), "\"v7\"");

  FetchCaseFeed(nullptr, 1);
  EXPECT_EQ(service_.Requests().size(), 4u);
}

// Installed where the user may not write: the copy and its ETag are kept in the user's data
// folder, and every later fetch reads them from there.
TEST_F(FeedTest, CopyInTheUserDataFolderWhenTheProgramFolderIsNotWritable) {
  StartService();
  UseUnwritableProgramFolder();
  const std::string copy = UserDataPath("QIRNDATA.kml");
  FetchCaseFeed(nullptr, 1);
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(ReadFile(copy).empty());
  EXPECT_EQ(ReadFile(copy + ".etag"), "\"v7\"");

  SetAge(copy, 2 * 3600);
  FetchCaseFeed(nullptr, 1);
  EXPECT_TRUE(messages_.empty());
  const auto seen = service_.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].Header("If-None-Match"), "\"v7\"");
  EXPECT_NEAR(LastWriteDate(copy), Now(), kOneMinute);

  FetchCaseFeed(nullptr, 1);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(service_.Requests().size(), 4u);
  EXPECT_EQ(CaseSummary.totalCases, 2);
}

TEST_F(FeedTest, RedirectAndCompressedAnswersAreFollowed) {
  StartService();
  for (const char* path : {"/moved.kml", "/gzip.kml"}) {
    SCOPED_TRACE(path);
    fs::remove(copy_);
    UseFeed(path);
    FetchCaseFeed(nullptr, 1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(CaseSummary.totalCases, 2);
    EXPECT_EQ(CaseSummary.nearCount, 1);
    EXPECT_NE(ReadFile(copy_).find("<Placemark>"), std::string::npos);
  }
}

TEST_F(FeedTest, FailuresKeepTheCopyAndCountNothing) {
  struct Case {
    const char* name;
    const char* feedPath;  // null: the feed is not reached
    const char* probe;     // null: the service's probe
    bool sessionFails;
    const char* message;
  };
  const Case cases[] = {
      {"no network", nullptr, "http://127.0.0.1:1/", false, kNoConnection},
      {"no address", nullptr, "http://no-such-host.invalid/", false, kNoConnection},
      {"no client", "/cases.kml", nullptr, true, kUnknownError},
      {"404", "/missing.kml", nullptr, false, kFindFailed},
      {"500", "/broken.kml", nullptr, false, kFindFailed},
      {"truncated", "/truncated.kml", nullptr, false, kFindFailed},
      {"over 64 MiB", "/huge.kml", nullptr, false, kFindFailed},
      {"slow", "/slow.kml", nullptr, false, kFindFailed},
      {"refused", nullptr, nullptr, false, kFindFailed},
      {"not XML", "/page.kml", nullptr, false, kFormatFailed},
  };
  StartService();
  http::SetTimeouts(http::Timeouts{2000, 500});
  for (const int scheduled : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (scheduled ? ", scheduled" : ""));
      scheduledRun = scheduled;
      messages_.clear();
      WriteFile(copy_, kLocalFeed);
      SetAge(copy_, 61 * 60);
      const double copyDate = LastWriteDate(copy_);
      setenv("QIRN_PROBE_URL", c.probe ? c.probe : service_.Url("/").c_str(), 1);
      if (c.feedPath) {
        UseFeed(c.feedPath);
      } else {
        setenv("QIRN_FEED_URL", "http://127.0.0.1:1/cases.kml", 1);
      }
      http::SetSessionFailureForTesting(c.sessionFails);
      EarlierEvaluation();

      FetchCaseFeed(nullptr, 1);
      http::SetSessionFailureForTesting(false);
      ExpectReported(c.message);
      EXPECT_FALSE(wm::IsWaitCursorShown());
      EXPECT_EQ(CaseSummary.totalCases, 0);
      EXPECT_EQ(CaseSummary.nearCount, 0);
      EXPECT_DOUBLE_EQ(CaseSummary.receivedTime, copyDate);
      EXPECT_EQ(ReadFile(copy_), kLocalFeed);
      EXPECT_DOUBLE_EQ(LastWriteDate(copy_), copyDate);
      EXPECT_FALSE(fs::exists(copy_ + ".part"));
    }
  }
}

TEST_F(FeedTest, NoCopyAndNoNetwork) {
  setenv("QIRN_PROBE_URL", "http://127.0.0.1:1/", 1);
  EarlierEvaluation();
  FetchCaseFeed(nullptr, 0);
  ExpectReported(kNoConnection);
  EXPECT_EQ(CaseSummary.totalCases, 0);
  EXPECT_EQ(CaseSummary.nearCount, 0);
  EXPECT_FALSE(fs::exists(copy_));
}

TEST_F(FeedTest, UnreadableLocalCopy) {
  StartService();
  WriteFile(copy_, "this is not a case document");
  FetchCaseFeed(nullptr, 0);
  ExpectReported(kFormatFailed);
  EXPECT_EQ(CaseSummary.totalCases, 0);
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(FeedTest, CopyThatCannotBeSavedIsNotCounted) {
  StartService();
  // The program folder lies under a plain file and so does the user's data folder, or the copy's
  // name is taken by a folder: either way the download parses but cannot become the local copy.
  WriteFile((folder_ / "plain").string(), "x");
  ScopedEnv data("XDG_DATA_HOME", (folder_ / "plain" / "data").string());
  fs::create_directories(folder_ / "taken" / "QIRNDATA.kml");
  for (const char* folder : {"plain", "taken"}) {
    for (const int scheduled : {0, 1}) {
      SCOPED_TRACE(std::string(folder) + (scheduled ? ", scheduled" : ""));
      UseProgramFolder(folder_ / folder);
      scheduledRun = scheduled;
      messages_.clear();
      EarlierEvaluation();
      FetchCaseFeed(nullptr, 1);
      ExpectReported(kSaveFailed);
      EXPECT_EQ(CaseSummary.totalCases, 0);
      EXPECT_EQ(CaseSummary.nearCount, 0);
      EXPECT_FALSE(wm::IsWaitCursorShown());
    }
  }
  EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "QIRNDATA.kml"));
  EXPECT_FALSE(fs::exists(folder_ / "taken" / "QIRNDATA.kml.part"));
}

TEST_F(FeedTest, DownloadGoesThroughTheProxy) {
  LoopbackServer proxy;
  proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kServiceFeed, "application/vnd.google-earth.kml+xml");
  });
  proxy.Start();
  StartService();
  environment_.UseHttpProxy(proxy.Url());
  FetchCaseFeed(nullptr, 1);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(CaseSummary.totalCases, 2);
  EXPECT_EQ(InternetAccess.accessType, INTERNET_OPEN_TYPE_PROXY);
  const auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, service_.Url("/cases.kml"));
  EXPECT_TRUE(service_.Requests().empty());
}

}  // namespace
