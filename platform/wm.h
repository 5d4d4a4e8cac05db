// The window manager: windows and controls with ids, message procedures, a message queue on the
// user-interface thread, timers, modal dialogs from templates, message boxes, and drawing through
// device contexts. Its state never depends on a display: the renderer (render.h) draws the window
// tree into an SDL window or an off-screen surface, and headless tests drive procedures with
// messages and read the controls back.
//
// Threads: every window lives on the user-interface thread (the thread that called Init). Any
// other thread hands work to it with PostToUi or PostMessage and never waits for it. Timers may
// be started and killed from any thread; they fire on the user-interface thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wm {

struct Window;
using HWND = Window*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WndProc = LRESULT (*)(HWND, unsigned message, WPARAM, LPARAM);

struct Font;
struct Brush;
struct Bitmap;
struct DC;
using HFONT = Font*;
using HBRUSH = Brush*;
using HBITMAP = Bitmap*;
using HDC = DC*;
using COLORREF = std::uint32_t;
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr unsigned LOWORD(WPARAM v) { return static_cast<unsigned>(v & 0xFFFF); }
constexpr unsigned HIWORD(WPARAM v) { return static_cast<unsigned>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) { return (lo & 0xFFFF) | ((hi & 0xFFFF) << 16); }

// Messages.
enum : unsigned {
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_SETTINGCHANGE = 0x001A,
  WM_KEYDOWN = 0x0100,
  WM_CHAR = 0x0102,
  WM_INITDIALOG = 0x0110,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  WM_CTLCOLORMSGBOX = 0x0132,
  WM_CTLCOLOREDIT = 0x0133,
  WM_CTLCOLORLISTBOX = 0x0134,
  WM_CTLCOLORBTN = 0x0135,
  WM_CTLCOLORDLG = 0x0136,
  WM_CTLCOLORSCROLLBAR = 0x0137,
  WM_CTLCOLORSTATIC = 0x0138,
  WM_LBUTTONDOWN = 0x0201,
  WM_HOTKEY = 0x0312,
  WM_USER = 0x0400,
};
// The main window's private message: carry out the run again.
constexpr unsigned WM_RUN_CHECK = WM_USER + 111;  // 0x046F

// Notification codes (high word of WM_COMMAND's wParam).
enum : unsigned {
  BN_CLICKED = 0,
  LBN_SELCHANGE = 1,
  EN_SETFOCUS = 0x0100,
  EN_KILLFOCUS = 0x0200,
  EN_CHANGE = 0x0300,
};

// Virtual keys the program names.
enum : unsigned { VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                  VK_DOWN = 0x28, VK_F1 = 0x70, VK_F2 = 0x71 };
// Further keys the window manager understands.
enum : unsigned { VK_BACK = 0x08, VK_TAB = 0x09, VK_SPACE = 0x20, VK_END = 0x23, VK_HOME = 0x24,
                  VK_DELETE = 0x2E, VK_A = 0x41, VK_N = 0x4E, VK_Q = 0x51, VK_Y = 0x59 };
// Modifier keys held with a key.
enum : unsigned { MOD_CONTROL = 0x1, MOD_SHIFT = 0x2 };
// Key state in WM_LBUTTONDOWN's wParam.
enum : unsigned { MK_LBUTTON = 0x1 };
constexpr LPARAM MAKELPARAM(unsigned lo, unsigned hi) {
  return static_cast<LPARAM>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}

// Message boxes.
enum : unsigned {
  MB_OK = 0x0,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Dialog templates (held as tables in res/). Positions and sizes in dialog units.
enum class ControlKind { Static, StaticIcon, StaticPicture, Edit, PushButton, CheckBox, ListBox, UpDown };
enum : unsigned {
  SS_LEFT = 0x0,
  SS_CENTER = 0x1,
  ES_DISABLED = 0x08000000,  // WS_DISABLED
  LBS_NOTIFY = 0x1,
  WS_BORDER = 0x00800000,
};
struct ControlTemplate {
  ControlKind kind;
  int id;            // -1 for none
  std::string text;  // caption, or the resource id of an icon or picture as text
  int x, y, cx, cy;
  unsigned style = 0;
};
struct DialogTemplate {
  int id;
  int cx, cy;  // dialog units
  std::vector<ControlTemplate> controls;
};
// Two-key soft menu bar: left and right key texts and the commands they send.
struct MenuBarTemplate {
  int id;
  std::string leftText;
  int leftCommand;
  std::string rightText;
  int rightCommand;
};

// --- life of the user-interface thread ---------------------------------------------------
// Makes the calling thread the user-interface thread. Screen size and dots per inch come from
// $QIRN_SCREEN (WIDTHxHEIGHT@DPI, default 480x640@192).
// Headless: no display is opened here (see render.h for the screen). Shutdown destroys every
// window and timer and forgets every posted message.
// With $QIRN_TRACE naming a file, one JSON object per line is appended to it:
//   {"event":"open","kind":"dialog","template":104,"text":""}      a dialog or message box opened
//   {"event":"close","kind":"dialog","template":104,"text":""}     ... and closed
//   {"event":"open","kind":"window","class":"QIRNALERT_CLASS"}     a hidden window created
//   {"event":"text","template":105,"id":1007,"text":"GPS Rx not found"}   a control's text set
//   {"event":"msgbox","text":"...","caption":"Warning!","answer":6}       a message box answered
void Init();
void Shutdown();
int ScreenWidth();
int ScreenHeight();
int ScreenDpi();
// Dialog units to pixels for this screen, from the base units of the dialog font (the 8-point
// "System" font, which dialogs map to Tahoma) at the screen's dpi, as the dialog manager takes
// them: baseX = the average width of the letters A-Z and a-z (rounded), baseY = the font's cell
// height; then x = (dlu * baseX + 2) / 4 and y = (dlu * baseY + 4) / 8 (rounded like MulDiv).
// With Tahoma: 6 x 13 at 96 dpi, 8 x 18 at 131, 12 x 25 at 192. Without any font file the
// units are 6 x 13 scaled as (n * dpi + 48) / 96.
int DluToPixelsX(int dlu);
int DluToPixelsY(int dlu);

// --- windows ------------------------------------------------------------------------------
// A top-level window that is never drawn (the main window). Sends WM_CREATE before returning;
// returns null if the procedure answered -1 or destroyed the window during creation. data is the
// program's own object of the window (GetWindowData), already there at WM_CREATE.
HWND CreateHiddenWindow(const std::string& className, const std::string& title, WndProc proc, void* data = nullptr);
// Default processing of a window procedure: WM_CLOSE destroys the window; anything else gives 0.
LRESULT DefWindowProc(HWND w, unsigned message, WPARAM wParam, LPARAM lParam);
bool DestroyWindow(HWND w);
bool IsWindow(HWND w);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
HWND GetParent(HWND w);
// The template a dialog was made from (0 for other windows).
int GetTemplateId(HWND w);
bool IsWindowEnabled(HWND w);
bool IsWindowVisible(HWND w);

// Setters called on another thread are handed to the user-interface thread (they return true at
// once); getters are for the user-interface thread. Texts are kept as valid UTF-8 (invalid bytes
// become U+FFFD) and at most kMaxTextBytes long.
constexpr std::size_t kMaxTextBytes = 65536;
bool SetWindowText(HWND w, std::string_view text);
std::string GetWindowText(HWND w);
bool SetDlgItemText(HWND dialog, int id, std::string_view text);
std::string GetDlgItemText(HWND dialog, int id);
void EnableWindow(HWND w, bool enable);
void ShowWindow(HWND w, bool show);
bool MoveWindow(HWND w, int x, int y, int cx, int cy, bool repaint);
struct Rect { int left = 0, top = 0, right = 0, bottom = 0; };
Rect GetWindowRect(HWND w);  // in screen pixels
void InvalidateRect(HWND w, bool erase);
void SetFocus(HWND w);
HWND GetFocus();

// Check boxes.
void CheckDlgButton(HWND dialog, int id, bool checked);
bool IsDlgButtonChecked(HWND dialog, int id);
// Edit boxes. The limit counts characters and applies to typing; a set text is not cut.
void SetEditLimit(HWND dialog, int id, int maxChars);
int GetEditCaret(HWND edit);  // in characters from the start
bool IsEditTextSelected(HWND edit);  // the whole text is selected (Ctrl+A)
// One-line list boxes.
int ListAddString(HWND dialog, int id, std::string_view text);
int ListGetCurSel(HWND dialog, int id);      // -1 when nothing is selected
void ListSetCurSel(HWND dialog, int id, int index);  // -1 clears the selection
void ListSetTopIndex(HWND dialog, int id, int index);
int ListGetCount(HWND dialog, int id);
int ListGetTopIndex(HWND dialog, int id);
std::string ListGetText(HWND dialog, int id, int index);

// --- messages -----------------------------------------------------------------------------
// On the user-interface thread the procedure runs at once. From another thread the message is
// posted instead (the caller never waits on the user-interface thread) and 0 is returned.
LRESULT SendMessage(HWND w, unsigned message, WPARAM wParam, LPARAM lParam);
bool PostMessage(HWND w, unsigned message, WPARAM wParam, LPARAM lParam);     // any thread
// Runs fn on the user-interface thread, in order with posted messages. Any thread. Both refuse
// (false) once kMaxQueued messages wait: a user-interface thread that never comes back does not
// make the queue grow without end.
constexpr std::size_t kMaxQueued = 100000;
bool PostToUi(std::function<void()> fn);
void PostQuitMessage(int exitCode);
// Whether the quit message has been posted and the message loop has not yet ended with it (any
// thread): long work on the user-interface thread gives up when it turns true.
bool QuitRequested();
// The message loop of the entry function: runs until the quit message, returns its value.
// Ctrl+Q (accelerator table 3) sends WM_COMMAND 1 to the window that owns the message, the last
// created top-level window, while no dialog is open. Modal loops leave accelerators alone, as
// dialogs do; there Ctrl+Q, like closing the screen's window, posts the quit message, which
// ends every modal loop (their dialogs answer 0) and then this loop.
// The loops never poll: they sleep until the next timer, a posted message or an input event.
int RunMessageLoop();
// Handles every message and timer that is due now, without waiting (for tests).
void PumpPending();
// For work that holds the user-interface thread away from its loops for long (a transfer): looks
// at the screen's waiting input for the window being closed or Ctrl+Q only, posts the quit
// message for either and leaves every other event waiting for the loop. Answers QuitRequested().
// Cheap enough to be asked many times a second; on another thread it only answers.
bool WatchForQuit();

// --- timers -------------------------------------------------------------------------------
// Timers are handed out here: each start gives a new id (never 0, never given twice in a
// process), and the window gets WM_TIMER with wParam = that id. A period of 0 counts as 1 ms.
// Destroying the window kills its timers. 0 = no timer (w is not a live window).
using TimerId = std::uintptr_t;
// Fires every periodMs until killed.
TimerId SetTimer(HWND w, unsigned periodMs);
// Fires once, after delayMs, and is then gone.
TimerId SetOneShotTimer(HWND w, unsigned delayMs);
// False when the timer had already gone (killed, fired once, or its window destroyed).
bool KillTimer(HWND w, TimerId id);
// Kills every timer of w.
void KillTimers(HWND w);

// --- the idle timer ---------------------------------------------------------------------------
// Keeps the screen from blanking while the program is busy without the user touching it (a
// receiver delivering sentences, a download). Any thread, and cheap enough for every sentence:
// it records the time and wakes the user-interface thread only when the screen saver is not yet
// held off. While a real screen window is open and resets keep coming, the desktop's screen
// saver and power saving are held off; once none came for the quiet period (60 s) the desktop's
// own idle behaviour returns. Without a screen window only the state is kept.
void ResetIdleTimer();
// Whether the screen saver is held off now (any thread).
bool IdleTimerSuspended();
// The quiet period after the last reset (tests shorten it); Shutdown restores 60 s.
void SetIdleQuietPeriod(std::chrono::milliseconds period);

// --- dialogs ------------------------------------------------------------------------------
// Creates the dialog from its template, sends WM_INITDIALOG and runs a modal loop until
// EndDialog; returns the result. The owner (may be null) is disabled meanwhile.
LRESULT DialogBox(const DialogTemplate& tmpl, HWND owner, WndProc proc, LPARAM param = 0);
// A pointer of the program's own kept with a window, null until set: a dialog procedure keeps
// the object it serves (DialogBox's parameter, WM_INITDIALOG's lParam) with its dialog and reads
// it back at every later message. Gone with the window; null for a window that is gone.
void SetWindowData(HWND w, void* data);
void* GetWindowData(HWND w);
bool EndDialog(HWND dialog, LRESULT result);
// Full-screen page: size to the whole screen at (0, 0), bring to front.
void MakeFullScreen(HWND dialog);
// Attaches a two-key soft menu bar; its keys send WM_COMMAND with their commands.
void CreateMenuBar(HWND dialog, const MenuBarTemplate& bar);
// The Back key (Escape) reaches the page as WM_HOTKEY with VK_ESCAPE in the high word of lParam.
// Without it the Back key deletes a character in a focused edit box and does nothing else.
void OverrideBackKey(HWND dialog);
// What the Back key does by default, done for the focused control (a page that overrides the
// key passes it on with this).
void SendBackToFocusWindow();
// The menu bar of a dialog, or null.
const MenuBarTemplate* GetMenuBar(HWND dialog);
// Raises or lowers the on-screen input panel where the system has one.
void ShowInputPanel(bool show);
bool IsInputPanelShown();
// The topmost open dialog or message box, or null.
HWND TopWindow();

// --- input, as the screen delivers it (tests call these directly) ---------------------------
// A tap on a control (its centre) or at a point of the screen. Only the topmost window takes
// taps; a disabled or hidden control takes none. Edit boxes take the focus; push buttons and
// check boxes (toggled first) notify BN_CLICKED; the up-down's left half steps back, its right
// half forward; anywhere else the window gets WM_LBUTTONDOWN (wParam MK_LBUTTON, lParam the
// point in its client area); the soft-key bar's halves send the keys' commands.
void Tap(HWND w);
void TapAt(int x, int y);
// Keys: Enter is the action key (WM_COMMAND 1 to the top dialog, or the focused button of a
// message box); F1 and F2 the soft keys; Escape the Back key: a page that overrides it gets it
// as WM_HOTKEY, on any other page it acts as the left soft key, and on a dialog without soft keys
// it sends WM_COMMAND IDCANCEL; it answers OK in a message box with only OK. Tab and Shift+Tab
// move the focus forward and back through the controls in template order, round from the last
// to the first (Up and Down move it too, without going round). Y and N answer a Yes/No message
// box. Ctrl+A selects the whole text of the focused edit box, which the next typed character,
// Backspace or Delete replaces; Ctrl+Q quits (see above). Arrows, Backspace, Delete, Home, End
// and Space go to the focused control: Space toggles a check box and presses a button.
void PressKey(unsigned vk, unsigned modifiers = 0);
// Types UTF-8 text into the focused edit box, one character (and one EN_CHANGE) at a time.
void TypeText(std::string_view text);

// --- ending by signal ------------------------------------------------------------------------
// While one lives, SIGTERM, SIGINT and SIGHUP post the quit message (as closing the screen's
// window does) instead of killing the process, so every screen closes the way it closes for the
// user; with onRequest, SIGUSR1 runs it on the user-interface thread. The handler only writes to
// a pipe; a watcher thread of its own does the rest. At most one at a time (a second one does
// nothing); create it before the threads whose blocking calls the signals may interrupt.
class EndOnSignals {
 public:
  explicit EndOnSignals(std::function<void()> onRequest = {});
  ~EndOnSignals();
  EndOnSignals(const EndOnSignals&) = delete;
  EndOnSignals& operator=(const EndOnSignals&) = delete;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

// --- single instance ------------------------------------------------------------------------
// A class name claimed by a running process, across processes: a lock file under
// $XDG_RUNTIME_DIR (or /tmp/qirn-UID) held with flock for the life of the process, so that a
// crashed program never blocks a new start. Claim fails when another process (or this one)
// already holds the name.
bool ClaimWindowClass(const std::string& className);
bool FindWindowClass(const std::string& className);
// The holder of a claimed name leaves a one-line note (what it is doing) with its process id in
// the lock file; another start of the same program reads them back. The holder is given only
// when the name is held, by a process of this user running this very executable.
bool SetClassNote(const std::string& className, std::string_view note);
struct ClassHolder {
  int pid = 0;
  std::string note;
};
std::optional<ClassHolder> FindClassHolder(const std::string& className);

// --- message boxes ------------------------------------------------------------------------
// A modal box on top of everything: icon, text, OK or Yes/No, caption ("Error" when empty for
// MB_ICONERROR). Returns IDOK, IDYES or IDNO; a box ended by the quit message answers IDOK or
// IDNO. On another thread (without a responder) nothing is shown and 0 is returned.
int MessageBox(HWND owner, std::string_view text, std::string_view caption, unsigned flags);
// Tests may answer message boxes without showing them: while set, MessageBox calls it instead.
using MessageBoxResponder = std::function<int(std::string_view text, std::string_view caption, unsigned flags)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

// --- the wait cursor ------------------------------------------------------------------------
// Shows the wait cursor while it lives; restores the previous cursor on every path.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};
bool IsWaitCursorShown();

// --- drawing ------------------------------------------------------------------------------
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { WHITE_BRUSH = 0 };
int SetBkMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF color);
HFONT SelectFont(HDC dc, HFONT font);
HBRUSH GetStockBrush(int which);
HBRUSH CreateSolidBrush(COLORREF color);
void DeleteBrush(HBRUSH brush);  // stock brushes are ignored
// Fonts: height in pixels (positive: cell height), weight 400 or 700, quality 0 or 5 (ClearType).
struct FontDesc {
  std::string face;
  int height = 0;
  int weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  int quality = 0;
};
HFONT CreateFont(const FontDesc& desc);
void DeleteFont(HFONT font);
FontDesc GetFontDesc(HFONT font);
// The face actually used for a requested family (fontconfig's answer).
std::string ResolvedFontFamily(HFONT font);
// What SPI_GETPLATFORMTYPE answers: "PocketPC", or $QIRN_PLATFORM_TYPE where set.
std::string PlatformType();
// System colours.
enum : int { COLOR_WINDOW = 5, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8, COLOR_BTNFACE = 15,
             COLOR_GRAYTEXT = 17 };
COLORREF GetSysColor(int index);
// Live objects, for tests that prove repainting does not accumulate them.
int LiveFontCount();
int LiveBrushCount();
int LiveBitmapCount();
int LiveWindowCount();

// Painting inside WM_PAINT.
HDC BeginPaint(HWND w, Rect* area);
void EndPaint(HWND w, HDC dc);
void FillRect(HDC dc, const Rect& r, HBRUSH brush);
void DrawEtchedFrame(HDC dc, const Rect& r);
// Images.
// A PNG or BMP regular file of at most maxWidth × maxHeight pixels (and never beyond 8192 on a
// side); null when unreadable or larger, which is told from the header before anything is decoded.
HBITMAP LoadImageFile(const std::string& path, int maxWidth = 8192, int maxHeight = 8192);
HBITMAP LoadBitmapResource(int id);  // null when no such resource
// Image resources (icons and bitmaps) by id: PNG or BMP bytes, registered by the program's
// resources at start-up. Registering an id again replaces it.
void RegisterImageResource(int id, std::string pngOrBmpBytes);
void DeleteBitmap(HBITMAP bitmap);
bool GetBitmapSize(HBITMAP bitmap, int* width, int* height);
void StretchBitmap(HDC dc, const Rect& dest, HBITMAP bitmap);

}  // namespace wm
