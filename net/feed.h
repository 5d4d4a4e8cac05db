// Fetching the case feed: the local copy beside the executable when fresh enough, else a
// download; then the evaluation into CaseSummary.
#pragma once

#include "platform/wm.h"

inline constexpr double kFreshnessLimit = 1.0 / 24.0;

void FetchCaseFeed(wm::HWND owner, int freshOnly);
