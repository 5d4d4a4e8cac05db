/*
 * Turns a font description into an opened SDL_ttf font. PlanFor resolves the font file, converts
 * the description's height to a pixel size through the file's cell-to-em ratio, and picks the
 * style, the hinting and whether bold must be thickened by hand; the plan's key names the result.
 * OpenTtf keeps up to 24 opened fonts in a list ordered by last use, and a per-file map remembers
 * the ratio read from the OS/2 and head tables. Both caches live in one function-local static and
 * are emptied by ResetTtf, and each entry point first makes sure SDL_ttf is initialized.
 */
#include "platform/font_ttf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>

#include "platform/wm_internal.h"

namespace wm::detail {
namespace {

// Opening a 25th distinct font closes the least recently used one, which frees the pointer OpenTtf
// handed out for it.
constexpr std::size_t kMaxOpenFonts = 24;
// A huge height is clamped to this many pixels before it reaches SDL_ttf.
constexpr int kMaxPixelSize = 512;
// SDL_ttf emboldens by a tenth of the pixel size, in whole pixels.
constexpr int kMinEmboldenedPixels = 10;

struct TtfCloser {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using TtfPtr = std::unique_ptr<TTF_Font, TtfCloser>;

struct Opened {
  std::string key;
  TtfPtr font;
};

struct Cache {
  std::list<Opened> fonts;               // most recently used first
  std::map<std::string, double> cellPerEm;  // per font file: cell height / em size
};
Cache& C() {
  static Cache c;
  return c;
}

// After ResetTtf has ended SDL_ttf, the next call initializes it again.
bool EnsureTtf() { return TTF_WasInit() || TTF_Init() == 0; }

// TrueType tables store their integers big-endian, most significant byte first.
std::uint16_t Be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Reads `size` bytes at `offset` of a file.
bool ReadAt(std::ifstream& in, std::uint32_t offset, unsigned char* out, std::size_t size) {
  // Clearing first resets the fail and eof bits a previous short read left, so the seek and read
  // can work again.
  in.clear();
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount()) == size;
}

// The cell height (what a Windows font height counts) over the em size of a TrueType file:
// (usWinAscent + usWinDescent) of its OS/2 table over unitsPerEm of its head table.
double CellPerEm(const FontFile& file) {
  // The cache is keyed by path alone, so every index of a collection file gets the ratio first
  // read for that path.
  auto it = C().cellPerEm.find(file.path);
  if (it != C().cellPerEm.end()) return it->second;
  // Kept when the file cannot be read or its values fall outside the bounds checked below.
  double ratio = 1.2;
  std::ifstream in(file.path, std::ios::binary);
  unsigned char header[12];
  std::uint32_t base = 0;
  // In a collection, face `index` has its offset table at the offset stored at byte 12 + 4 *
  // index; that table's 12 bytes replace the collection header. A negative index counts as 0.
  if (in && ReadAt(in, 0, header, sizeof header) && Be32(header) == 0x74746366 /* "ttcf" */) {
    unsigned char entry[4];
    if (ReadAt(in, 12 + 4 * static_cast<std::uint32_t>(std::max(0, file.index)), entry, 4)) base = Be32(entry);
    if (!ReadAt(in, base, header, sizeof header)) base = 0;
  }
  // numTables sits at byte 4 of the offset table, and the 16-byte table records follow at byte 12
  // with the tag first and the offset at byte 8. At most 64 records are read.
  const std::uint16_t tables = Be16(header + 4);
  std::uint32_t os2 = 0, head = 0;
  for (std::uint16_t i = 0; in && i < tables && i < 64; ++i) {
    unsigned char rec[16];
    if (!ReadAt(in, base + 12 + 16u * i, rec, sizeof rec)) break;
    if (std::memcmp(rec, "OS/2", 4) == 0) os2 = Be32(rec + 8);
    if (std::memcmp(rec, "head", 4) == 0) head = Be32(rec + 8);
  }
  unsigned char winMetrics[4], unitsPerEm[2];
  // usWinAscent and usWinDescent sit at byte 74 of the OS/2 table, and unitsPerEm at byte 18 of
  // the head table.
  if (os2 && head && ReadAt(in, os2 + 74, winMetrics, 4) && ReadAt(in, head + 18, unitsPerEm, 2)) {
    const int cell = Be16(winMetrics) + Be16(winMetrics + 2);
    const int em = Be16(unitsPerEm);
    // Example: a cell of 2472 units over an em of 2048 gives 1.207. The ratio is kept only for an
    // em of at least 16 and a cell below four ems.
    if (em >= 16 && cell > 0 && cell < 4 * em) ratio = static_cast<double>(cell) / em;
  }
  // The fallback is cached too, so an unreadable file is not opened again on every call.
  C().cellPerEm[file.path] = ratio;
  return ratio;
}

struct Plan {
  FontFile file;
  double cellPerEm = 1.2;
  int pixelSize = 0;
  int style = TTF_STYLE_NORMAL;
  int hinting = TTF_HINTING_NORMAL;
  bool thicken = false;
  std::string key;
};

Plan PlanFor(const FontDesc& desc) {
  Plan p;
  const bool bold = desc.weight >= 600;
  p.file = ResolveFontFile(desc.face, bold, desc.italic);
  // With no file the key stays empty, which OpenTtf and CellHeight read as no font.
  if (p.file.path.empty()) return p;
  int height = desc.height;
  if (height == 0) height = DialogFont().height;
  p.cellPerEm = CellPerEm(p.file);
  // A negative height is the em size in pixels. A positive height is a cell height: 16 with a
  // ratio of 1.207 gives lround(13.26) = 13 pixels.
  if (height < 0) {
    p.pixelSize = -height;
  } else {
    p.pixelSize = static_cast<int>(std::lround(height / p.cellPerEm));
  }
  p.pixelSize = std::clamp(p.pixelSize, 1, kMaxPixelSize);
  // Bold that the file lacks is drawn by SDL_ttf from 10 pixels up; below that, no style bit is
  // set and the thicken flag is raised.
  if (bold && !p.file.bold) {
    if (p.pixelSize >= kMinEmboldenedPixels) {
      p.style |= TTF_STYLE_BOLD;
    } else {
      p.thicken = true;
    }
  }
  if (desc.italic && !p.file.italic) p.style |= TTF_STYLE_ITALIC;
  if (desc.underline) p.style |= TTF_STYLE_UNDERLINE;
  if (desc.strikeOut) p.style |= TTF_STYLE_STRIKETHROUGH;
  p.hinting = desc.quality == 5 ? TTF_HINTING_LIGHT : TTF_HINTING_NORMAL;
  // The key holds every value used to open and style the font, plus the thicken flag, so
  // descriptions that come to the same plan share one cache entry.
  p.key = p.file.path + "#" + std::to_string(p.file.index) + "@" + std::to_string(p.pixelSize) + "/" +
          std::to_string(p.style) + "/" + std::to_string(p.hinting) + (p.thicken ? "/thick" : "");
  return p;
}

}  // namespace

std::string TtfKey(const FontDesc& desc) {
  if (!EnsureTtf()) return {};
  return PlanFor(desc).key;
}

TTF_Font* OpenTtf(const FontDesc& desc) {
  if (!EnsureTtf()) return nullptr;
  const Plan p = PlanFor(desc);
  if (p.key.empty()) return nullptr;
  auto& fonts = C().fonts;
  for (auto it = fonts.begin(); it != fonts.end(); ++it) {
    if (it->key == p.key) {
      // On a hit, the entry moves to the front without being reopened, and its pointer stays the
      // same.
      fonts.splice(fonts.begin(), fonts, it);
      return fonts.front().font.get();
    }
  }
  TtfPtr font{TTF_OpenFontIndex(p.file.path.c_str(), p.pixelSize, p.file.index)};
  // A failed open caches nothing, so the next call tries again.
  if (!font) return nullptr;
  TTF_SetFontStyle(font.get(), p.style);
  TTF_SetFontHinting(font.get(), p.hinting);
  fonts.push_front({p.key, std::move(font)});
  while (fonts.size() > kMaxOpenFonts) fonts.pop_back();
  return fonts.front().font.get();
}

bool ThickenedBold(const FontDesc& desc) { return EnsureTtf() && PlanFor(desc).thicken; }

void ResetTtf() {
  // Fonts are closed before TTF_Quit, while SDL_ttf is still initialized.
  C().fonts.clear();
  C().cellPerEm.clear();
  if (TTF_WasInit()) TTF_Quit();
}

int CachedTtfCount() { return static_cast<int>(C().fonts.size()); }

int CellHeight(const FontDesc& desc) {
  if (!EnsureTtf()) return 0;
  const Plan p = PlanFor(desc);
  // Converts the pixel size back to a cell height: 13 * 1.207 = 15.7 rounds to 16.
  return p.key.empty() ? 0 : static_cast<int>(std::lround(p.pixelSize * p.cellPerEm));
}

bool DialogBaseUnits(int dpi, int* x, int* y) {
  FontDesc desc;
  desc.face = "Tahoma";
  // Eight points at dpi, in pixels rounded to nearest, as a negative (em) height: at 96 dpi, (768
  // + 36) / 72 = 11.
  desc.height = -((8 * dpi + 36) / 72);
  TTF_Font* font = OpenTtf(desc);
  int width = 0;
  // The average over the 52 letters is rounded to nearest: a width of 312 gives 338 / 52 = 6.
  if (!font || TTF_SizeUTF8(font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &width, nullptr) != 0) return false;
  *x = (width + 26) / 52;
  *y = CellHeight(desc);
  return *x > 0 && *y > 0;
}

}  // namespace wm::detail

namespace wm {

int FontCellHeight(const FontDesc& desc) { return detail::CellHeight(desc); }

}  // namespace wm
