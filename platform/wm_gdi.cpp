// Device contexts, brushes and fonts: small records that procedures fill in. A context records
// what is drawn through it into the draw list of the paint in progress.
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/wm_internal.h"

namespace wm {

// Brushes, fonts and contexts are plain records, and a handle is simply the address of its record.
struct Brush {
  COLORREF color = 0;
};
struct Font {
  FontDesc desc;
};
struct DC {
  int bkMode = OPAQUE;
  COLORREF textColor = RGB(0, 0, 0);
  HFONT font = nullptr;
  detail::PaintTarget target;
};

namespace {

// Owns every created brush, font and paint context, keyed by their own addresses. Handles are
// checked against these maps, so deleted or unknown handles fail lookup. One mutex guards all
// three maps.
struct Registry {
  std::mutex mu;
  std::unordered_map<Brush*, std::unique_ptr<Brush>> brushes;
  std::unordered_map<Font*, std::unique_ptr<Font>> fonts;
  std::unordered_map<DC*, std::unique_ptr<DC>> paints;
};
Registry& R() {
  static Registry r;
  return r;
}
// The stock white brush lives outside the registry. DeleteBrush cannot remove it, and
// LiveBrushCount does not count it.
Brush whiteBrush{RGB(255, 255, 255)};

// Set through SetPaintTarget. BeginPaint copies it only for the window the target names, and a
// context without an output list drops every draw.
const detail::PaintTarget* currentTarget = nullptr;

void Emit(HDC dc, DrawCmd cmd) {
  if (!dc || !dc->target.out) return;
  // Rects arrive relative to the window and are shifted into target coordinates; with originX 10,
  // a left edge of 5 becomes 15.
  cmd.rect.left += dc->target.originX;
  cmd.rect.right += dc->target.originX;
  cmd.rect.top += dc->target.originY;
  cmd.rect.bottom += dc->target.originY;
  cmd.source = dc->target.source;
  dc->target.out->push_back(std::move(cmd));
}

}  // namespace

namespace detail {

ColourAnswer AskColours(Window* dialog, unsigned message, Window* control) {
  // The procedure sets text colour, background mode and font on a context that has no target, so
  // nothing it draws is recorded. Its return value is treated as a brush and counts only if
  // BrushColour recognises it.
  DC dc;
  ColourAnswer a;
  a.font = DialogFont();
  // Without a procedure the defaults stand: the dialog font and no brush.
  if (!dialog->proc) return a;
  const LRESULT r = SendMessage(dialog, message, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(control));
  a.text = dc.textColor;
  a.transparent = dc.bkMode == TRANSPARENT;
  FontDescOf(dc.font, &a.font);
  a.hasBrush = BrushColour(reinterpret_cast<HBRUSH>(r), &a.brush);
  return a;
}

void SetPaintTarget(const PaintTarget* target) { currentTarget = target; }

bool BrushColour(HBRUSH brush, COLORREF* colour) {
  if (!brush) return false;
  if (brush == &whiteBrush) {
    *colour = whiteBrush.color;
    return true;
  }
  std::lock_guard lk(R().mu);
  if (!R().brushes.count(brush)) return false;
  *colour = brush->color;
  return true;
}

bool FontDescOf(HFONT font, FontDesc* desc) {
  if (!font) return false;
  std::lock_guard lk(R().mu);
  if (!R().fonts.count(font)) return false;
  *desc = font->desc;
  return true;
}

}  // namespace detail

int SetBkMode(HDC dc, int mode) {
  if (!dc) return 0;
  const int old = dc->bkMode;
  // Any mode other than TRANSPARENT or OPAQUE is ignored, but the old mode is still returned.
  if (mode == TRANSPARENT || mode == OPAQUE) dc->bkMode = mode;
  return old;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!dc) return 0;
  const COLORREF old = dc->textColor;
  // Colours are masked to 24 bits, and the high byte is dropped.
  dc->textColor = color & 0xFFFFFF;
  return old;
}

HFONT SelectFont(HDC dc, HFONT font) {
  if (!dc) return nullptr;
  const HFONT old = dc->font;
  dc->font = font;
  return old;
}

HBRUSH GetStockBrush(int which) { return which == WHITE_BRUSH ? &whiteBrush : nullptr; }

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_unique<Brush>();
  b->color = color & 0xFFFFFF;
  Brush* raw = b.get();
  std::lock_guard lk(R().mu);
  R().brushes.emplace(raw, std::move(b));
  return raw;
}

void DeleteBrush(HBRUSH brush) {
  std::lock_guard lk(R().mu);
  R().brushes.erase(brush);
}

HFONT CreateFont(const FontDesc& desc) {
  auto f = std::make_unique<Font>();
  f->desc = desc;
  Font* raw = f.get();
  std::lock_guard lk(R().mu);
  R().fonts.emplace(raw, std::move(f));
  return raw;
}

void DeleteFont(HFONT font) {
  std::lock_guard lk(R().mu);
  R().fonts.erase(font);
}

FontDesc GetFontDesc(HFONT font) {
  FontDesc desc;
  detail::FontDescOf(font, &desc);
  return desc;
}

int LiveFontCount() {
  std::lock_guard lk(R().mu);
  return static_cast<int>(R().fonts.size());
}

int LiveBrushCount() {
  std::lock_guard lk(R().mu);
  return static_cast<int>(R().brushes.size());
}

HDC BeginPaint(HWND w, Rect* area) {
  auto dc = std::make_unique<DC>();
  if (currentTarget && currentTarget->source == w) dc->target = *currentTarget;
  if (area) {
    const Rect r = GetWindowRect(w);
    *area = {0, 0, r.right - r.left, r.bottom - r.top};
  }
  DC* raw = dc.get();
  std::lock_guard lk(R().mu);
  R().paints.emplace(raw, std::move(dc));
  return raw;
}

void EndPaint(HWND, HDC dc) {
  std::lock_guard lk(R().mu);
  // The context is freed here, and its handle is not valid afterwards.
  R().paints.erase(dc);
}

void FillRect(HDC dc, const Rect& r, HBRUSH brush) {
  DrawCmd cmd;
  cmd.op = DrawCmd::Op::Fill;
  cmd.rect = r;
  // An unknown or null brush draws nothing.
  if (!detail::BrushColour(brush, &cmd.color)) return;
  Emit(dc, std::move(cmd));
}

void DrawEtchedFrame(HDC dc, const Rect& r) {
  DrawCmd cmd;
  cmd.op = DrawCmd::Op::Etched;
  cmd.rect = r;
  Emit(dc, std::move(cmd));
}

void StretchBitmap(HDC dc, const Rect& dest, HBITMAP bitmap) {
  DrawCmd cmd;
  cmd.op = DrawCmd::Op::Image;
  cmd.rect = dest;
  cmd.image = detail::BitmapSurface(bitmap);
  // A bitmap with no surface draws nothing.
  if (!cmd.image) return;
  Emit(dc, std::move(cmd));
}

}  // namespace wm
