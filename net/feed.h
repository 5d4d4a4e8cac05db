// Fetching the case feed: the local copy beside the executable when fresh enough, else a
// download; then the evaluation into the caller's case summary.
#pragma once

#include <cstddef>

#include "geo/cases.h"
#include "platform/dom.h"
#include "net/run_context.h"
#include "platform/wm.h"

// The local copy counts as fresh for one hour (an OLE date difference).
inline constexpr double kFreshnessLimit = 1.0 / 24.0;
// A copy dated at most five minutes ahead of now is fresh; one dated further ahead is stale.
inline constexpr double kFutureTolerance = 5.0 / 1440.0;
// The largest feed accepted, downloaded or read from the local copy.
inline constexpr std::size_t kFeedMaxBytes = dom::kMaxDocumentBytes;

// Which local copy of the feed a fetch takes: any there is, or only a fresh one.
enum class CopyAge { Any, FreshOnly };

// Clears the summary's counts, takes the feed from the local copy QIRNDATA.kml in the run's data
// folder (any there is, or with CopyAge::FreshOnly only when at most an hour old) or downloads it
// (sending the copy's validators; a 304 answer renews the copy), saves a download as the new
// local copy, and evaluates it from home with the alert radius into the summary. Only a document
// whose root is kml is a feed. Failures are shown in message boxes owned by owner, except in a
// scheduled run; a download that cannot be saved is evaluated first. A connection it makes
// records its access in the run.
void FetchCaseFeed(RunContext& run, wm::HWND owner, CopyAge age, Position home, double radius,
                   CaseSummary* summary);
// Removes the partly written copies and ETag files that an interrupted run left behind in the
// data folder of the program folder.
void RemoveFeedLeftovers(const std::string& programFolder);
