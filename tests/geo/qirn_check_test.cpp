// The companion tool, run as a separate process the way scripts use it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "geo/geodesic.h"
#include "tests/dom/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Status holds the tool's exit code, or -1 when the shell did not exit normally, such as after a
// signal. Out and err hold everything the tool wrote to each stream.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The three stream files have fixed names in the test's folder, so each Run overwrites the files
// of the call before it.
class QirnCheck : public TempFolderTest {
 protected:
  void Write(const std::string& name, const std::string& bytes) { TempFolderTest::Write(dir_ / name, bytes); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the tool through the shell with every argument in single quotes and its three streams
  // redirected to files, then reads those files back. An empty input still writes an empty stdin
  // file, so the tool meets end of input at once instead of reading the test runner's own input.
  Outcome Run(const std::vector<std::string>& args, const std::string& input = "") {
    Write("stdin", input);
    std::string command = "'" QIRN_BINARY_DIR "/tools/qirn-check'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " <'" + Path("stdin") + "' >'" + Path("stdout") + "' 2>'" + Path("stderr") + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. WEXITSTATUS is read only after
    // WIFEXITED, and the -1 used otherwise matches none of the expected statuses.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(dir_ / "stdout"), Read(dir_ / "stderr")};
  }
};

// %.17g prints enough significant digits for a double to read back unchanged, so the expected JSON
// must agree digit for digit with the tool's output. For example, 0.1 prints as
// 0.10000000000000001.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The expected line comes from the same Wgs84Inverse, so these tests pin the tool's argument
// handling and its output text: three keys in this order and one newline per result.
std::string DistanceJson(double lat1, double lon1, double lat2, double lon2) {
  double distance = 0.0, forward = 0.0, back = 0.0;
  Wgs84Inverse(lat1, lon1, lat2, lon2, &distance, &forward, &back);
  return "{\"distance\":" + Number(distance) + ",\"forwardAzimuth\":" + Number(forward) +
         ",\"backAzimuth\":" + Number(back) + "}\n";
}

TEST_F(QirnCheck, DistanceFromArguments) {
  const Outcome o = Run({"distance", "48.0", "11.0", "48.1", "11.1"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, DistanceJson(48.0, 11.0, 48.1, 11.1));
  EXPECT_EQ(o.err, "");
}

TEST_F(QirnCheck, DistanceFromInputLines) {
  // The input mixes a blank line, a tab, leading and trailing spaces and a last line without a
  // newline, yet exactly three results are expected. Blank lines give nothing, and any run of
  // spaces or tabs separates the four numbers.
  const Outcome o = Run({"distance"}, "0 0 0 1\n\n  51.5\t0.0 40.7 -74.0  \n10 10 10.00001 10.00001");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, DistanceJson(0, 0, 0, 1) + DistanceJson(51.5, 0.0, 40.7, -74.0) +
                       DistanceJson(10, 10, 10.00001, 10.00001));
}

TEST_F(QirnCheck, EvaluateTheSampleFeed) {
  const Outcome o =
      Run({"evaluate", QIRN_SOURCE_DIR "/tools/samples/cases.kml", "48.137", "11.575", "3"});
  EXPECT_EQ(o.status, 0) << o.err;
  // rfind with position 0 is a starts-with test. The counts are pinned exactly, closestDistance's
  // value is not, and the closest case's coordinates must follow it.
  EXPECT_EQ(o.out.rfind("{\"totalCases\":12,\"nearCount\":4,\"keptCount\":4,\"closestDistance\":", 0), 0u) << o.out;
  EXPECT_NE(o.out.find(",\"closestLatitude\":48.1614,\"closestLongitude\":11.5862}\n"),
            std::string::npos)
      << o.out;
}

TEST_F(QirnCheck, EvaluateWithoutNearCasesHasNoClosestCase) {
  Write("feed.kml",
        "<kml><Document><Placemark><Point><coordinates>13.405,52.52,0</coordinates></Point>"
        "</Placemark></Document></kml>");
  // KML coordinates put longitude first. When no case is near, the closest-case keys are left out
  // rather than written empty.
  EXPECT_EQ(Run({"evaluate", Path("feed.kml"), "48.137", "11.575", "0"}).out,
            "{\"totalCases\":1,\"nearCount\":0,\"keptCount\":0}\n");
  EXPECT_EQ(Run({"evaluate", Path("feed.kml"), "200", "200", "13"}).out,
            "{\"totalCases\":1,\"nearCount\":0,\"keptCount\":0}\n");
}

// More near cases than the table holds: every one is counted, 99 are kept.
TEST_F(QirnCheck, EvaluateCountsNearCasesBeyondTheTable) {
  std::string feed = "<kml><Document>";
  // Each latitude is 0.0001 degrees north of the one before, from 48.14 up to 48.1519 at i = 119.
  // std::to_string writes six decimals, so every step survives into the text.
  for (int i = 0; i < 120; ++i) {
    feed += "<Placemark><Point><coordinates>11.575," + std::to_string(48.14 + i * 0.0001) +
            "</coordinates></Point></Placemark>";
  }
  Write("many.kml", feed + "</Document></kml>");
  const Outcome o = Run({"evaluate", Path("many.kml"), "48.137", "11.575", "0"});
  EXPECT_EQ(o.status, 0) << o.err;
  // nearCount reaches 120 while keptCount stops at 99.
  EXPECT_EQ(o.out.rfind("{\"totalCases\":120,\"nearCount\":120,\"keptCount\":99,\"closestDistance\":", 0), 0u)
      << o.out;
}

// When says is left empty, find matches the empty string at 0, so the check passes for any
// message. Only the cases that set it pin the wording.
struct BadCall {
  std::vector<std::string> args;
  std::string input;
  std::string says = "";  // a part of the error, when it matters
};

TEST_F(QirnCheck, BadCallsFailWithOneLineAndStatus2) {
  Write("malformed.kml", "<kml><Document><Placemark></Document></kml>");
  Write("empty.kml", "");
  Write("page.kml", "<?xml version=\"1.0\"?><html><body>Sign in</body></html>");
  Write("huge.kml", "");
  // The program's cap, with the same checks: a file beyond it is refused unread.
  fs::resize_file(dir_ / "huge.kml", (64u << 20) + 1);
  fs::create_directory(dir_ / "folder.kml");
  // A blocking open of a FIFO for reading waits for a writer that never comes, so this case would
  // hang if the file were opened before its type is checked.
  ASSERT_EQ(mkfifo(Path("pipe.kml").c_str(), 0600), 0);
  // The link points at the valid sample feed, yet the expected error is "not a regular file": the
  // link itself is refused, not what it points to.
  fs::create_symlink(QIRN_SOURCE_DIR "/tools/samples/cases.kml", dir_ / "link.kml");
  const std::string sample = QIRN_SOURCE_DIR "/tools/samples/cases.kml";
  // The two inputs with an embedded NUL are built with an explicit length, because a plain literal
  // would end at the NUL. Their expected messages show that lines are counted from 1 and that the
  // NUL's own line is the one named.
  const BadCall calls[] = {
      {{}, ""},
      {{"frobnicate"}, ""},
      {{"distance", "1", "2", "3"}, ""},
      {{"distance", "1", "2", "3", "4", "5"}, ""},
      {{"distance", "north", "2", "3", "4"}, ""},
      {{"distance", "1", "2", "3", "4x"}, ""},
      {{"distance", "91", "2", "3", "4"}, ""},
      {{"distance", "nan", "2", "3", "4"}, ""},
      {{"distance", "", "2", "3", "4"}, ""},
      {{"distance"}, "1 2 3\n"},
      {{"distance"}, "0 0 0 1\n1 2 3 4 5\n"},
      {{"distance"}, "a b c d\n"},
      {{"distance"}, std::string(5000, '1') + " 2 3 4\n"},
      {{"distance"}, std::string("\0\n", 2), "line 1: expected"},
      {{"distance"}, std::string("\n\0", 2), "line 2: expected"},
      {{"evaluate", sample, "48", "11"}, ""},
      {{"evaluate", Path("missing.kml"), "48", "11", "3"}, ""},
      {{"evaluate", Path("folder.kml"), "48", "11", "3"}, "", "not a regular file"},
      {{"evaluate", Path("pipe.kml"), "48", "11", "3"}, "", "not a regular file"},
      {{"evaluate", Path("link.kml"), "48", "11", "3"}, "", "not a regular file"},
      {{"evaluate", Path("huge.kml"), "48", "11", "3"}, "", "larger than 64 MiB"},
      {{"evaluate", Path("page.kml"), "48", "11", "3"}, "", "root element is not kml"},
      {{"evaluate", Path("malformed.kml"), "48", "11", "3"}, ""},
      {{"evaluate", Path("empty.kml"), "48", "11", "3"}, ""},
      {{"evaluate", sample, "48", "11", "14"}, ""},
      {{"evaluate", sample, "48", "11", "-1"}, ""},
      {{"evaluate", sample, "48", "11", "3.5"}, ""},
      {{"evaluate", sample, "inf", "11", "3"}, ""},
      {{"evaluate", sample, "48", "east", "3"}, ""},
  };
  for (const BadCall& call : calls) {
    std::string label;
    for (const std::string& arg : call.args) label += arg + " ";
    // The trace shows the arguments and at most the first 40 characters of the input, which keeps
    // the 5000-digit case readable.
    SCOPED_TRACE(label + "< " + call.input.substr(0, 40));
    const Outcome o = Run(call.args, call.input);
    EXPECT_EQ(o.status, 2);
    // ASSERT stops this case on an empty message before the next line, where size() - 1 would wrap
    // around to the largest size_t.
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.rfind("qirn-check: ", 0), 0u) << o.err;
    // The first newline must be the last character: exactly one line, ending in a newline.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_NE(o.err.find(call.says), std::string::npos) << o.err;
  }
}

}  // namespace
