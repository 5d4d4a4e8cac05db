// A program folder of its own, the service (probe, feed and map) on a loopback server, message
// boxes answered and remembered instead of shown, and the screen of the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "geo/cases.h"
#include "net/feed.h"
#include "net/run_context.h"
#include "tests/net/loopback.h"

struct ShownMessage {
  std::string text;
  std::string caption;
  unsigned flags = 0;
  bool waitCursor = false;  // whether the wait cursor was shown along with the box
};

class NetFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Routes of the service are added before StartService, which points the probe, feed and map
  // addresses at it (the feed at /cases.kml, the probe at /).
  httplib::Server& service() { return service_.server(); }
  void StartService();
  // Makes the folder the program folder (ending in "/").
  void UseProgramFolder(const std::filesystem::path& folder);
  // Makes the program folder one that nobody may write, root included: a folder below a plain
  // file.
  void UseUnwritableProgramFolder();
  // The user's data folder while XDG_DATA_HOME is the fixture's (set for every test, so that no
  // test writes into the real home).
  std::string UserDataPath(const std::string& name) const;
  std::string ProgramPath(const std::string& name) const;
  // Exactly one error box with this text was shown, after the wait cursor was gone; none at all
  // in a scheduled run.
  void ExpectReported(const char* text) const;

  // Fetches the feed as the program does, for run_, from the stored position and alert radius
  // into summary_.
  void Fetch(CopyAge age);
  // Downloads the map of summary_'s closest case and the stored position.
  void FetchMap();

  static std::string ReadFile(const std::string& path);
  static void WriteFile(const std::string& path, const std::string& bytes);
  // Sets the file's last-write time that many seconds before now (after it, when negative).
  static void SetAge(const std::string& path, long seconds);

  ProxyEnvironment environment_;
  // Holds slow answers of the service back until the test ends (the server stops first).
  Gate slow_;
  LoopbackServer service_;
  std::filesystem::path folder_;
  std::vector<ShownMessage> messages_;
  // The run the operations work for: interactive, with the fixture's program folder.
  RunContext run_;
  CaseSummary summary_;
};

// Sets an environment variable for as long as it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};
