/*
 * Tests dom::Document and dom::Node: a document is loaded from a string, a moved-in buffer or a
 * file, and its tree is walked with SelectRoot, FirstChild and NextSibling. The parameterised
 * cases fix which markup becomes a child node. Comments, text and CDATA are kept; blank text,
 * declarations and processing instructions are dropped; prefixes are stripped from names. The
 * other tests pin the results on failure: a failed load leaves no tree, LoadFile reads only
 * regular files within the cap, and DOCTYPE entities are neither expanded nor opened. The tree's
 * own size is also bounded, and one test measures it as a forked child's peak memory.
 */
#include "platform/dom.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dom/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// "name" or "name=text" for every child of a node, in order.
std::vector<std::string> Children(const dom::Node& node) {
  std::vector<std::string> out;
  for (dom::Node child = node.FirstChild(); child; child = child.NextSibling()) {
    std::string entry(child.Name());
    // A name beginning with '#' marks a text, comment or CDATA node, so only those get their text
    // appended; an element's entry is its local name alone.
    if (entry[0] == '#') entry.append("=").append(child.Text());
    out.push_back(entry);
  }
  return out;
}

// Tries "kml" first and then "a", so one helper serves both the KML-shaped and the short cases. If
// neither is the root it returns an empty Node, whose walk in Children yields nothing.
dom::Node Root(const dom::Document& document) {
  for (const char* name : {"kml", "a"}) {
    if (dom::Node root = document.SelectRoot(name)) return root;
  }
  return {};
}

using DomFile = TempFolderTest;

// The label becomes the generated test's name, xml is loaded with LoadBytes, and rootChildren is
// what Children must return for the root.
struct NodeModelCase {
  const char* label;
  const char* xml;
  std::vector<std::string> rootChildren;
};

class NodeModel : public ::testing::TestWithParam<NodeModelCase> {};

TEST_P(NodeModel, ChildrenOfTheRoot) {
  dom::Document document;
  ASSERT_EQ(document.LoadBytes(GetParam().xml), dom::LoadResult::Ok);
  EXPECT_EQ(Children(Root(document)), GetParam().rootChildren);
}

// The lambda names each instance after its label, e.g.
// Dom/NodeModel.ChildrenOfTheRoot/BlankTextIsNoNode.
INSTANTIATE_TEST_SUITE_P(
    Dom, NodeModel,
    ::testing::Values(
        NodeModelCase{"BlankTextIsNoNode", "<a>\n  <b/>\n  <c/>\n</a>", {"b", "c"}},
        NodeModelCase{"CommentAndTextAreNodes", "<a><!-- feed -->x<b/>y</a>",
                      {"#comment= feed ", "#text=x", "b", "#text=y"}},
        NodeModelCase{"TextAloneIsOneChild", "<a> 1,2,0 </a>", {"#text= 1,2,0 "}},
        NodeModelCase{"TextAfterAnElement", "<a><b/> tail </a>", {"b", "#text= tail "}},
        NodeModelCase{"CdataIsANode", "<a><![CDATA[<b>x</b>]]></a>", {"#cdata-section=<b>x</b>"}},
        NodeModelCase{"PrefixIgnored", "<kml:kml xmlns:kml='http://www.opengis.net/kml/2.2'>"
                                       "<kml:Document/></kml:kml>",
                      {"Document"}},
        NodeModelCase{"DefaultNamespace", "<kml xmlns='http://www.opengis.net/kml/2.2'><Document/></kml>",
                      {"Document"}},
        NodeModelCase{"EscapesResolved", "<a>x &amp; &lt;y&gt;</a>", {"#text=x & <y>"}},
        NodeModelCase{"DeclarationAndInstructionsAreNoNodes",
                      "<?xml version='1.0'?><a><?target data?><b/></a>", {"b"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Dom, TextOfAnElementJoinsAllDescendantText) {
  dom::Document document;
  ASSERT_EQ(document.LoadBytes("<a>1<b>2<!--no--><c>3</c></b><![CDATA[4]]>5</a>"), dom::LoadResult::Ok);
  const dom::Node root = document.SelectRoot("a");
  // Text joins the text and CDATA of all descendants in document order and skips comments: 1, 2, 3
  // from inside c, 4 from the CDATA and 5 give "12345".
  EXPECT_EQ(root.Text(), "12345");
  EXPECT_EQ(root.DirectText(), "");  // more than one text
  // The root's first child is the text node "1"; DirectText on a text node gives its own text.
  EXPECT_EQ(root.FirstChild().DirectText(), "1");
}

// DirectText answers only for an element with a single text or CDATA child: c gives its text, d
// gives its CDATA, and the empty element e gives "" from both DirectText and Text.
TEST(Dom, DirectTextOfAnElementWithOneText) {
  dom::Document document;
  ASSERT_EQ(document.LoadBytes("<a><c>13.4,52.5</c><d><![CDATA[x]]></d><e/></a>"), dom::LoadResult::Ok);
  const dom::Node c = document.SelectRoot("a").FirstChild();
  EXPECT_EQ(c.DirectText(), "13.4,52.5");
  EXPECT_EQ(c.NextSibling().DirectText(), "x");
  EXPECT_EQ(c.NextSibling().NextSibling().DirectText(), "");
  EXPECT_EQ(c.NextSibling().NextSibling().Text(), "");
}

// A default Node tests false, and each accessor returns another empty node or an empty string, so
// loops like Children stop cleanly at it.
TEST(Dom, EmptyNodeAnswersEmpty) {
  const dom::Node none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.FirstChild());
  EXPECT_FALSE(none.NextSibling());
  EXPECT_EQ(none.Name(), "");
  EXPECT_EQ(none.Text(), "");
}

// SelectRoot and IsElement compare the local name after any prefix, whole and case-sensitive.
// Walking the children gives x:Placemark P, Placemark P, Placemarks -, Place -, x:Point p, then
// the text and the comment -, which makes "PP--p--".
TEST(Dom, ElementsByLocalName) {
  dom::Document document;
  ASSERT_EQ(document.LoadBytes("<x:kml xmlns:x='u'><x:Placemark/><Placemark/><Placemarks/><Place/>"
                               "<x:Point/>text<!--Point--></x:kml>"),
            dom::LoadResult::Ok);
  EXPECT_TRUE(document.SelectRoot("kml"));
  EXPECT_FALSE(document.SelectRoot("Document"));
  EXPECT_FALSE(document.SelectRoot("x:kml"));
  std::string matches;
  for (dom::Node n = document.SelectRoot("kml").FirstChild(); n; n = n.NextSibling()) {
    matches += n.IsElement("Placemark") ? "P" : n.IsElement("Point") ? "p" : "-";
    EXPECT_EQ(n.IsElement("Placemark"), n.Name() == "Placemark");
  }
  EXPECT_EQ(matches, "PP--p--");
}

// Loading a good document first means each check after a bad input also shows that the failed load
// dropped the earlier tree.
TEST(Dom, MalformedInputFailsAndLeavesNoTree) {
  dom::Document document;
  ASSERT_EQ(document.LoadBytes("<kml><Document/></kml>"), dom::LoadResult::Ok);
  for (const char* bad : {"", "   ", "<kml><Document></kml>", "<kml>", "no markup", "<kml a=></kml>"}) {
    EXPECT_EQ(document.LoadBytes(bad), dom::LoadResult::ParseFailed) << bad;
    EXPECT_FALSE(document.SelectRoot("kml")) << bad;
  }
}

// The string is moved in and its scope ends before the tree is read, so the Document must own the
// bytes its nodes point into.
TEST(Dom, LoadBufferKeepsTheBytes) {
  dom::Document document;
  {
    std::string bytes = "<kml><Document><name>feed</name></Document></kml>";
    ASSERT_EQ(document.LoadBuffer(std::move(bytes)), dom::LoadResult::Ok);
  }
  EXPECT_EQ(document.SelectRoot("kml").FirstChild().FirstChild().Text(), "feed");
}

// ReadFailed covers a name with no file, a folder, a FIFO and a symlink; ParseFailed covers bad
// markup and an empty file.
TEST_F(DomFile, LoadFile) {
  dom::Document document;
  EXPECT_EQ(document.LoadFile((dir_ / "missing.kml").string()), dom::LoadResult::ReadFailed);
  Write(dir_ / "feed.kml", "<kml><Document/></kml>");
  EXPECT_EQ(document.LoadFile((dir_ / "feed.kml").string()), dom::LoadResult::Ok);
  EXPECT_TRUE(document.SelectRoot("kml"));
  Write(dir_ / "bad.kml", "<kml><Document></kml>");
  EXPECT_EQ(document.LoadFile((dir_ / "bad.kml").string()), dom::LoadResult::ParseFailed);
  Write(dir_ / "empty.kml", "");
  EXPECT_EQ(document.LoadFile((dir_ / "empty.kml").string()), dom::LoadResult::ParseFailed);
  // Only regular files are read: a folder or a pipe without a writer must neither crash nor wait.
  fs::create_directory(dir_ / "folder.kml");
  EXPECT_EQ(document.LoadFile((dir_ / "folder.kml").string()), dom::LoadResult::ReadFailed);
  // An ordinary blocking open of a FIFO for reading waits for a writer, so a prompt ReadFailed
  // shows the file type is checked without that wait.
  ASSERT_EQ(mkfifo((dir_ / "pipe.kml").c_str(), 0600), 0);
  EXPECT_EQ(document.LoadFile((dir_ / "pipe.kml").string()), dom::LoadResult::ReadFailed);
  // Nor through a link, which another user of a shared folder may have planted.
  fs::create_symlink(dir_ / "feed.kml", dir_ / "link.kml");
  EXPECT_EQ(document.LoadFile((dir_ / "link.kml").string()), dom::LoadResult::ReadFailed);
  // A file beyond the cap is refused before it is read.
  fs::resize_file(dir_ / "empty.kml", dom::kMaxDocumentBytes + 1);
  EXPECT_EQ(document.LoadFile((dir_ / "empty.kml").string()), dom::LoadResult::TooLarge);
}

// An external entity or DTD names a file; the parser must never read it.
TEST_F(DomFile, DoctypeWithExternalEntityReadsNothing) {
  const fs::path secret = dir_ / "secret.txt";
  Write(secret, "SECRET-CONTENT");
  Write(dir_ / "external.dtd", "<!ENTITY leak 'SECRET-FROM-DTD'>");
  // The DOCTYPE names an external DTD by file URL and declares an external entity xxe aimed at the
  // secret, plus an internal entity inner. The body references all three.
  const std::string xml = "<?xml version='1.0'?>\n<!DOCTYPE kml SYSTEM 'file://" +
                          (dir_ / "external.dtd").string() + "' [\n  <!ENTITY xxe SYSTEM 'file://" +
                          secret.string() + "'>\n  <!ENTITY inner 'INNER'>\n]>\n" +
                          "<kml><Document>&xxe;&leak;&inner;</Document></kml>";
  Write(dir_ / "feed.kml", xml);
  // Any opening of the entity's file or the DTD shows up as an event here.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);
  ASSERT_GE(inotify_add_watch(watch, (dir_ / "external.dtd").c_str(), IN_OPEN | IN_ACCESS), 0);
  dom::Document document;
  // The same checks run for LoadBytes and for LoadFile.
  for (int viaFile = 0; viaFile < 2; ++viaFile) {
    const dom::LoadResult result =
        viaFile ? document.LoadFile((dir_ / "feed.kml").string()) : document.LoadBytes(xml);
    ASSERT_EQ(result, dom::LoadResult::Ok);
    const std::string text = document.SelectRoot("kml").Text();
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    // All three references stay as literal text; not even the internal entity is expanded.
    EXPECT_EQ(text, "&xxe;&leak;&inner;");
    EXPECT_EQ(Children(document.SelectRoot("kml")), std::vector<std::string>{"Document"});
  }
  char events[4096];
  EXPECT_EQ(read(watch, events, sizeof events), -1) << "a file named by the DOCTYPE was opened";
  EXPECT_EQ(errno, EAGAIN);
  // Opening and reading the secret through the helper must queue an event, which shows the earlier
  // empty read means nothing was touched.
  Read(secret);  // and the watch does see a read
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(watch);
}

// The document is bounded: its text by the cap, its tree by four times the cap.
TEST(Dom, DocumentBeyondItsBoundsIsTooLarge) {
  constexpr std::size_t kCap = 64 * 1024;
  // The constructor argument sets this document's cap in place of dom::kMaxDocumentBytes.
  dom::Document document(kCap);
  std::string smallest = "<a>";
  while (smallest.size() + 8 <= kCap) smallest += "<a/>";
  smallest += "</a>";
  // A tree of the smallest elements takes many times the text's size: beyond the budget.
  EXPECT_EQ(document.LoadBytes(smallest), dom::LoadResult::TooLarge);
  EXPECT_FALSE(document.SelectRoot("a"));
  std::string feed = "<kml><Document>";
  // Each placemark adds 94 bytes, and the 200-byte margin leaves room for the closing tags. This
  // gives a realistic feed near the cap with far fewer nodes per byte, which loads Ok.
  while (feed.size() + 200 <= kCap) {
    feed += "<Placemark><name>case</name><Point><coordinates>13.4,52.5,0</coordinates></Point></Placemark>";
  }
  feed += "</Document></kml>";
  EXPECT_EQ(document.LoadBytes(feed), dom::LoadResult::Ok);
  // kCap spaces push the text past the cap, and both entry points must report TooLarge.
  EXPECT_EQ(document.LoadBytes(feed + std::string(kCap, ' ')), dom::LoadResult::TooLarge);
  EXPECT_EQ(document.LoadBuffer(feed + std::string(kCap, ' ')), dom::LoadResult::TooLarge);
}

// 64 MiB of the smallest element, as a 65 KB gzip answer unpacks: without a bound its tree takes
// more than a gigabyte. Measured in a child process of its own, whose peak resident memory is
// that of this one document.
TEST(Dom, LargestTextOfSmallestElementsStaysWithinAFewHundredMegabytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory hides the document's";
#endif
  // 448 MiB expressed in KiB, the unit ru_maxrss uses on Linux.
  constexpr long kLimitKiB = 448L * 1024;
  int report[2];
  // The pipe carries the child's load result and peak memory back as two longs.
  ASSERT_EQ(pipe(report), 0);
  // A fresh child starts with only what fork copied, so its peak resident memory mostly reflects
  // this one document.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    std::string bomb;
    // Reserving the full size up front keeps the string from repeatedly growing and copying while
    // it is built.
    bomb.reserve(dom::kMaxDocumentBytes);
    bomb += "<a>";
    while (bomb.size() + 8 <= dom::kMaxDocumentBytes) bomb += "<a/>";
    bomb += "</a>";
    dom::Document document;
    const long result = static_cast<long>(document.LoadBuffer(std::move(bomb)));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long answer[2] = {result, usage.ru_maxrss};
    // _exit skips the test framework's exit handlers in the child; the exit code only tells
    // whether both longs were written.
    _exit(write(report[1], answer, sizeof answer) == sizeof answer ? 0 : 1);
  }
  close(report[1]);
  long answer[2] = {-1, -1};
  // The answer is read before waitpid. A short read leaves got too small, and the assertion below
  // catches it.
  const ssize_t got = read(report[0], answer, sizeof answer);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof answer));
  // The enum was cast to long in the child, so the comparison uses the same cast.
  EXPECT_EQ(answer[0], static_cast<long>(dom::LoadResult::TooLarge));
  EXPECT_LT(answer[1], kLimitKiB) << "peak resident memory in KiB";
}

}  // namespace
