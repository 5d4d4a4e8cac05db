// Lengths given at 96 dpi scaled to a screen's dpi.
#pragma once

namespace wm {

// n units at 96 dpi in pixels at `dpi`, rounded to the nearest.
constexpr int ScaleToDpi(int n, int dpi) { return (n * dpi + 48) / 96; }

}  // namespace wm
