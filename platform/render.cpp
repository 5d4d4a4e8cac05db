// The screen: carries out the draw list on an SDL surface of the emulated screen's size, shows it
// in a real, resizable window (scaled, keeping its shape) or keeps it off-screen, writes it to PNG,
// and turns the window's mouse and keyboard events into taps and keys.
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <list>
#include <map>

#include "platform/font_layout.h"
#include "platform/font_ttf.h"
#include "platform/wm_internal.h"
#include "platform/wm_text.h"

namespace wm {
namespace {

constexpr std::size_t kMaxCachedTexts = 160;
// A one-line text shows a few hundred characters at most: longer texts are cut before they are drawn.
constexpr std::size_t kMaxDrawnChars = 4096;
constexpr std::size_t kMaxCachedImages = 8;

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

struct WindowDestroy {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct CursorFree {
  void operator()(SDL_Cursor* c) const { SDL_FreeCursor(c); }
};

struct PlacedLine {
  SurfacePtr surface;
  int x = 0, y = 0;  // from the text's top left
};
struct CachedText {
  std::string key;
  std::vector<PlacedLine> lines;
  int w = 0, h = 0;
};
// A scaled copy of an image, kept only while the image itself lives: a bitmap deleted by its
// owner (a closing map view) takes its copies with it at the next drawing.
struct CachedImage {
  const SDL_Surface* source = nullptr;
  std::weak_ptr<SDL_Surface> alive;
  int w = 0, h = 0;
  SurfacePtr scaled;
};

struct Screen {
  bool open = false;
  SurfacePtr surface;
  std::unique_ptr<SDL_Window, WindowDestroy> window;
  std::unique_ptr<SDL_Cursor, CursorFree> waitCursor, arrowCursor;
  bool videoStarted = false;
  Uint32 wakeEvent = 0;
  SDL_Rect view{};  // where the screen shows inside the window
  std::list<CachedText> texts;    // most recently used first
  std::list<CachedImage> images;  // most recently used first
  std::string screenshotFolder;
  int screenshotNumber = 0;
  std::uint64_t lastShotHash = 0;
  std::string title;
  // The text a key press types arrives after the press; a press that opened or closed a window
  // (Y answering a message box) is not also typed into the window below.
  bool dropTypedText = false;
};
Screen& Sc() {
  static Screen s;
  return s;
}

Uint32 Map(COLORREF c) {
  return SDL_MapRGB(Sc().surface->format, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

SDL_Rect ToSdl(const Rect& r) { return {r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)}; }

void Fill(const Rect& r, COLORREF c) {
  SDL_Rect s = ToSdl(r);
  SDL_FillRect(Sc().surface.get(), &s, Map(c));
}

void Frame(const Rect& r, COLORREF c, int t) {
  t = std::max(1, t);
  Fill({r.left, r.top, r.right, r.top + t}, c);
  Fill({r.left, r.bottom - t, r.right, r.bottom}, c);
  Fill({r.left, r.top, r.left + t, r.bottom}, c);
  Fill({r.right - t, r.top, r.right, r.bottom}, c);
}

void DottedFrame(const Rect& r, COLORREF c) {
  for (int x = r.left; x < r.right; x += 2) {
    Fill({x, r.top, x + 1, r.top + 1}, c);
    Fill({x, r.bottom - 1, x + 1, r.bottom}, c);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    Fill({r.left, y, r.left + 1, y + 1}, c);
    Fill({r.right - 1, y, r.right, y + 1}, c);
  }
}

// A thick straight line, drawn as squares along its length.
void Line(int x0, int y0, int x1, int y1, int thickness, COLORREF c) {
  const int steps = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
  for (int i = 0; i <= steps; ++i) {
    const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    Fill({x - thickness / 2, y - thickness / 2, x - thickness / 2 + thickness, y - thickness / 2 + thickness}, c);
  }
}

void CheckMark(const Rect& r, COLORREF c) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int t = std::max(2, w / 6);
  Line(r.left + t / 2, r.top + h / 2, r.left + w / 3, r.bottom - t / 2, t, c);
  Line(r.left + w / 3, r.bottom - t / 2, r.right - t / 2, r.top + t / 2, t, c);
}

void Arrow(const Rect& r, int direction, COLORREF c) {
  const int h = r.bottom - r.top;
  const int w = std::min(r.right - r.left, h / 2 + 1);
  const int left = (r.left + r.right - w) / 2;
  for (int y = 0; y < h; ++y) {
    const int reach = w * (h / 2 - std::abs(y - h / 2)) / std::max(1, h / 2);
    if (direction < 0) {
      Fill({left + w - reach, r.top + y, left + w, r.top + y + 1}, c);
    } else {
      Fill({left, r.top + y, left + reach, r.top + y + 1}, c);
    }
  }
}

SDL_Color Colour(COLORREF c) {
  return {static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF), static_cast<Uint8>((c >> 16) & 0xFF), 255};
}

// Bold the font cannot draw at this size: every stroke one pixel wider to the right.
SurfacePtr Thickened(SurfacePtr line) {
  SurfacePtr wide{SDL_CreateRGBSurfaceWithFormat(0, line->w + 1, line->h, 32, SDL_PIXELFORMAT_ARGB8888)};
  SurfacePtr argb{SDL_ConvertSurfaceFormat(line.get(), SDL_PIXELFORMAT_ARGB8888, 0)};
  if (!wide || !argb || SDL_LockSurface(wide.get()) != 0) return line;
  if (SDL_LockSurface(argb.get()) != 0) {
    SDL_UnlockSurface(wide.get());
    return line;
  }
  for (int y = 0; y < wide->h; ++y) {
    const auto* in = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
    auto* out = reinterpret_cast<Uint32*>(static_cast<Uint8*>(wide->pixels) + y * wide->pitch);
    for (int x = 0; x < wide->w; ++x) {
      const Uint32 here = x < argb->w ? in[x] : 0;
      const Uint32 left = x > 0 ? in[x - 1] : 0;
      out[x] = (here >> 24) >= (left >> 24) ? here : left;
    }
  }
  SDL_UnlockSurface(argb.get());
  SDL_UnlockSurface(wide.get());
  SDL_SetSurfaceBlendMode(wide.get(), SDL_BLENDMODE_BLEND);
  return wide;
}

SurfacePtr RenderLine(TTF_Font* font, const FontDesc& desc, const std::string& line, COLORREF colour) {
  if (line.empty()) return nullptr;
  SurfacePtr rendered{TTF_RenderUTF8_Blended(font, WithoutLigatures(line).c_str(), Colour(colour))};
  if (rendered && detail::ThickenedBold(desc)) rendered = Thickened(std::move(rendered));
  return rendered;
}

// The text drawn once, kept for the next repaint while it stays among the recent ones. A static
// text (`wrap`) is laid out whole in the area, smaller where it would not fit at its size; any
// other text is one line (made smaller to fit the area's width with `fitWidth`).
const CachedText* TextLines(const DrawCmd& cmd, const SDL_Rect& area) {
  const std::string key = detail::TtfKey(cmd.font) + "|" + std::to_string(cmd.color) + "|" +
                          (cmd.wrap ? std::to_string(area.w) + "x" + std::to_string(area.h)
                           : cmd.fitWidth ? "line<" + std::to_string(area.w) : "line") + "|" +
                          (cmd.center ? "c" : "l") + "|" + cmd.text;
  auto& texts = Sc().texts;
  for (auto it = texts.begin(); it != texts.end(); ++it) {
    if (it->key == key) {
      texts.splice(texts.begin(), texts, it);
      return &texts.front();
    }
  }
  CachedText entry;
  entry.key = key;
  if (cmd.wrap) {
    const TextLayout layout = LayOutText(cmd.font, cmd.text, area.w, area.h);
    TTF_Font* font = detail::OpenTtf(layout.font);
    if (!font) return nullptr;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
      SurfacePtr s = RenderLine(font, layout.font, layout.lines[i], cmd.color);
      if (!s) continue;
      const int x = cmd.center ? (layout.width - s->w) / 2 : 0;
      entry.lines.push_back({std::move(s), x, static_cast<int>(i) * layout.lineSkip});
    }
    entry.w = layout.width;
    entry.h = layout.height;
  } else {
    const std::string shown = cmd.text.substr(0, text::ByteOffset(cmd.text, static_cast<int>(kMaxDrawnChars)));
    const FontDesc drawn = cmd.fitWidth ? FitLine(cmd.font, shown, area.w) : cmd.font;
    TTF_Font* font = detail::OpenTtf(drawn);
    if (!font) return nullptr;
    SurfacePtr s = RenderLine(font, drawn, shown, cmd.color);
    if (!s) return nullptr;
    entry.w = s->w;
    entry.h = s->h;
    entry.lines.push_back({std::move(s), 0, 0});
  }
  texts.push_front(std::move(entry));
  while (texts.size() > kMaxCachedTexts) texts.pop_back();
  return &texts.front();
}

void Text(const DrawCmd& cmd) {
  const SDL_Rect area = ToSdl(cmd.rect);
  if (area.w <= 0 || area.h <= 0) return;
  SDL_Surface* target = Sc().surface.get();
  SDL_SetClipRect(target, &area);
  if (!cmd.text.empty()) {
    if (const CachedText* t = TextLines(cmd, area)) {
      SDL_Rect at{area.x, area.y, t->w, t->h};
      if (cmd.center) at.x += (area.w - t->w) / 2;
      if (cmd.vcenter) at.y += (area.h - t->h) / 2;
      for (const PlacedLine& line : t->lines) {
        SDL_Rect to{at.x + line.x, at.y + line.y, line.surface->w, line.surface->h};
        SDL_BlitSurface(line.surface.get(), nullptr, target, &to);
      }
      if (cmd.focusFrame) {
        const int m = std::max(1, detail::ScaleDpi(1));
        DottedFrame({at.x - m, at.y, at.x + t->w + m, at.y + t->h}, cmd.color);
      }
    }
  }
  if (cmd.caret >= 0) {
    TTF_Font* font = detail::OpenTtf(cmd.font);
    if (!font) return;
    const std::size_t bytes = text::ByteOffset(cmd.text, cmd.caret);
    int prefixW = 0;
    const std::string prefix = cmd.text.substr(0, bytes);
    if (!prefix.empty()) TTF_SizeUTF8(font, WithoutLigatures(prefix).c_str(), &prefixW, nullptr);
    const int lineH = TTF_FontHeight(font);
    const int x = area.x + prefixW;
    const int y = cmd.vcenter ? area.y + (area.h - lineH) / 2 : area.y;
    Fill({x, y, x + std::max(1, detail::ScaleDpi(1)), y + lineH}, cmd.color);
  }
  SDL_SetClipRect(target, nullptr);
}

SDL_Surface* ScaledImage(const std::shared_ptr<SDL_Surface>& source, int w, int h) {
  auto& images = Sc().images;
  for (auto it = images.begin(); it != images.end(); ++it) {
    if (it->source == source.get() && !it->alive.expired() && it->w == w && it->h == h) {
      images.splice(images.begin(), images, it);
      return images.front().scaled.get();
    }
  }
  SurfacePtr scaled{SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)};
  if (!scaled) return nullptr;
  if (SDL_SoftStretchLinear(source.get(), nullptr, scaled.get(), nullptr) != 0) return nullptr;
  SDL_SetSurfaceBlendMode(scaled.get(), SDL_BLENDMODE_BLEND);
  images.push_front({source.get(), source, w, h, std::move(scaled)});
  while (images.size() > kMaxCachedImages) images.pop_back();
  return images.front().scaled.get();
}

void Image(const DrawCmd& cmd) {
  if (!cmd.image) return;
  Rect r = cmd.rect;
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  if (cmd.keepShape) {
    const double scale = std::min(static_cast<double>(w) / cmd.image->w, static_cast<double>(h) / cmd.image->h);
    w = std::max(1, static_cast<int>(cmd.image->w * scale));
    h = std::max(1, static_cast<int>(cmd.image->h * scale));
  }
  SDL_Surface* scaled = ScaledImage(cmd.image, w, h);
  if (!scaled) return;
  SDL_Rect at{r.left, r.top, w, h};
  SDL_BlitSurface(scaled, nullptr, Sc().surface.get(), &at);
}

void Execute(const std::vector<DrawCmd>& list) {
  Sc().images.remove_if([](const CachedImage& image) { return image.alive.expired(); });
  for (const DrawCmd& cmd : list) {
    switch (cmd.op) {
      case DrawCmd::Op::Fill: Fill(cmd.rect, cmd.color); break;
      case DrawCmd::Op::Frame: Frame(cmd.rect, cmd.color, cmd.thickness); break;
      case DrawCmd::Op::Etched:
        Frame(cmd.rect, RGB(128, 128, 128), 1);
        Frame({cmd.rect.left + 1, cmd.rect.top + 1, cmd.rect.right - 1, cmd.rect.bottom - 1}, RGB(255, 255, 255), 1);
        break;
      case DrawCmd::Op::Text: Text(cmd); break;
      case DrawCmd::Op::Image: Image(cmd); break;
      case DrawCmd::Op::CheckMark: CheckMark(cmd.rect, cmd.color); break;
      case DrawCmd::Op::Arrow: Arrow(cmd.rect, cmd.direction, cmd.color); break;
    }
  }
}

// The screen inside the window: as large as fits, keeping its shape, centred.
void UpdateView() {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(Sc().window.get(), &ww, &wh);
  const int sw = ScreenWidth(), sh = ScreenHeight();
  const double scale = std::min(static_cast<double>(ww) / sw, static_cast<double>(wh) / sh);
  const int vw = std::max(1, static_cast<int>(sw * scale)), vh = std::max(1, static_cast<int>(sh * scale));
  Sc().view = {(ww - vw) / 2, (wh - vh) / 2, vw, vh};
}

void Present() {
  SDL_Window* window = Sc().window.get();
  if (!window) return;
  const std::string title = [] {
    for (Window* w : detail::ZOrder())
      if (w->kind == WindowKind::Hidden && !w->text.empty()) return w->text;
    return std::string("QIRNALERT");
  }();
  if (title != Sc().title) {
    SDL_SetWindowTitle(window, title.c_str());
    Sc().title = title;
  }
  SDL_Surface* out = SDL_GetWindowSurface(window);
  if (!out) return;
  UpdateView();
  SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 20, 20, 20));
  SDL_Rect view = Sc().view;
  SDL_Surface* screen = Sc().surface.get();
  // A scaled screen is filtered, so that thin lines survive a smaller window.
  if (view.w == screen->w && view.h == screen->h) {
    SDL_BlitSurface(screen, nullptr, out, &view);
  } else if (out->format->format != screen->format->format ||
             SDL_SoftStretchLinear(screen, nullptr, out, &view) != 0) {
    SDL_BlitScaled(screen, nullptr, out, &view);
  }
  SDL_UpdateWindowSurface(window);
}

// FNV-1a over the screen's pixels: a repaint that changed nothing visible writes no screenshot.
std::uint64_t PixelHash(const SDL_Surface* s) {
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = static_cast<const unsigned char*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    for (int i = 0; i < s->w * 4; ++i) h = (h ^ row[i]) * 1099511628211ull;
  }
  return h;
}

void WriteScreenshot() {
  if (Sc().screenshotFolder.empty()) return;
  const std::uint64_t hash = PixelHash(Sc().surface.get());
  if (Sc().screenshotNumber > 0 && hash == Sc().lastShotHash) return;
  Sc().lastShotHash = hash;
  char name[32];
  std::snprintf(name, sizeof name, "/screen-%04d.png", ++Sc().screenshotNumber);
  SaveScreenshot(Sc().screenshotFolder + name);
}

void Render() {
  if (!Sc().open) return;
  Execute(BuildDrawList());
  Present();
  WriteScreenshot();
}

void ShowWaitCursor(bool shown) {
  if (!Sc().window) return;
  SDL_Cursor* c = shown ? Sc().waitCursor.get() : Sc().arrowCursor.get();
  if (c) SDL_SetCursor(c);
}

// Where the system has an on-screen keyboard, text input shows it: typing is then switched on
// only while the page asks for the panel. Elsewhere typing stays on.
void RaiseScreenKeyboard(bool shown) {
  if (!Sc().window || !SDL_HasScreenKeyboardSupport()) return;
  if (shown) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

unsigned VirtualKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: return VK_ESCAPE;
    case SDLK_F1: return VK_F1;
    case SDLK_F2: return VK_F2;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_a: return VK_A;
    case SDLK_n: return VK_N;
    case SDLK_q: return VK_Q;
    case SDLK_y: return VK_Y;
    default: return 0;
  }
}

bool IsQuitKey(const SDL_KeyboardEvent& key) { return (key.keysym.mod & KMOD_CTRL) && key.keysym.sym == SDLK_q; }

// One input event; true when it was one the window manager acts on.
bool HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
      if (e.button.button != SDL_BUTTON_LEFT) return false;
      const SDL_Rect v = Sc().view;
      if (v.w <= 0 || v.h <= 0) return false;
      const int x = (e.button.x - v.x) * ScreenWidth() / v.w;
      const int y = (e.button.y - v.y) * ScreenHeight() / v.h;
      if (x < 0 || y < 0 || x >= ScreenWidth() || y >= ScreenHeight()) return false;
      TapAt(x, y);
      return true;
    }
    case SDL_KEYDOWN: {
      Sc().dropTypedText = false;
      if (IsQuitKey(e.key)) {
        PressKey(VK_Q, MOD_CONTROL);
        return true;
      }
      const unsigned vk = VirtualKey(e.key.keysym.sym);
      if (!vk) return false;
      unsigned modifiers = 0;
      if (e.key.keysym.mod & KMOD_CTRL) modifiers |= MOD_CONTROL;
      if (e.key.keysym.mod & KMOD_SHIFT) modifiers |= MOD_SHIFT;
      const HWND before = TopWindow();
      PressKey(vk, modifiers);
      Sc().dropTypedText = TopWindow() != before;
      return true;
    }
    case SDL_TEXTINPUT:
      if (SDL_GetModState() & KMOD_CTRL) return false;
      if (Sc().dropTypedText) {
        Sc().dropTypedText = false;
        return true;
      }
      TypeText(e.text.text);
      return true;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        detail::MarkDirty();
        return true;
      }
      return false;
    case SDL_QUIT:
      PostQuitMessage(0);
      return true;
    default:
      return false;
  }
}

bool PumpInput() {
  bool handled = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) handled = HandleEvent(e) || handled;
  return handled;
}

// Whether waiting input closes the window or presses Ctrl+Q; every event stays waiting.
bool QuitAsked() {
  SDL_PumpEvents();
  if (SDL_HasEvent(SDL_QUIT)) return true;
  SDL_Event keys[64];
  const int count = SDL_PeepEvents(keys, static_cast<int>(std::size(keys)), SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
  for (int i = 0; i < count; ++i) {
    if (IsQuitKey(keys[i].key)) return true;
  }
  return false;
}

int MeasureText(const FontDesc& desc, const std::string& text, int width) {
  return LayOutText(desc, text, std::max(1, width), 0).height;
}

bool OpenWindow() {
  // The screen is drawn in software: the window shows it through the plain framebuffer, with no
  // OpenGL driver loaded behind the window surface.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  Sc().videoStarted = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string(driver) == "offscreen" || std::string(driver) == "dummy") return false;
  Sc().window.reset(SDL_CreateWindow("QIRNALERT", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ScreenWidth(),
                                     ScreenHeight(), SDL_WINDOW_RESIZABLE));
  if (!Sc().window) return false;
  Sc().wakeEvent = SDL_RegisterEvents(1);
  Sc().waitCursor.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT));
  Sc().arrowCursor.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
  if (!SDL_HasScreenKeyboardSupport() || IsInputPanelShown()) SDL_StartTextInput();
  UpdateView();
  return true;
}

}  // namespace

bool OpenScreen(ScreenMode mode) {
  if (!detail::OnUiThread()) return false;
  if (Sc().open) CloseScreen();
  Sc().surface.reset(SDL_CreateRGBSurfaceWithFormat(0, ScreenWidth(), ScreenHeight(), 32, SDL_PIXELFORMAT_RGB888));
  if (!Sc().surface) return false;
  Sc().open = true;
  if (const char* folder = std::getenv("QIRN_SCREENSHOTS"); folder && *folder) Sc().screenshotFolder = folder;
  detail::ScreenHooks hooks;
  hooks.render = Render;
  hooks.measureText = MeasureText;
  hooks.waitCursor = ShowWaitCursor;
  hooks.inputPanel = RaiseScreenKeyboard;
  if (mode == ScreenMode::Window && OpenWindow()) {
    const Uint32 wakeType = Sc().wakeEvent;
    hooks.pumpInput = PumpInput;
    hooks.quitAsked = QuitAsked;
    hooks.waitInput = [](int ms) {
      if (ms < 0) {
        SDL_WaitEvent(nullptr);
      } else {
        SDL_WaitEventTimeout(nullptr, ms);
      }
    };
    hooks.wake = [wakeType] {
      SDL_Event e{};
      e.type = wakeType;
      SDL_PushEvent(&e);
    };
    // SDL holds the screen saver off from the moment its video starts; the idle timer decides.
    // With the screen saver held off, SDL's X11 side keeps resetting the X server's own.
    hooks.holdScreenSaver = [](bool hold) {
      if (hold) {
        SDL_DisableScreenSaver();
      } else {
        SDL_EnableScreenSaver();
      }
    };
  } else {
    Sc().window.reset();
    if (Sc().videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    Sc().videoStarted = false;
  }
  detail::SetScreenHooks(std::move(hooks));
  detail::MarkDirty();
  return true;
}

void CloseScreen() {
  if (!Sc().open) return;
  detail::SetScreenHooks({});
  Sc().texts.clear();
  Sc().images.clear();
  Sc().waitCursor.reset();
  Sc().arrowCursor.reset();
  if (Sc().window) SDL_StopTextInput();
  Sc().window.reset();
  if (Sc().videoStarted) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Ends SDL's own helpers (its D-Bus connection among them) once nothing else of SDL runs.
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }
  Sc().videoStarted = false;
  Sc().surface.reset();
  Sc().open = false;
  Sc().screenshotFolder.clear();
  Sc().screenshotNumber = 0;
  Sc().title.clear();
  detail::ResetTtf();
}

bool IsScreenOpen() { return Sc().open; }
bool IsScreenWindowed() { return Sc().window != nullptr; }

bool RenderNow() {
  if (!Sc().open || !detail::OnUiThread()) return false;
  Render();
  detail::TakeDirty();
  return true;
}

bool SaveScreenshot(const std::string& path) {
  if (!Sc().surface) return false;
  return IMG_SavePNG(Sc().surface.get(), path.c_str()) == 0;
}

int LiveSurfaceCount() {
  return static_cast<int>(Sc().texts.size() + Sc().images.size()) + (Sc().surface ? 1 : 0);
}

int OpenTtfFontCount() { return detail::CachedTtfCount(); }

}  // namespace wm

// SDL 2.26 opens a D-Bus connection with its video driver and never lets libdbus free its
// global memory (there is no way to ask it to before SDL 2.30). LeakSanitizer, where a build
// uses it, is told that this one is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
