/*
 * Fits text to a control by trying the font at each size from the one asked for downward.
 * LayOutText splits the text into paragraphs and breakable pieces, then for each size opens the
 * face and has Wrap fill lines greedily, and keeps the first size whose lines fit both the width
 * and maxHeight. FitLine does the same for one unwrapped line. All measuring goes through
 * WithoutLigatures, and a thickened bold face adds one pixel to each measured width. Texts are cut
 * at kMaxLaidOutChars characters before any of this.
 */
#include "platform/font_layout.h"

#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "platform/font_ttf.h"
#include "platform/wm_internal.h"
#include "platform/wm_text.h"

namespace wm {
namespace {

// A control shows a few hundred characters at most: longer texts are cut before they are laid out.
constexpr int kMaxLaidOutChars = 4096;
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kZeroWidthNonJoiner = "\xE2\x80\x8C";

// The text's own lines, each as the pieces a line may break between: words, with a number and
// the word after it joined by a no-break space.
using Paragraphs = std::vector<std::vector<std::string>>;

// "Open 24 hours now" gives the pieces "Open", then "24" joined to "hours" by a no-break space,
// then "now". Two spaces in a row leave an empty piece, which keeps the extra space in the wrapped
// line. '\r' is dropped, so CRLF line ends act like LF.
Paragraphs Pieces(std::string_view text) {
  Paragraphs paragraphs(1);
  std::string word;
  bool joinNext = false;
  auto endWord = [&] {
    auto& pieces = paragraphs.back();
    if (joinNext && !pieces.empty()) {
      pieces.back().append(kNoBreakSpace).append(word);
    } else {
      pieces.push_back(word);
    }
    joinNext = IsNumberWord(word);
    word.clear();
  };
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      endWord();
      paragraphs.emplace_back();
      joinNext = false;
    } else if (c == ' ') {
      endWord();
    } else {
      word += c;
    }
  }
  endWord();
  return paragraphs;
}

// A piece as drawn: its no-break spaces are spaces on the screen.
std::string Drawn(const std::string& piece) {
  std::string out;
  out.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    // Compares the two-byte sequence at i, and the step over i skips its second byte.
    if (piece.compare(i, kNoBreakSpace.size(), kNoBreakSpace) == 0) {
      out += ' ';
      i += kNoBreakSpace.size() - 1;
    } else {
      out += piece[i];
    }
  }
  return out;
}

struct Attempt {
  std::vector<std::string> lines;
  int width = 0;
  bool wordTooWide = false;
  bool tooManyLines = false;
};

// The lines at one size: as many pieces on a line as its width takes. Stops once there are more
// than maxLines lines.
Attempt Wrap(TTF_Font* font, int extraWidth, const Paragraphs& paragraphs, int width, std::size_t maxLines) {
  // An empty string, or one TTF_SizeUTF8 fails on, counts as 0 wide. Otherwise extraWidth is added
  // to the measured width.
  auto measure = [&](const std::string& s) {
    int w = 0;
    if (s.empty() || TTF_SizeUTF8(font, WithoutLigatures(s).c_str(), &w, nullptr) != 0) return 0;
    return w + extraWidth;
  };
  Attempt a;
  auto push = [&](std::string line) {
    a.width = std::max(a.width, measure(line));
    a.lines.push_back(std::move(line));
    // The flag is set as soon as the count passes maxLines. With maxLines 0, the first line pushed
    // already sets it.
    a.tooManyLines = a.lines.size() > maxLines;
  };
  for (const auto& pieces : paragraphs) {
    std::string line;
    for (std::size_t i = 0; i < pieces.size() && !a.tooManyLines; ++i) {
      const std::string piece = Drawn(pieces[i]);
      // A piece wider than the width still takes a line of its own, but the attempt is marked as
      // not fitting, so a smaller size is tried.
      if (measure(piece) > width) a.wordTooWide = true;
      if (i == 0) {
        line = piece;
        continue;
      }
      std::string longer = line + " " + piece;
      // The whole joined line is measured as one string rather than by summing the widths of its
      // pieces.
      if (measure(longer) <= width) {
        line = std::move(longer);
      } else {
        push(std::move(line));
        line = piece;
      }
    }
    if (a.tooManyLines) break;
    push(std::move(line));
    if (a.tooManyLines) break;
  }
  return a;
}

}  // namespace

std::string WithoutLigatures(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    out += line[i];
    // "off" becomes 'o', 'f', a non-joiner, then 'f'. An 'f' at the end or before a digit gets no
    // non-joiner.
    const bool letterNext = i + 1 < line.size() && std::isalpha(static_cast<unsigned char>(line[i + 1]));
    if (line[i] == 'f' && letterNext) out.append(kZeroWidthNonJoiner);
  }
  return out;
}

FontDesc FitLine(const FontDesc& asked, std::string_view line, int width) {
  FontDesc font = asked;
  // A height of 0 takes the dialog font's height. Only the magnitude shrinks; the sign of the
  // height is kept at each size.
  if (font.height == 0) font.height = detail::DialogFont().height;
  const std::string drawn = WithoutLigatures(line.substr(0, text::ByteOffset(line, kMaxLaidOutChars)));
  const int sign = font.height < 0 ? -1 : 1;
  // Tries sizes down to 2. When none fits, size 1 is returned without being measured. A face that
  // fails to open, an empty line or a failed measure returns the current size at once.
  for (int size = std::abs(font.height); size > 1; --size) {
    font.height = sign * size;
    TTF_Font* ttf = detail::OpenTtf(font);
    int w = 0;
    if (!ttf || drawn.empty() || TTF_SizeUTF8(ttf, drawn.c_str(), &w, nullptr) != 0) return font;
    if (w + (detail::ThickenedBold(font) ? 1 : 0) <= width) return font;
  }
  font.height = sign;
  return font;
}

bool IsNumberWord(std::string_view word) {
  // "12:30", "1,5" and "3/4" qualify; "12a" and "-5" do not, since the word must start and end
  // with a digit.
  if (word.empty() || word.front() < '0' || word.front() > '9' || word.back() < '0' || word.back() > '9') return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == ':' || c == '/' || c == '-';
  });
}

TextLayout LayOutText(const FontDesc& asked, std::string_view text, int width, int maxHeight) {
  const Paragraphs paragraphs = Pieces(text.substr(0, text::ByteOffset(text, kMaxLaidOutChars)));
  FontDesc font = asked;
  if (font.height == 0) font.height = detail::DialogFont().height;
  const int sign = font.height < 0 ? -1 : 1;
  TextLayout out;
  // Unlike FitLine, this loop lays out size 1 too. If a face cannot be opened, an empty layout is
  // returned at once.
  for (int size = std::abs(font.height); size >= 1; --size) {
    font.height = sign * size;
    TTF_Font* ttf = detail::OpenTtf(font);
    if (!ttf) return {};
    const int skip = std::max(1, TTF_FontLineSkip(ttf));
    const int lineHeight = TTF_FontHeight(ttf);
    // Sizes that cannot fit stop laying out at the first line too many; the last size is laid out whole.
    std::size_t maxLines = std::numeric_limits<std::size_t>::max();
    // With maxHeight 40, a line height of 16 and a skip of 18: (40 - 16) / 18 + 1 = 2 lines, which
    // take 18 + 16 = 34. At size 1 there is no limit, so that last attempt holds every line.
    if (maxHeight > 0 && size > 1) maxLines = maxHeight < lineHeight ? 0 : static_cast<std::size_t>((maxHeight - lineHeight) / skip + 1);
    const Attempt a = Wrap(ttf, detail::ThickenedBold(font) ? 1 : 0, paragraphs, width, maxLines);
    out.font = font;
    out.lines = a.lines;
    out.lineSkip = skip;
    out.width = a.width;
    // For three lines with a skip of 18 and a line height of 16: 2 * 18 + 16 = 52.
    out.height = a.lines.empty() ? 0 : static_cast<int>(a.lines.size() - 1) * skip + lineHeight;
    // When no size fits, out keeps the size-1 layout with fits false, for the caller to draw or
    // clip.
    out.fits = !a.wordTooWide && !a.tooManyLines && (maxHeight <= 0 || out.height <= maxHeight);
    if (out.fits) break;
  }
  return out;
}

}  // namespace wm
