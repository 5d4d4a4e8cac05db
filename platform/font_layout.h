// Static texts laid out whole in their rectangles: lines break at the text's own line breaks and
// at spaces, a number keeps the word after it on its line ("0.94 mil", "8:10 PM"), and a text that
// would not fit at its font's size is laid out at the largest smaller size that fits, one pixel
// at a time, instead of losing its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/wm.h"

namespace wm {

struct TextLayout {
  FontDesc font;                   // the font the lines are drawn in: the asked one, or smaller
  std::vector<std::string> lines;  // the lines as drawn, top to bottom
  int lineSkip = 0;                // pixels from one line's top to the next one's
  int height = 0;                  // of all lines together
  int width = 0;                   // of the widest line
  bool fits = false;               // every word whole and every line inside the rectangle
};

// Lays out text for a rectangle width x maxHeight pixels (maxHeight <= 0: as tall as the lines
// need). When even the smallest size does not fit, the layout at that size is returned with
// `fits` false. Needs no screen; empty when no font file opens.
TextLayout LayOutText(const FontDesc& font, std::string_view text, int width, int maxHeight);

// The font a one-line text (a list's row, a button's or a check box's caption) is drawn in: the
// asked one, or the largest smaller size, one pixel at a time, at which the line fits the width.
FontDesc FitLine(const FontDesc& font, std::string_view line, int width);

// A line as it is handed to the font: a zero-width non-joiner after every "f" that a letter
// follows. Wine's Tahoma has "fi" and "fl" ligatures whose 8-pixel bitmaps come out garbled
// ("flu" reads "tb"); the letters drawn one by one read the same at every size.
std::string WithoutLigatures(std::string_view line);

// A word that keeps the next word on its line: digits with the separators of numbers, times and
// dates ("12", "0.94", "1,500", "8:10", "01.03.2024", "12/31/2024").
bool IsNumberWord(std::string_view word);

}  // namespace wm
