#include "platform/dom.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
    if (entry[0] == '#') {
      entry += '=';
      entry += child.Text();
    }
    out.push_back(entry);
  }
  return out;
}

dom::Node Root(const dom::Document& document) {
  for (const char* name : {"kml", "a"}) {
    if (dom::Node root = document.SelectRoot(name)) return root;
  }
  return {};
}

using DomFile = TempFolderTest;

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
  EXPECT_EQ(root.Text(), "12345");
  EXPECT_EQ(root.DirectText(), "");  // more than one text
  EXPECT_EQ(root.FirstChild().DirectText(), "1");
}

TEST(Dom, DirectTextOfAnElementWithOneText) {
  dom::Document document;
  ASSERT_EQ(document.LoadBytes("<a><c>13.4,52.5</c><d><![CDATA[x]]></d><e/></a>"), dom::LoadResult::Ok);
  const dom::Node c = document.SelectRoot("a").FirstChild();
  EXPECT_EQ(c.DirectText(), "13.4,52.5");
  EXPECT_EQ(c.NextSibling().DirectText(), "x");
  EXPECT_EQ(c.NextSibling().NextSibling().DirectText(), "");
  EXPECT_EQ(c.NextSibling().NextSibling().Text(), "");
}

TEST(Dom, EmptyNodeAnswersEmpty) {
  const dom::Node none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.FirstChild());
  EXPECT_FALSE(none.NextSibling());
  EXPECT_EQ(none.Name(), "");
  EXPECT_EQ(none.Text(), "");
}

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

TEST(Dom, MalformedInputFailsAndLeavesNoTree) {
  dom::Document document;
  ASSERT_EQ(document.LoadBytes("<kml><Document/></kml>"), dom::LoadResult::Ok);
  for (const char* bad : {"", "   ", "<kml><Document></kml>", "<kml>", "no markup", "<kml a=></kml>"}) {
    EXPECT_EQ(document.LoadBytes(bad), dom::LoadResult::ParseFailed) << bad;
    EXPECT_FALSE(document.SelectRoot("kml")) << bad;
  }
}

TEST(Dom, LoadBufferKeepsTheBytes) {
  dom::Document document;
  {
    std::string bytes = "<kml><Document><name>feed</name></Document></kml>";
    ASSERT_EQ(document.LoadBuffer(std::move(bytes)), dom::LoadResult::Ok);
  }
  EXPECT_EQ(document.SelectRoot("kml").FirstChild().FirstChild().Text(), "feed");
}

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
  ASSERT_EQ(mkfifo((dir_ / "pipe.kml").c_str(), 0600), 0);
  EXPECT_EQ(document.LoadFile((dir_ / "pipe.kml").string()), dom::LoadResult::ReadFailed);
}

// An external entity or DTD names a file; the parser must never read it.
TEST_F(DomFile, DoctypeWithExternalEntityReadsNothing) {
  const fs::path secret = dir_ / "secret.txt";
  Write(secret, "SECRET-CONTENT");
  Write(dir_ / "external.dtd", "<!ENTITY leak 'SECRET-FROM-DTD'>");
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
  for (int viaFile = 0; viaFile < 2; ++viaFile) {
    const dom::LoadResult result =
        viaFile ? document.LoadFile((dir_ / "feed.kml").string()) : document.LoadBytes(xml);
    ASSERT_EQ(result, dom::LoadResult::Ok);
    const std::string text = document.SelectRoot("kml").Text();
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_EQ(text, "&xxe;&leak;&inner;");
    EXPECT_EQ(Children(document.SelectRoot("kml")), std::vector<std::string>{"Document"});
  }
  char events[4096];
  EXPECT_EQ(read(watch, events, sizeof events), -1) << "a file named by the DOCTYPE was opened";
  EXPECT_EQ(errno, EAGAIN);
  Read(secret);  // and the watch does see a read
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(watch);
}

TEST_F(DomFile, SaveAndLoadAgain) {
  dom::Document document;
  ASSERT_EQ(document.LoadBytes("<kml xmlns='u'><!--c--><Document><name>a &amp; b</name>"
                               "<Placemark><Point><coordinates>1,2,0</coordinates></Point></Placemark>"
                               "</Document></kml>"),
            dom::LoadResult::Ok);
  const std::string path = (dir_ / "QIRNDATA.kml").string();
  ASSERT_TRUE(document.Save(path));
  dom::Document again;
  ASSERT_EQ(again.LoadFile(path), dom::LoadResult::Ok);
  const dom::Node root = again.SelectRoot("kml");
  EXPECT_EQ(Children(root), (std::vector<std::string>{"#comment=c", "Document"}));
  EXPECT_EQ(root.Text(), "a & b1,2,0");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(DomFile, FailedSaveKeepsTheOldFileWhole) {
  const fs::path path = dir_ / "QIRNDATA.kml";
  Write(path, "<kml>old</kml>");
  std::string big = "<kml><Document>";
  for (int i = 0; i < 2000; ++i) big += "<Placemark><name>case</name></Placemark>";
  big += "</Document></kml>";
  dom::Document document;
  ASSERT_EQ(document.LoadBytes(big), dom::LoadResult::Ok);

  // Let the write break off after a few bytes: the file size limit makes write() fail.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = document.Save(path.string());
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(Read(path), "<kml>old</kml>");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_FALSE(document.Save((dir_ / "no-such-folder" / "QIRNDATA.kml").string()));
}

}  // namespace
