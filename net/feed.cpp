#include "net/feed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "geo/cases.h"
#include "net/connection.h"
#include "net/failure.h"
#include "net/file_stream.h"
#include "platform/clock.h"
#include "platform/dom.h"
#include "platform/files.h"
#include "platform/http.h"
#include "settings/folders.h"

namespace {

constexpr const char* kUnknownErrorText = "Unknown error.";
constexpr const char* kFindFailedText = "Finding document in Internet failed.";
constexpr const char* kFormatFailedText = "Document data or format failed.";
constexpr const char* kSaveFailedText = "Saving document locally failed.";

constexpr const char* kFeedUserAgent = "QIRNALERT";

std::string CopyPath(const std::string& programFolder) { return DataFile(programFolder, "%sQIRNDATA.kml"); }

// The ETag of the answer the local copy came from, kept beside the copy.
std::string EtagPath(const std::string& copyPath) { return copyPath + ".etag"; }

std::string ReadEtag(const std::string& copyPath) {
  std::string etag;
  if (files::ReadRegularFile(EtagPath(copyPath), http::kMaxEtagLength, &etag) != files::ReadResult::Ok) etag.clear();
  return etag;
}

// Keeps the answer's ETag beside the copy, or none when the answer had none: a kept ETag always
// belongs to the copy beside it.
void StoreEtag(const std::string& copyPath, const std::string& etag) {
  const std::string path = EtagPath(copyPath);
  if (!etag.empty()) {
    files::Replacement replacement(path);
    if (replacement.Write(etag.data(), etag.size()) && replacement.Commit()) return;
  }
  ::unlink(path.c_str());
}

// The failure text of a load, or null when the document loaded and is a case feed.
const char* LoadFailure(dom::LoadResult result, const dom::Document& document) {
  switch (result) {
    case dom::LoadResult::Ok:
      // A well-formed document of another kind (a sign-in page of a hotspot) is no feed.
      return document.SelectRoot("kml") ? nullptr : kFormatFailedText;
    case dom::LoadResult::ParseFailed:
    case dom::LoadResult::TooLarge:
      return kFormatFailedText;
    case dom::LoadResult::ReadFailed:
      break;
  }
  return kFindFailedText;
}

// Reads the local copy through a FileStream, in one Read of the size it had when it was opened,
// and parses it in place. A copy that does not open fails at that Read; one that changes while it
// is read (longer than it was) is not taken this time.
dom::LoadResult ReadLocalCopy(const std::string& copyPath, dom::Document* document) {
  StreamRef stream(new (std::nothrow) FileStream);
  if (!stream) return dom::LoadResult::ReadFailed;
  stream->Open(copyPath, true);
  const std::size_t size = stream->OpenedSize();
  if (size > kFeedMaxBytes) return dom::LoadResult::TooLarge;
  std::string bytes(size + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    std::uint32_t got = 0;
    const HRESULT result =
        stream->Read(bytes.data() + have, static_cast<std::uint32_t>(bytes.size() - have), &got);
    have += got;
    if (result == S_FALSE) break;
    if (result != S_OK || have == bytes.size()) return dom::LoadResult::ReadFailed;
  }
  bytes.resize(have);
  return document->LoadBuffer(std::move(bytes));
}

// Loads the local copy; the failure text, or null. A copy that cannot be read loses its ETag, so
// that no validator stands for it any more.
const char* LoadLocalCopy(const std::string& copyPath, dom::Document* document) {
  const char* failure = LoadFailure(ReadLocalCopy(copyPath, document), *document);
  if (failure) ::unlink(EtagPath(copyPath).c_str());
  return failure;
}

// Where the fetched feed is measured from, and the summary that takes the result.
struct Evaluation {
  Position home;
  double radius;
  CaseSummary* summary;
};

void Evaluate(const dom::Document& document, bool downloaded, const Evaluation& into) {
  into.summary->Take(EvaluateCases(document, into.home, into.radius));
  if (downloaded) into.summary->receivedTime = clk::RefreshCurrentTime().date;
}

// The case feed from the local copy; the failure text, or null.
const char* EvaluateLocalCopy(const std::string& copyPath, const Evaluation& into) {
  wm::WaitCursor wait;
  dom::Document document;
  if (const char* failure = LoadLocalCopy(copyPath, &document)) return failure;
  Evaluate(document, false, into);
  return nullptr;
}

// Asks the service for the feed, sending the validators of the local copy when copy is not null.
http::Response Download(const std::string& copyPath, const struct stat* copy, std::string* body) {
  http::Request request;
  request.url = FeedUrl();
  request.userAgent = kFeedUserAgent;
  request.maxBytes = kFeedMaxBytes;
  if (copy) {
    request.ifModifiedSince = copy->st_mtime;
    request.ifNoneMatch = ReadEtag(copyPath);
  }
  return http::GetToMemory(request, body);
}

// The case feed from the service, sent the validators of the local copy (copy is null when
// there is none); the failure text, or null. A downloaded feed is evaluated even when it cannot
// be kept as the local copy; that failure is told afterwards.
const char* DownloadAndEvaluate(const std::string& copyPath, const struct stat* copy, const Evaluation& into) {
  wm::WaitCursor wait;
  std::string body;
  http::Response response = Download(copyPath, copy, &body);
  if (response.outcome == http::Outcome::SessionFailed) return kUnknownErrorText;

  dom::Document document;
  if (response.NotModified() && copy) {
    // The feed is unchanged: the local copy counts as just downloaded.
    if (LoadLocalCopy(copyPath, &document) == nullptr) {
      const bool renewed = ::utimensat(AT_FDCWD, copyPath.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
      if (renewed && !response.etag.empty()) StoreEtag(copyPath, response.etag);
      Evaluate(document, true, into);
      return renewed ? nullptr : kSaveFailedText;
    }
    // The copy that was asked about cannot be read: the whole feed, asked without validators.
    response = Download(copyPath, nullptr, &body);
    if (response.outcome == http::Outcome::SessionFailed) return kUnknownErrorText;
  }
  if (!response.Succeeded()) return kFindFailedText;
  // The copy keeps the bytes as received: whatever the program accepts, it can read back. They
  // are written before the parse, which works in place.
  files::Replacement replacement(copyPath);
  bool saved = replacement.Write(body.data(), body.size());
  if (const char* failure = LoadFailure(document.LoadBuffer(std::move(body)), document)) return failure;
  saved = saved && replacement.Commit();
  if (saved) StoreEtag(copyPath, response.etag);
  Evaluate(document, true, into);
  return saved ? nullptr : kSaveFailedText;
}

}  // namespace

void RemoveFeedLeftovers(const std::string& programFolder) {
  const std::string copyPath = CopyPath(programFolder);
  files::RemoveReplacementLeftovers(copyPath);
  files::RemoveReplacementLeftovers(EtagPath(copyPath));
}

void FetchCaseFeed(RunContext& run, wm::HWND owner, CopyAge age, Position home, double radius,
                   CaseSummary* summary) {
  summary->ClearCounts();
  const std::string copyPath = CopyPath(run.programFolder);
  struct stat copy {};
  const bool haveCopy = ::lstat(copyPath.c_str(), &copy) == 0 && !S_ISDIR(copy.st_mode);
  bool useCopy = false;
  if (haveCopy) {
    const double lastWrite = clk::FileTimeToLocalOleDate(copy.st_mtime);
    summary->receivedTime = lastWrite;
    const double now = clk::RefreshCurrentTime().date;
    // A copy dated ahead of now by more than a clock's drift was written while the clock was
    // wrong: it is as old as anyone can tell, so stale.
    useCopy = age == CopyAge::Any || (now - lastWrite <= kFreshnessLimit && lastWrite - now <= kFutureTolerance);
  }
  if (!useCopy && !ConnectInternet(&run.access)) {
    ShowNetworkFailure(run, owner, kNoConnectionText);
    return;
  }
  const Evaluation into{home, radius, summary};
  const char* failure =
      useCopy ? EvaluateLocalCopy(copyPath, into) : DownloadAndEvaluate(copyPath, haveCopy ? &copy : nullptr, into);
  if (failure) ShowNetworkFailure(run, owner, failure);
}
