// The case feed: the local copy or a download, the copy replaced only by a good document, the
// validators and 304, and every failure's message (none in a scheduled run).
#include "net/feed.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <iterator>

#include <chrono>
#include <cmath>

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
    // 64 MiB of the smallest element in a gzip answer of some 65 KB: its tree would take more
    // than a gigabyte.
    s.Get("/bomb.kml", [](const httplib::Request&, httplib::Response& res) {
      static const std::string bomb = [] {
        std::string text = "<kml>";
        while (text.size() + 10 <= kFeedMaxBytes) text += "<a/>";
        return Gzip(text + "</kml>");
      }();
      res.set_header("Content-Encoding", "gzip");
      res.set_content(bomb, "application/vnd.google-earth.kml+xml");
    });
    s.Get("/login.kml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<?xml version=\"1.0\"?><html><body>Sign in to the hotspot</body></html>", "text/html");
    });
    // Answers 304 to every request that carries a validator.
    s.Get("/conditional.kml", [](const httplib::Request& req, httplib::Response& res) {
      if (req.has_header("If-None-Match") || req.has_header("If-Modified-Since")) {
        res.status = 304;
        return;
      }
      res.set_header("ETag", "\"v8\"");
      res.set_content(kServiceFeed, "application/vnd.google-earth.kml+xml");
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
  // The summary as a fetch would find it from an earlier evaluation.
  void EarlierEvaluation() {
    summary_.totalCases = 5;
    summary_.nearCount = 3;
  }

  std::string copy_;
};

TEST_F(FeedTest, UsableLocalCopyAvoidsTheNetwork) {
  struct Case {
    const char* name;
    CopyAge copyAge;
    long age;  // seconds
  };
  const Case cases[] = {
      {"any age when not fresh only", CopyAge::Any, 7 * 24 * 3600},
      {"59 minutes", CopyAge::FreshOnly, 59 * 60},
      {"a few minutes ahead of the clock", CopyAge::FreshOnly, -4 * 60},
  };
  StartService();
  setenv("QIRN_PROBE_URL", "http://127.0.0.1:1/", 1);  // a connection attempt would fail
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(copy_, kLocalFeed);
    SetAge(copy_, c.age);
    EarlierEvaluation();
    Fetch(c.copyAge);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(summary_.totalCases, 3);
    EXPECT_EQ(summary_.nearCount, 3);
    EXPECT_DOUBLE_EQ(summary_.receivedTime, LastWriteDate(copy_));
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

  Fetch(CopyAge::FreshOnly);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(summary_.totalCases, 2);
  EXPECT_EQ(summary_.nearCount, 1);
  EXPECT_NEAR(summary_.closestLatitude, 52.509, 1e-9);
  EXPECT_NEAR(summary_.receivedTime, Now(), kOneMinute);
  EXPECT_NE(ReadFile(copy_).find("13.376,52.509,0"), std::string::npos);
  EXPECT_EQ(ReadFile(copy_ + ".etag"), "\"v7\"");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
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
  Fetch(CopyAge::FreshOnly);  // no copy yet: downloaded, with its ETag kept
  ASSERT_TRUE(messages_.empty());
  const std::string saved = ReadFile(copy_);
  SetAge(copy_, 2 * 3600);
  summary_.receivedTime = 0.0;
  EarlierEvaluation();

  Fetch(CopyAge::FreshOnly);
  EXPECT_TRUE(messages_.empty());
  const auto seen = service_.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].Header("If-None-Match"), "\"v7\"");
  EXPECT_NE(seen[3].Header("If-Modified-Since"), "");
  // Answered 304: the copy is evaluated as if just downloaded, and counts as fresh again.
  EXPECT_EQ(summary_.totalCases, 2);
  EXPECT_EQ(summary_.nearCount, 1);
  EXPECT_NEAR(summary_.receivedTime, Now(), kOneMinute);
  EXPECT_NEAR(LastWriteDate(copy_), Now(), kOneMinute);
  EXPECT_EQ(ReadFile(copy_), saved);
  EXPECT_EQ(ReadFile(copy_ + ".etag"), "\"v7\"");

  Fetch(CopyAge::FreshOnly);
  EXPECT_EQ(service_.Requests().size(), 4u);
}

// Installed where the user may not write: the copy and its ETag are kept in the user's data
// folder, and every later fetch reads them from there.
TEST_F(FeedTest, CopyInTheUserDataFolderWhenTheProgramFolderIsNotWritable) {
  StartService();
  UseUnwritableProgramFolder();
  const std::string copy = UserDataPath("QIRNDATA.kml");
  Fetch(CopyAge::FreshOnly);
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(ReadFile(copy).empty());
  EXPECT_EQ(ReadFile(copy + ".etag"), "\"v7\"");

  SetAge(copy, 2 * 3600);
  Fetch(CopyAge::FreshOnly);
  EXPECT_TRUE(messages_.empty());
  const auto seen = service_.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].Header("If-None-Match"), "\"v7\"");
  EXPECT_NEAR(LastWriteDate(copy), Now(), kOneMinute);

  Fetch(CopyAge::FreshOnly);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(service_.Requests().size(), 4u);
  EXPECT_EQ(summary_.totalCases, 2);
}

TEST_F(FeedTest, RedirectAndCompressedAnswersAreFollowed) {
  StartService();
  for (const char* path : {"/moved.kml", "/gzip.kml"}) {
    SCOPED_TRACE(path);
    fs::remove(copy_);
    UseFeed(path);
    Fetch(CopyAge::FreshOnly);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(summary_.totalCases, 2);
    EXPECT_EQ(summary_.nearCount, 1);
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
      {"XML but no feed", "/login.kml", nullptr, false, kFormatFailed},
  };
  StartService();
  http::SetTimeouts(http::Timeouts{2000, 500});
  for (const int scheduled : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (scheduled ? ", scheduled" : ""));
      run_.mode = scheduled ? RunMode::Scheduled : RunMode::Interactive;
      messages_.clear();
      WriteFile(copy_, kLocalFeed);
      SetAge(copy_, 61 * 60);
      WriteFile(copy_ + ".etag", "\"v1\"");
      const double copyDate = LastWriteDate(copy_);
      setenv("QIRN_PROBE_URL", c.probe ? c.probe : service_.Url("/").c_str(), 1);
      if (c.feedPath) {
        UseFeed(c.feedPath);
      } else {
        setenv("QIRN_FEED_URL", "http://127.0.0.1:1/cases.kml", 1);
      }
      http::SetSessionFailureForTesting(c.sessionFails);
      EarlierEvaluation();

      Fetch(CopyAge::FreshOnly);
      http::SetSessionFailureForTesting(false);
      ExpectReported(c.message);
      EXPECT_FALSE(wm::IsWaitCursorShown());
      EXPECT_EQ(summary_.totalCases, 0);
      EXPECT_EQ(summary_.nearCount, 0);
      EXPECT_DOUBLE_EQ(summary_.receivedTime, copyDate);
      EXPECT_EQ(ReadFile(copy_), kLocalFeed);
      EXPECT_DOUBLE_EQ(LastWriteDate(copy_), copyDate);
      EXPECT_EQ(ReadFile(copy_ + ".etag"), "\"v1\"");
      EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
    }
  }
}

// The memory the bound keeps this answer within is measured by the document's own test.
TEST_F(FeedTest, AnswerWhoseTreeExceedsItsBoundIsAFormatFailure) {
  StartService();
  UseFeed("/bomb.kml");
  WriteFile(copy_, kLocalFeed);
  SetAge(copy_, 61 * 60);
  Fetch(CopyAge::FreshOnly);
  ExpectReported(kFormatFailed);
  EXPECT_EQ(summary_.totalCases, 0);
  EXPECT_EQ(ReadFile(copy_), kLocalFeed);
}

TEST_F(FeedTest, NoCopyAndNoNetwork) {
  setenv("QIRN_PROBE_URL", "http://127.0.0.1:1/", 1);
  EarlierEvaluation();
  Fetch(CopyAge::Any);
  ExpectReported(kNoConnection);
  EXPECT_EQ(summary_.totalCases, 0);
  EXPECT_EQ(summary_.nearCount, 0);
  EXPECT_FALSE(fs::exists(copy_));
}

TEST_F(FeedTest, UnreadableLocalCopy) {
  StartService();
  WriteFile(copy_, "this is not a case document");
  Fetch(CopyAge::Any);
  ExpectReported(kFormatFailed);
  EXPECT_EQ(summary_.totalCases, 0);
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(FeedTest, DownloadThatCannotBeSavedIsStillEvaluated) {
  StartService();
  // The program folder lies under a plain file and so does the user's data folder, or the copy's
  // name is taken by a folder: either way the download parses but cannot become the local copy.
  // Its cases count all the same, and the failed save is told afterwards.
  WriteFile((folder_ / "plain").string(), "x");
  ScopedEnv data("XDG_DATA_HOME", (folder_ / "plain" / "data").string());
  fs::create_directories(folder_ / "taken" / "QIRNDATA.kml");
  for (const char* folder : {"plain", "taken"}) {
    for (const int scheduled : {0, 1}) {
      SCOPED_TRACE(std::string(folder) + (scheduled ? ", scheduled" : ""));
      UseProgramFolder(folder_ / folder);
      run_.mode = scheduled ? RunMode::Scheduled : RunMode::Interactive;
      messages_.clear();
      EarlierEvaluation();
      Fetch(CopyAge::FreshOnly);
      ExpectReported(kSaveFailed);
      EXPECT_EQ(summary_.totalCases, 2);
      EXPECT_EQ(summary_.nearCount, 1);
      EXPECT_NEAR(summary_.receivedTime, Now(), kOneMinute);
      EXPECT_FALSE(wm::IsWaitCursorShown());
    }
  }
  EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "QIRNDATA.kml"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "taken"), fs::directory_iterator()), 1);
}

// A clock that was wrong, then corrected, leaves a copy dated ahead of now: it is stale, however
// young it looks, unless any age is taken.
TEST_F(FeedTest, CopyDatedAheadOfTheClockIsStale) {
  StartService();
  for (const CopyAge copyAge : {CopyAge::FreshOnly, CopyAge::Any}) {
    const bool freshOnly = copyAge == CopyAge::FreshOnly;
    SCOPED_TRACE(freshOnly);
    WriteFile(copy_, kLocalFeed);
    SetAge(copy_, -3600);
    Fetch(copyAge);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(summary_.totalCases, freshOnly ? 2 : 3);
  }
  EXPECT_EQ(FeedRequests(), 1u);
}

// 12 MB of quotes, which a re-serialised copy would have stored six times over (beyond what is
// read back), is kept as received and read back whole.
TEST_F(FeedTest, CopyIsTheFeedAsReceivedAndReadsBack) {
  std::string quotes = Feed({"13.376,52.509,0"});
  quotes.insert(quotes.find("<Document>") + 10, "<description>" + std::string(12'000'000, '"') + "&gt;</description>");
  service().Get("/quotes.kml", [&quotes](const httplib::Request&, httplib::Response& res) {
    res.set_content(quotes, "application/vnd.google-earth.kml+xml");
  });
  StartService();
  UseFeed("/quotes.kml");
  Fetch(CopyAge::FreshOnly);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(summary_.nearCount, 1);
  EXPECT_TRUE(ReadFile(copy_) == quotes);
  summary_ = CaseSummary{};
  Fetch(CopyAge::Any);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(summary_.totalCases, 1);
  EXPECT_EQ(summary_.nearCount, 1);
}

// A copy that cannot be read has no validators: the service's 304 for it is followed by a request
// for the whole feed, and the copy it brings is read from then on.
TEST_F(FeedTest, UnreadableCopyIsFetchedWhole) {
  StartService();
  UseFeed("/conditional.kml");
  for (const char* copy : {"not a document", "<?xml version=\"1.0\"?><html/>"}) {
    SCOPED_TRACE(copy);
    fs::remove(copy_);
    WriteFile(copy_, copy);
    WriteFile(copy_ + ".etag", "\"v8\"");
    SetAge(copy_, 2 * 3600);
    const std::size_t before = FeedRequests();
    Fetch(CopyAge::FreshOnly);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(summary_.totalCases, 2);
    EXPECT_EQ(ReadFile(copy_), kServiceFeed);
    EXPECT_EQ(ReadFile(copy_ + ".etag"), "\"v8\"");
    const auto seen = service_.Requests();
    ASSERT_EQ(FeedRequests(), before + 2);
    EXPECT_EQ(seen.back().Header("If-None-Match"), "");
    EXPECT_EQ(seen.back().Header("If-Modified-Since"), "");
  }
}

// Another user of a shared program folder may leave a pipe at the copy's or ETag's name, or a
// link at a name a write of the program once used. Nothing waits, nothing is written through a
// link, and what the program writes is its user's alone.
TEST_F(FeedTest, ForeignFilesAtTheFeedsNamesAreNeitherWaitedOnNorWrittenThrough) {
  StartService();
  ASSERT_EQ(mkfifo(copy_.c_str(), 0600), 0);
  run_.mode = RunMode::Scheduled;
  Fetch(CopyAge::FreshOnly);  // just made: fresh, and read
  EXPECT_EQ(summary_.totalCases, 0);
  run_.mode = RunMode::Interactive;
  Fetch(CopyAge::Any);
  ExpectReported(kFindFailed);
  messages_.clear();

  fs::remove(copy_);
  ASSERT_EQ(mkfifo((copy_ + ".etag").c_str(), 0600), 0);
  const std::string victim = (folder_ / "victim").string();
  WriteFile(victim, "the user's own file");
  fs::create_symlink(victim, copy_ + ".part");
  fs::create_symlink(victim, copy_ + ".etag.part");
  const mode_t oldMask = umask(022);
  Fetch(CopyAge::FreshOnly);
  umask(oldMask);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(summary_.totalCases, 2);
  EXPECT_EQ(ReadFile(victim), "the user's own file");
  EXPECT_EQ(ReadFile(copy_ + ".etag"), "\"v7\"");
  for (const std::string& path : {copy_, copy_ + ".etag"}) {
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << path;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << path;
  }

  // What an interrupted write leaves is removed at the next start; the links are not ours.
  WriteFile(copy_ + ".partAb12Cd34", "half a feed");
  WriteFile(copy_ + ".etag.partEf56Gh78", "\"v");
  RemoveFeedLeftovers(run_.programFolder);
  EXPECT_FALSE(fs::exists(copy_ + ".partAb12Cd34"));
  EXPECT_FALSE(fs::exists(copy_ + ".etag.partEf56Gh78"));
  EXPECT_TRUE(fs::exists(copy_));
}

TEST_F(FeedTest, DownloadGoesThroughTheProxy) {
  LoopbackServer proxy;
  proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kServiceFeed, "application/vnd.google-earth.kml+xml");
  });
  proxy.Start();
  StartService();
  environment_.UseHttpProxy(proxy.Url());
  Fetch(CopyAge::FreshOnly);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(summary_.totalCases, 2);
  EXPECT_EQ(run_.access.accessType, INTERNET_OPEN_TYPE_PROXY);
  const auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, service_.Url("/cases.kml"));
  EXPECT_TRUE(service_.Requests().empty());
}

}  // namespace
