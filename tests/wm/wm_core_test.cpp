// Windows from templates, texts and controls read back, colour requests and the draw list,
// the main window's life and the font and brush objects.
#include <cstdlib>

#include "platform/render.h"
#include "tests/wm/wm_fixture.h"

namespace {

using namespace wm;
using wmtest::Log;
using wmtest::WmTest;

// The expected pixels match x = units × base x / 4 and y = units × base y / 8, rounded to the
// nearest pixel with halves going up. For example, at 192 dpi, 133 × 25 / 8 = 415.6 gives 416, and
// at 96 dpi, 4 × 13 / 8 = 6.5 gives 7.
TEST(DialogUnits, FollowTheScreenDpi) {
  struct Case {
    const char* screen;
    int x143, y133, x4, y4;
  } cases[] = {
      {"240x320@96", 215, 216, 6, 7},    // base units 6 x 13
      {"480x640@192", 429, 416, 12, 13},  // base units 12 x 25
      {"320x428@131", 286, 299, 8, 9},    // base units 8 x 18
  };
  for (const Case& c : cases) {
    // The size is set before each Init, which is expected to read it. Shutdown closes each case so
    // that the next Init starts afresh.
    setenv("QIRN_SCREEN", c.screen, 1);
    Init();
    EXPECT_EQ(DluToPixelsX(143), c.x143) << c.screen;
    EXPECT_EQ(DluToPixelsY(133), c.y133) << c.screen;
    EXPECT_EQ(DluToPixelsX(4), c.x4) << c.screen;
    EXPECT_EQ(DluToPixelsY(4), c.y4) << c.screen;
    Shutdown();
  }
  // Cleared so that later tests get the default 480 x 640 screen at 192 dpi.
  unsetenv("QIRN_SCREEN");
}

TEST(Screen, MalformedSizeKeepsTheDefault) {
  // The cases are an empty string, a missing dpi, zeros, trailing text, an oversized width and a
  // negative width. Each must leave all three defaults in place.
  for (const char* bad : {"", "480x640", "0x0@0", "480x640@192junk", "99999x640@192", "-480x640@192"}) {
    setenv("QIRN_SCREEN", bad, 1);
    Init();
    EXPECT_EQ(ScreenWidth(), 480) << bad;
    EXPECT_EQ(ScreenHeight(), 640) << bad;
    EXPECT_EQ(ScreenDpi(), 192) << bad;
    Shutdown();
  }
  unsetenv("QIRN_SCREEN");
}

TEST_F(WmTest, DialogFromTemplateHasControlsInPixels) {
  HWND seen = nullptr;
  // Returning 1 from WM_INITDIALOG leaves the focus to the default choice, which is checked below.
  wmtest::Handler() = [&](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) {
      seen = w;
      SetDlgItemText(w, 1003, "Morvane Tessvik");
      MakeFullScreen(w);
      return 1;
    }
    return 0;
  };
  // The script ends the page with 40006 itself, so the fixture's fallback EndDialog(page, 0) is
  // skipped and that value comes back.
  const LRESULT result = RunDialog(wmtest::SamplePage(), [&](HWND page) {
    // A failing ASSERT here returns only from the script lambda; the fixture then still ends the
    // dialog with 0.
    ASSERT_EQ(page, seen);
    EXPECT_EQ(GetTemplateId(page), 104);
    EXPECT_EQ(GetDlgItemText(page, 1003), "Morvane Tessvik");
    EXPECT_EQ(GetDlgItemText(page, 1015), "GPS Rx");
    // After MakeFullScreen the page covers the whole default screen.
    const Rect full = GetWindowRect(page);
    EXPECT_EQ(full.right, 480);
    EXPECT_EQ(full.bottom, 640);
    const Rect title = GetWindowRect(GetDlgItem(page, 1003));
    EXPECT_EQ(title.left, 81);   // 27 units * 3
    EXPECT_EQ(title.top, 13);    // 4 units * 25 / 8 = 12.5
    EXPECT_EQ(title.right, 417);  // (27 + 112) * 3
    EXPECT_EQ(title.bottom, 47);  // 15 units * 25 / 8 = 46.9
    // Edit 1008 carries ES_DISABLED in the template, so it starts disabled.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1008)));
    // The spin sits inside the right end of its list and takes nothing from the rest.
    const Rect list = GetWindowRect(GetDlgItem(page, 1019));
    // In the template the list spans units 84..132 and the spin 109..140. The spin's right edge
    // becomes 132 × 3 = 396, the list's end, and the list stops where the spin begins. The spin
    // also takes the list's top, 91 units, rather than its own 92.
    const Rect spin = GetWindowRect(GetDlgItem(page, 1020));
    EXPECT_EQ(spin.right, 396);
    EXPECT_EQ(list.right, spin.left);
    EXPECT_EQ(spin.top, list.top);
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(page, 1019)), 1019);
    EXPECT_EQ(GetParent(GetDlgItem(page, 1019)), page);
    // The first control that takes the focus has it.
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 1010));
    EndDialog(page, 40006);
  });
  EXPECT_EQ(result, 40006);
  // Ending the dialog destroys the page: one WM_DESTROY, and no window is left alive.
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_EQ(wmtest::Messages(WM_INITDIALOG), 1);
  EXPECT_EQ(wmtest::Messages(WM_DESTROY), 1);
  EXPECT_EQ(LiveWindowCount(), 0);
}

TEST_F(WmTest, TextsAreBoundedAndValidUtf8) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    struct Case {
      std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
        {"line\nbreak", "line\nbreak"},
    };
    // A stray byte becomes one U+FFFD replacement character. A sequence cut short yields one
    // replacement for each of its two bytes. Line breaks are kept.
    for (const Case& c : cases) {
      SetDlgItemText(page, 1007, c.in);
      EXPECT_EQ(GetDlgItemText(page, 1007), c.out);
    }
    // 100 bytes over the limit: the stored text is cut to exactly kMaxTextBytes.
    SetDlgItemText(page, 1007, std::string(kMaxTextBytes + 100, 'x'));
    EXPECT_EQ(GetDlgItemText(page, 1007).size(), kMaxTextBytes);
    // An unknown control id makes the call report failure rather than create anything.
    EXPECT_FALSE(SetDlgItemText(page, 4242, "no such control"));
  });
}

TEST_F(WmTest, HiddenWindowRunsItsCreationAndEndsTheLoop) {
  // Static so that the capture-less procedure, which must convert to a plain function, can count
  // into it; it is reset because the static outlives the test.
  static int created = 0;
  created = 0;
  // The chain is Ctrl+Q, then command 1, then WM_CLOSE. DefWindowProc then destroys the window,
  // whose WM_DESTROY posts quit code 7, and RunMessageLoop returns that code.
  auto proc = [](HWND w, unsigned m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_CREATE) ++created;
    if (m == WM_COMMAND && LOWORD(wp) == 1) SendMessage(w, WM_CLOSE, 0, 0);
    if (m == WM_DESTROY) PostQuitMessage(7);
    return DefWindowProc(w, m, wp, lp);
  };
  HWND main = CreateHiddenWindow("QIRNALERT_CLASS", "Morvane Tessvik", proc);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_FALSE(IsWindowVisible(main));
  // Queued so that the key is pressed from inside RunMessageLoop, after the loop has started.
  PostToUi([] { PressKey(VK_Q, MOD_CONTROL); });  // Ctrl+Q: command 1 to the window
  EXPECT_EQ(RunMessageLoop(), 7);
  EXPECT_FALSE(IsWindow(main));

  // A procedure that answers WM_CREATE with -1 makes creation fail and return null.
  auto refuse = [](HWND, unsigned m, WPARAM, LPARAM) -> LRESULT { return m == WM_CREATE ? -1 : 0; };
  EXPECT_EQ(CreateHiddenWindow("X", "refused", refuse), nullptr);
  // A window that destroys itself during WM_CREATE is also reported as not created.
  auto selfDestroy = [](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_CREATE) DestroyWindow(w);
    return 0;
  };
  EXPECT_EQ(CreateHiddenWindow("X", "gone", selfDestroy), nullptr);
  EXPECT_EQ(LiveWindowCount(), 0);
}

// Colour requests: the page's answer decides the brush, the text colour and the font.
TEST_F(WmTest, ColourRequestsShapeTheDrawList) {
  // Static so that the capture-less handler can reach them; both are deleted after the dialog has
  // gone.
  static HFONT bodyFont = nullptr;
  static HBRUSH red = nullptr;
  bodyFont = CreateFont({"Tahoma", 27, 700, false, false, false, 5});
  red = CreateSolidBrush(RGB(255, 0, 0));
  wmtest::Handler() = [](HWND w, unsigned m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_INITDIALOG) {
      SetDlgItemText(w, 1007, "GPS Rx not found");
      MakeFullScreen(w);
    }
    // wParam carries the device context and lParam the control. The brush returned fills the
    // control, and the text colour and font chosen here shape its Text command.
    if (m == WM_CTLCOLORSTATIC) {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0, 0, 0));
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == 1007) {
        SetTextColor(dc, RGB(255, 0, 0));
        SelectFont(dc, bodyFont);
        return reinterpret_cast<LRESULT>(red);
      }
      return reinterpret_cast<LRESULT>(GetStockBrush(WHITE_BRUSH));
    }
    if (m == WM_CTLCOLORDLG) return 1;  // not a brush: the default white stays
    return 0;
  };
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    // Each command records the window it was drawn for, so the control's own fills and texts can
    // be picked out.
    const std::vector<DrawCmd> list = BuildDrawList();
    HWND status = GetDlgItem(page, 1007);
    const Rect r = GetWindowRect(status);
    bool filledRed = false, textRed = false;
    for (const DrawCmd& c : list) {
      if (c.source != status) continue;
      // A fill counts only if it lines up with the control's left and bottom edges.
      if (c.op == DrawCmd::Op::Fill && c.color == RGB(255, 0, 0) && c.rect.left == r.left && c.rect.bottom == r.bottom)
        filledRed = true;
      if (c.op == DrawCmd::Op::Text) {
        // Assigned rather than ORed, so the last Text command for the control decides. center
        // holds because 1007 has SS_CENTER.
        textRed = c.color == RGB(255, 0, 0) && c.text == "GPS Rx not found" && c.font.height == 27 && c.center;
      }
    }
    EXPECT_TRUE(filledRed);
    EXPECT_TRUE(textRed);
    bool pageWhite = false;
    for (const DrawCmd& c : list)
      if (c.source == page && c.op == DrawCmd::Op::Fill && c.color == RGB(255, 255, 255) && c.rect.right == 480) pageWhite = true;
    EXPECT_TRUE(pageWhite);
    // The request carried the control and a device context.
    bool asked = false;
    // Log holds every message that went through RecordingProc; a non-zero wParam shows that a
    // context was passed.
    for (const auto& call : Log())
      if (call.message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(call.lParam) == status && call.wParam != 0) asked = true;
    EXPECT_TRUE(asked);
  });
  // Deleted only once RunDialog has returned, after the dialog has finished drawing with them.
  DeleteFont(bodyFont);
  DeleteBrush(red);
}

TEST_F(WmTest, PaintingRecordsWhatThePageDraws) {
  static HBRUSH green = nullptr;
  green = CreateSolidBrush(RGB(0, 128, 0));
  wmtest::Handler() = [](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) MakeFullScreen(w);
    if (m == WM_PAINT) {
      Rect area;
      // BeginPaint fills in the page's area, 0..640 tall here. Moving its top down by 154 leaves a
      // fill from 154 to 640.
      HDC dc = BeginPaint(w, &area);
      area.top += 154;
      FillRect(dc, area, green);
      DrawEtchedFrame(dc, area);
      EndPaint(w, dc);
    }
    return 0;
  };
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    int fills = 0, frames = 0;
    for (const DrawCmd& c : BuildDrawList()) {
      if (c.source != page) continue;
      if (c.op == DrawCmd::Op::Fill && c.color == RGB(0, 128, 0) && c.rect.top == 154 && c.rect.bottom == 640) ++fills;
      if (c.op == DrawCmd::Op::Etched && c.rect.top == 154) ++frames;
    }
    // Exactly one of each: a single BuildDrawList records the page's paint once.
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(frames, 1);
  });
  DeleteBrush(green);
}

// The soft keys shown are the topmost dialog's: a full-screen view without a bar hides the page's,
// a message box over the page keeps them.
TEST_F(WmTest, SoftKeysDrawnAreThoseOfTheTopmostDialog) {
  // Counts Text commands reading "Next", the right soft key's label, in a fresh draw list.
  auto countNext = [] {
    int n = 0;
    for (const DrawCmd& c : BuildDrawList()) n += c.op == DrawCmd::Op::Text && c.text == "Next";
    return n;
  };
  wmtest::Handler() = [](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) {
      CreateMenuBar(w, {106, "Back", 40009, "Next", 40010});
      MakeFullScreen(w);
    }
    return 0;
  };
  RunDialog(wmtest::SamplePage(), [&](HWND page) {
    EXPECT_EQ(countNext(), 1);
    // Queued before the message box opens, so it runs inside the box's own loop. The page's keys
    // are still drawn there, and Return closes the box.
    PostToUi([&] {
      EXPECT_EQ(countNext(), 1);
      PressKey(VK_RETURN);
    });
    MessageBox(page, "Sure?", "Warning!", MB_OK);
    auto view = [](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
      if (m == WM_INITDIALOG) {
        MakeFullScreen(w);
        // The view ends itself from its own loop, after the check queued below has run.
        PostToUi([w] { EndDialog(w, 0); });
      }
      return 0;
    };
    PostToUi([&] { EXPECT_EQ(countNext(), 0); });  // runs in the view's loop, before it ends
    // Template 111 is 177 x 168 units with no controls and no menu bar.
    DialogBox({111, 177, 168, {}}, page, view);
    // Once the view closes, the page is topmost again and its keys return.
    EXPECT_EQ(countNext(), 1);
  });
}

TEST_F(WmTest, RepaintingDoesNotAccumulateObjects) {
  // Created on the first colour request and deleted on WM_DESTROY, so a leak shows as a count that
  // does not return.
  static HFONT font = nullptr;
  wmtest::Handler() = [](HWND, unsigned m, WPARAM wp, LPARAM) -> LRESULT {
    if (m == WM_CTLCOLORSTATIC) {
      if (!font) font = CreateFont({"Tahoma", 28, 400, false, false, false, 0});
      SelectFont(reinterpret_cast<HDC>(wp), font);
      return reinterpret_cast<LRESULT>(GetStockBrush(WHITE_BRUSH));
    }
    if (m == WM_DESTROY && font) {
      DeleteFont(font);
      font = nullptr;
    }
    return 0;
  };
  const int fontsBefore = LiveFontCount(), brushesBefore = LiveBrushCount();
  RunDialog(wmtest::SamplePage(), [&](HWND) {
    // The first build creates the font, so the baseline counts are taken after it.
    BuildDrawList();
    const int fonts = LiveFontCount(), brushes = LiveBrushCount(), windows = LiveWindowCount();
    for (int i = 0; i < 200; ++i) BuildDrawList();
    EXPECT_EQ(LiveFontCount(), fonts);
    EXPECT_EQ(LiveBrushCount(), brushes);
    EXPECT_EQ(LiveWindowCount(), windows);
  });
  // With the page destroyed, its font has been deleted and the counts are back where they began.
  EXPECT_EQ(LiveFontCount(), fontsBefore);
  EXPECT_EQ(LiveBrushCount(), brushesBefore);
}

TEST(Gdi, ObjectsAndContexts) {
  const int fonts = LiveFontCount();
  // A negative height is kept as given, not turned into a size.
  HFONT f = CreateFont({"Tahoma", -13, 700, true, true, false, 5});
  EXPECT_EQ(LiveFontCount(), fonts + 1);
  const FontDesc desc = GetFontDesc(f);
  EXPECT_EQ(desc.face, "Tahoma");
  EXPECT_EQ(desc.height, -13);
  EXPECT_EQ(desc.weight, 700);
  EXPECT_TRUE(desc.italic);
  EXPECT_TRUE(desc.underline);
  EXPECT_EQ(desc.quality, 5);
  DeleteFont(f);
  DeleteFont(f);  // a second delete is harmless
  EXPECT_EQ(LiveFontCount(), fonts);
  // A deleted handle reads back as an empty description with height 0.
  EXPECT_EQ(GetFontDesc(f).height, 0);
  DeleteBrush(GetStockBrush(WHITE_BRUSH));  // stock brushes stay
  EXPECT_NE(GetStockBrush(WHITE_BRUSH), nullptr);
  // The platform name follows QIRN_PLATFORM_TYPE when it is set, and is "PocketPC" otherwise.
  EXPECT_EQ(PlatformType(), std::getenv("QIRN_PLATFORM_TYPE") ? std::getenv("QIRN_PLATFORM_TYPE") : "PocketPC");
}

TEST(Images, ResourcesAndFiles) {
  // A missing file, an unregistered id and bytes that are not an image all give null.
  EXPECT_EQ(LoadImageFile("/nonexistent/QIRNMAP.PNG"), nullptr);
  EXPECT_EQ(LoadBitmapResource(999), nullptr);
  RegisterImageResource(998, "not an image at all");
  EXPECT_EQ(LoadBitmapResource(998), nullptr);
  // Headers that claim absurd sizes, or another format, are refused before any decoding.
  const unsigned char hugePng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                   0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0};
  RegisterImageResource(997, std::string(reinterpret_cast<const char*>(hugePng), sizeof hugePng));
  EXPECT_EQ(LoadBitmapResource(997), nullptr);
  RegisterImageResource(996, "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
  EXPECT_EQ(LoadBitmapResource(996), nullptr);
  // Registered under 108; loading it adds one live bitmap, which deleting takes away again.
  RegisterImageResource(108, wmtest::TwoPixelBmp());
  const int before = LiveBitmapCount();
  HBITMAP b = LoadBitmapResource(108);
  ASSERT_NE(b, nullptr);
  int w = 0, h = 0;
  EXPECT_TRUE(GetBitmapSize(b, &w, &h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(LiveBitmapCount(), before + 1);
  DeleteBitmap(b);
  EXPECT_EQ(LiveBitmapCount(), before);
  // Once deleted, the handle no longer answers a size query.
  EXPECT_FALSE(GetBitmapSize(b, &w, &h));
}

}  // namespace
