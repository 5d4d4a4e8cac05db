// The screen off-screen: a sample page drawn to PNG and checked against its layout, font heights
// and faces, screenshots and the trace, and repainting that does not grow anything.
#include <SDL2/SDL_image.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/font_layout.h"
#include "platform/render.h"
#include "tests/wm/wm_fixture.h"

namespace {

using namespace wm;
using wmtest::WmTest;

// Our own tiny icon: a red cross on white, made here as PNG bytes.
std::string TestIconPng() {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 255));
  SDL_Rect bar1{12, 2, 8, 28}, bar2{2, 12, 28, 8};
  SDL_FillRect(s, &bar1, SDL_MapRGBA(s->format, 200, 0, 0, 255));
  SDL_FillRect(s, &bar2, SDL_MapRGBA(s->format, 200, 0, 0, 255));
  const std::string path = std::string(QIRN_BINARY_DIR) + "/tests/wm/test_icon.png";
  IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Pixels {
  SDL_Surface* s = nullptr;
  explicit Pixels(const std::string& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (loaded) s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
  }
  ~Pixels() { SDL_FreeSurface(s); }
  COLORREF At(int x, int y) const {
    const Uint32 p = static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);  // alpha ignored
  }
  // Pixels in r that are not `colour`.
  int Other(const Rect& r, COLORREF colour) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) != colour;
    return n;
  }
};

HFONT titleFont = nullptr, bodyFont = nullptr;

LRESULT SamplePageProc(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_INITDIALOG:
      CreateMenuBar(w, {106, "Back", 40009, "Next", 40010});
      SetDlgItemText(w, 1003, "Morvane Tessvik");
      SetDlgItemText(w, 1007, "GPS Rx not found");
      SetDlgItemText(w, 1009, "48.137154");
      CheckDlgButton(w, 1010, true);
      for (const char* t : {"10 km", "10 miles", "25 km", "25 miles"}) ListAddString(w, 1019, t);
      ListSetCurSel(w, 1019, 3);
      ListSetTopIndex(w, 1019, 3);
      MakeFullScreen(w);
      return 1;
    case WM_TIMER:
      EndDialog(w, 0);
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0, 0, 0));
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
      if (id == 1003) {
        SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
        SelectFont(dc, titleFont);
      } else if (id == 1007) {
        SetTextColor(dc, RGB(255, 0, 0));
        SelectFont(dc, bodyFont);
      }
      return reinterpret_cast<LRESULT>(GetStockBrush(WHITE_BRUSH));
    }
    default:
      return 0;
  }
}

class ScreenTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    RegisterImageResource(101, TestIconPng());
    titleFont = CreateFont({"Tahoma", 40, 700, false, false, false, 5});
    bodyFont = CreateFont({"Tahoma", 26, 400, false, false, false, 0});
    ASSERT_TRUE(OpenScreen(ScreenMode::Offscreen));
  }
  void TearDown() override {
    DeleteFont(titleFont);
    DeleteFont(bodyFont);
    WmTest::TearDown();
  }
};

TEST_F(ScreenTest, SamplePageMatchesItsLayout) {
  const std::string png = std::string(QIRN_BINARY_DIR) + "/tests/wm/sample_page.png";
  PostToUi([&] {
    HWND page = TopWindow();
    ASSERT_TRUE(RenderNow());
    ASSERT_TRUE(SaveScreenshot(png));
    std::printf("sample page screenshot: %s\n", png.c_str());
    Pixels px(png);
    ASSERT_NE(px.s, nullptr);
    EXPECT_EQ(px.s->w, 480);
    EXPECT_EQ(px.s->h, 640);
    auto rect = [&](int id) { return GetWindowRect(GetDlgItem(page, id)); };
    const COLORREF white = RGB(255, 255, 255);
    // Texts leave ink inside their rectangles: the title in its colour, the status in red.
    EXPECT_GT(px.Other(rect(1003), white), 100);
    int red = 0;
    const Rect status = rect(1007);
    for (int y = status.top; y < status.bottom; ++y)
      for (int x = status.left; x < status.right; ++x) red += px.At(x, y) == RGB(255, 0, 0);
    EXPECT_GT(red, 50);
    // The icon is drawn in its place.
    const Rect icon = GetWindowRect(GetDlgItem(page, -1));
    EXPECT_EQ(px.At(icon.left + 2, icon.top + 2), white);
    EXPECT_GT(px.Other(icon, white), 100);
    // Edit boxes have a border and a white inside; the empty one has nothing else.
    const Rect lon = rect(1012);
    EXPECT_NE(px.At(lon.left, lon.top), white);
    EXPECT_EQ(px.Other({lon.left + 2, lon.top + 2, lon.right - 2, lon.bottom - 2}, white), 0);
    EXPECT_GT(px.Other({rect(1009).left + 2, rect(1009).top + 2, rect(1009).right - 2, rect(1009).bottom - 2}, white), 20);
    // The checked box shows a mark; the unchecked one none.
    const Rect n = rect(1010);
    const Rect always = rect(1006);
    const int side = ScreenDpi() * 13 / 96;
    const int checkH = (n.bottom - n.top), alwaysH = always.bottom - always.top;
    EXPECT_GT(px.Other({n.left + 3, n.top + (checkH - side) / 2 + 3, n.left + side - 3, n.top + (checkH + side) / 2 - 3}, white), 10);
    EXPECT_EQ(px.Other({always.left + 3, always.top + (alwaysH - side) / 2 + 3, always.left + side - 3,
                        always.top + (alwaysH + side) / 2 - 3}, white), 0);
    // Between the controls the page is white; the soft-key bar is at the bottom.
    EXPECT_EQ(px.Other({0, 440, 480, 580}, white), 0);
    const COLORREF bar = px.At(5, 635);
    EXPECT_NE(bar, white);
    EXPECT_GT(px.Other({0, 600, 240, 640}, bar), 20);  // "Back" written on it
    EXPECT_GT(px.Other({240, 600, 480, 640}, bar), 20);  // "Next"
    EndDialog(page, 0);
  });
  DialogBox(wmtest::SamplePage(), nullptr, SamplePageProc);
}

TEST_F(ScreenTest, MessageBoxDrawnCentredOverThePage) {
  const std::string png = std::string(QIRN_BINARY_DIR) + "/tests/wm/sample_message_box.png";
  PostToUi([&] {
    HWND page = TopWindow();
    PostToUi([&] {
      HWND box = TopWindow();
      ASSERT_TRUE(RenderNow());
      ASSERT_TRUE(SaveScreenshot(png));
      std::printf("message box screenshot: %s\n", png.c_str());
      Pixels px(png);
      const Rect r = GetWindowRect(box);
      EXPECT_EQ(px.At(r.left, (r.top + r.bottom) / 2), px.At(r.right - 1, (r.top + r.bottom) / 2));  // frame
      EXPECT_NE(px.At(r.left + 10, r.top + 5), RGB(255, 255, 255));  // caption bar
      const Rect yes = GetWindowRect(GetDlgItem(box, IDYES));
      EXPECT_GT(px.Other(yes, GetSysColor(COLOR_BTNFACE)), 20);
      PressKey(VK_F2);
    });
    MessageBox(page, "This will start GPS Rx every time, before download the flu reports.\n\nDo you want to use?",
               "Warning!", MB_YESNO | MB_ICONQUESTION);
    EndDialog(page, 0);
  });
  DialogBox(wmtest::SamplePage(), nullptr, SamplePageProc);
}

TEST_F(ScreenTest, RepaintingManyTimesGrowsNothing) {
  PostToUi([] {
    HWND page = TopWindow();
    for (int i = 0; i < 20; ++i) {
      SetDlgItemText(page, 1007, "warm " + std::to_string(i));
      RenderNow();
    }
    const int surfaces = LiveSurfaceCount(), ttf = OpenTtfFontCount(), fonts = LiveFontCount();
    const int windows = LiveWindowCount(), bitmaps = LiveBitmapCount(), brushes = LiveBrushCount();
    for (int i = 0; i < 400; ++i) {
      SetDlgItemText(page, 1007, "Searching GPS Receiver... " + std::to_string(i));
      RenderNow();
    }
    EXPECT_LE(LiveSurfaceCount(), std::max(surfaces, 200));  // a bounded cache
    EXPECT_EQ(OpenTtfFontCount(), ttf);
    EXPECT_EQ(LiveFontCount(), fonts);
    EXPECT_EQ(LiveWindowCount(), windows);
    EXPECT_EQ(LiveBitmapCount(), bitmaps);
    EXPECT_EQ(LiveBrushCount(), brushes);
    // The longest text a control keeps is cut to what a screen can show before it is laid out.
    SetDlgItemText(page, 1007, std::string(kMaxTextBytes, 'w'));
    EXPECT_TRUE(RenderNow());
    EndDialog(page, 0);
  });
  DialogBox(wmtest::SamplePage(), nullptr, SamplePageProc);
}

TEST_F(ScreenTest, ScreenshotsAndTraceFollowEveryChange) {
  const std::filesystem::path dir = std::filesystem::path(QIRN_BINARY_DIR) / "tests/wm/screenshots";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string trace = (dir / "trace.jsonl").string();
  CloseScreen();
  Shutdown();
  setenv("QIRN_SCREENSHOTS", dir.c_str(), 1);
  setenv("QIRN_TRACE", trace.c_str(), 1);
  Init();
  ASSERT_TRUE(OpenScreen(ScreenMode::Offscreen));
  PostToUi([] { SetDlgItemText(TopWindow(), 1007, "GPS location found"); });
  PostToUi([] {
    SetMessageBoxResponder([](std::string_view, std::string_view, unsigned) { return IDNO; });
    MessageBox(TopWindow(), "Do you want to use?", "Warning!", MB_YESNO);
    SetMessageBoxResponder(nullptr);
  });
  PostToUi([] { SetOneShotTimer(TopWindow(), 30); });  // the loop idles and draws before the end
  DialogBox(wmtest::SamplePage(), nullptr, SamplePageProc);
  unsetenv("QIRN_SCREENSHOTS");
  unsetenv("QIRN_TRACE");
  Shutdown();
  int pngs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) pngs += entry.path().extension() == ".png";
  EXPECT_GE(pngs, 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "screen-0001.png"));
  std::ifstream in(trace);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find(R"({"event":"open","kind":"dialog","template":104,"text":""})"), std::string::npos) << all;
  EXPECT_NE(all.find(R"({"event":"text","template":104,"id":1007,"text":"GPS location found"})"), std::string::npos) << all;
  EXPECT_NE(all.find(R"({"event":"msgbox","text":"Do you want to use?","caption":"Warning!","answer":7})"), std::string::npos) << all;
  EXPECT_NE(all.find(R"({"event":"close","kind":"dialog","template":104)"), std::string::npos) << all;
  Init();  // for the fixture's TearDown
}

// A picture of another shape than its area is stretched over all of it, inside an etched frame.
TEST_F(ScreenTest, BitmapStretchedOverTheWholeArea) {
  const std::string path = std::string(QIRN_BINARY_DIR) + "/tests/wm/two_pixels.bmp";
  {
    std::ofstream out(path, std::ios::binary);
    out << wmtest::TwoPixelBmp();
  }
  static HBITMAP map = nullptr;
  map = LoadImageFile(path);
  ASSERT_NE(map, nullptr);
  auto proc = [](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) MakeFullScreen(w);
    if (m == WM_PAINT) {
      Rect area;
      HDC dc = BeginPaint(w, &area);
      area.top += 154;
      StretchBitmap(dc, area, map);
      DrawEtchedFrame(dc, area);
      EndPaint(w, dc);
    }
    return 0;
  };
  const std::string png = std::string(QIRN_BINARY_DIR) + "/tests/wm/stretched_map.png";
  PostToUi([&] {
    ASSERT_TRUE(RenderNow());
    ASSERT_TRUE(SaveScreenshot(png));
    Pixels px(png);
    EXPECT_EQ(px.At(240, 100), RGB(255, 255, 255));  // above the area: the page
    EXPECT_EQ(px.At(0, 154), RGB(128, 128, 128));     // the frame's outer edge
    EXPECT_EQ(px.At(1, 155), RGB(255, 255, 255));     // and its inner edge
    EXPECT_EQ(px.At(5, 400), RGB(255, 0, 0));         // left half red, to the edges
    EXPECT_EQ(px.At(474, 400), RGB(0, 255, 0));       // right half green
    EXPECT_EQ(px.At(5, 634), RGB(255, 0, 0));
    EndDialog(TopWindow(), 0);
  });
  DialogBox({111, 177, 168, {}}, nullptr, proc);
  DeleteBitmap(map);
}

// Two static texts, the same words in a bold and a regular font of one height.
HFONT heavyFont = nullptr, plainFont = nullptr;
LRESULT BoldAndRegularProc(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (m == WM_INITDIALOG) MakeFullScreen(w);
  if (m != WM_CTLCOLORSTATIC) return 0;
  HDC dc = reinterpret_cast<HDC>(wp);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  SelectFont(dc, GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == 1005 ? heavyFont : plainFont);
  return reinterpret_cast<LRESULT>(GetStockBrush(WHITE_BRUSH));
}

// How much darker than white a rectangle of the screenshot is.
long Ink(const Pixels& px, const Rect& r) {
  long ink = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) ink += 255 - static_cast<long>((px.At(x, y) >> 8) & 0xFF);
  return ink;
}

// Bold is drawn bold at every size a screen uses: each page font height scaled to 96, 131 and
// 192 dpi and every smaller size a static text may be fitted to, and the dialog font that the
// soft keys and message box captions draw in bold; with and without ClearType.
TEST_F(ScreenTest, BoldIsHeavierThanRegularAtEverySize) {
  const std::string png = std::string(QIRN_BINARY_DIR) + "/tests/wm/bold_and_regular.png";
  const DialogTemplate tmpl{104, 143, 133, {
      {ControlKind::Static, 1005, "Back Next End", 0, 0, 143, 60},
      {ControlKind::Static, 1007, "Back Next End", 0, 66, 143, 60},
  }};
  for (const int dpi : {96, 131, 192}) {
    CloseScreen();
    Shutdown();
    setenv("QIRN_SCREEN", ("480x640@" + std::to_string(dpi)).c_str(), 1);
    Init();
    unsetenv("QIRN_SCREEN");
    ASSERT_TRUE(OpenScreen(ScreenMode::Offscreen));
    std::vector<int> heights;
    for (int h = 6; h <= (36 * dpi + 48) / 96; ++h) heights.push_back(h);
    heights.push_back(-((8 * dpi + 36) / 72));
    PostToUi([&] {
      HWND page = TopWindow();
      for (const int height : heights) {
        for (const int quality : {0, 5}) {
          heavyFont = CreateFont({"Tahoma", height, 700, false, false, false, quality});
          plainFont = CreateFont({"Tahoma", height, 400, false, false, false, quality});
          InvalidateRect(page, true);
          ASSERT_TRUE(RenderNow());
          ASSERT_TRUE(SaveScreenshot(png));
          Pixels px(png);
          const long bold = Ink(px, GetWindowRect(GetDlgItem(page, 1005)));
          const long regular = Ink(px, GetWindowRect(GetDlgItem(page, 1007)));
          EXPECT_GT(bold, regular * 6 / 5) << dpi << " dpi, height " << height << ", quality " << quality;
          DeleteFont(heavyFont);
          DeleteFont(plainFont);
        }
      }
      EndDialog(page, 0);
    });
    DialogBox(tmpl, nullptr, BoldAndRegularProc);
  }
}

// Letters are drawn one by one: wine's Tahoma draws its "fl" and "fi" ligatures garbled at
// 8 pixels ("flu" read "tb"), so "flu" looks exactly like "f", "l" and "u" kept apart.
TEST_F(ScreenTest, LettersAreDrawnWithoutLigatures) {
  const std::string png = std::string(QIRN_BINARY_DIR) + "/tests/wm/ligatures.png";
  const DialogTemplate tmpl{104, 143, 133, {
      {ControlKind::Static, 1005, "flu fi office", 0, 0, 143, 60},
      {ControlKind::Static, 1007, "f\u200Clu f\u200Ci of\u200Cf\u200Cice", 0, 66, 143, 60},
  }};
  PostToUi([&] {
    HWND page = TopWindow();
    for (const int height : {10, 20}) {
      heavyFont = plainFont = CreateFont({"Tahoma", height, 400, false, false, false, 0});
      InvalidateRect(page, true);
      ASSERT_TRUE(RenderNow());
      ASSERT_TRUE(SaveScreenshot(png));
      Pixels px(png);
      const Rect a = GetWindowRect(GetDlgItem(page, 1005)), b = GetWindowRect(GetDlgItem(page, 1007));
      int differ = 0;
      for (int y = 0; y < a.bottom - a.top; ++y)
        for (int x = 0; x < a.right - a.left; ++x) differ += px.At(a.left + x, a.top + y) != px.At(b.left + x, b.top + y);
      EXPECT_EQ(differ, 0) << "height " << height;
      DeleteFont(plainFont);
    }
    EndDialog(page, 0);
  });
  DialogBox(tmpl, nullptr, BoldAndRegularProc);
}

TEST(TextLayout, NumbersKeepTheirWordAndTextsShrinkOnlyToFit) {
  Init();
  const FontDesc font{"Tahoma", 28, 400, false, false, false, 0};
  auto widthOf = [&](const char* text) { return LayOutText(font, text, 10000, 0).width; };
  // A line as wide as "was 0.94": the number goes down with its unit.
  const TextLayout unit = LayOutText(font, "was 0.94 mil", widthOf("was 0.94"), 0);
  EXPECT_EQ(unit.lines, (std::vector<std::string>{"was", "0.94 mil"}));
  EXPECT_EQ(unit.font.height, 28);
  // The text's own line breaks stay; a text that fits keeps its size.
  const char* status = "GPS Rx not found\n. . .";
  const TextLayout lines = LayOutText(font, status, 10000, 0);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"GPS Rx not found", ". . ."}));
  const TextLayout exact = LayOutText(font, status, lines.width, lines.height);
  EXPECT_TRUE(exact.fits);
  EXPECT_EQ(exact.font.height, 28);
  // One pixel less room: the largest smaller size that fits, every word kept.
  const TextLayout lower = LayOutText(font, status, lines.width, lines.height - 1);
  EXPECT_TRUE(lower.fits);
  EXPECT_LT(lower.font.height, 28);
  EXPECT_LE(lower.height, lines.height - 1);
  EXPECT_EQ(lower.lines, lines.lines);
  FontDesc larger = lower.font;
  ++larger.height;
  EXPECT_NE(LayOutText(larger, status, lines.width, lines.height - 1).font.height, larger.height);
  // A word wider than the line is made smaller, never split.
  const TextLayout word = LayOutText(font, "satellites", widthOf("satellites") - 1, 0);
  EXPECT_TRUE(word.fits);
  EXPECT_LT(word.font.height, 28);
  EXPECT_EQ(word.lines, (std::vector<std::string>{"satellites"}));
  // Nothing fits in no room: the smallest size, reported as not fitting.
  EXPECT_FALSE(LayOutText(font, "GPS Rx not found", 1, 1).fits);
  Shutdown();
}

TEST(Fonts, CellHeightsFollowTheRequestedHeight) {
  Init();
  // Page fonts as the pages scale them: 20 at 96, 131 and 192 dpi, and 13 and 36.
  struct Case {
    int height;
    const char* face;
  } cases[] = {{20, "Tahoma"}, {27, "Tahoma"}, {40, "Tahoma"}, {13, "Tahoma"}, {72, "Tahoma"},
               {27, "Segoe Condensed"}, {40, "Segoe Condensed"}};
  for (const Case& c : cases) {
    for (int weight : {400, 700}) {
      const int cell = FontCellHeight({c.face, c.height, weight, false, false, false, 0});
      EXPECT_NEAR(cell, c.height, 1) << c.face << " " << c.height << " " << weight;
    }
  }
  // A negative height is the em size, so its cell is taller.
  EXPECT_GT(FontCellHeight({"Tahoma", -40, 400, false, false, false, 0}), 40);
  Shutdown();
}

TEST(Fonts, FamilyFoundOrFallenBack) {
  HFONT tahoma = CreateFont({"Tahoma", 20, 700, false, false, false, 5});
  HFONT segoe = CreateFont({"Segoe Condensed", 20, 400, false, false, false, 0});
  if (std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf")) {
    EXPECT_EQ(ResolvedFontFamily(tahoma), "Tahoma");
    // Wine's bold face draws with the regular stroke: its regular face is emboldened instead.
    const FontFile bold = ResolveFontFile("Tahoma", true, false);
    EXPECT_NE(bold.path.find("tahoma.ttf"), std::string::npos);
    EXPECT_FALSE(bold.bold);
  }
  const std::string fallback = ResolvedFontFamily(segoe);
  EXPECT_FALSE(fallback.empty());
  EXPECT_NE(fallback, "Segoe Condensed");
  EXPECT_EQ(ResolvedFontFamily(nullptr), "");
  DeleteFont(tahoma);
  DeleteFont(segoe);
}

}  // namespace
