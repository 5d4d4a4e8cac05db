// Opened TrueType fonts for the renderer: one per (file, pixel size, style), kept in a small
// bounded cache. A font's height is the cell height (positive), the em height (negative), or
// the dialog font's (zero).
#pragma once

#include <SDL2/SDL_ttf.h>

#include <string>

#include "platform/wm.h"

namespace wm::detail {

// The opened font for a description, owned by the cache (valid until the next OpenTtf or ResetTtf);
// null when no font file can be opened.
TTF_Font* OpenTtf(const FontDesc& desc);
// A key naming the opened font, for caches of what was drawn with it.
std::string TtfKey(const FontDesc& desc);
// Bold that the font file does not bring and that SDL_ttf does not draw at this size (its
// emboldening is a tenth of the pixel size, none below 10 pixels): the renderer thickens the
// regular strokes by one pixel itself, one pixel wider than the regular text.
bool ThickenedBold(const FontDesc& desc);
// Closes every cached font and ends SDL_ttf.
void ResetTtf();
int CachedTtfCount();
// The cell height in pixels of the font drawn for a description, as Windows counts it (0: no font).
int CellHeight(const FontDesc& desc);
// The dialog base units of the 8-point dialog font at `dpi`: the average width of the letters
// A-Z and a-z, and the font's cell height.
bool DialogBaseUnits(int dpi, int* x, int* y);

}  // namespace wm::detail
