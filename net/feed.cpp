#include "net/feed.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "app/globals.h"
#include "geo/cases.h"
#include "net/connection.h"
#include "net/failure.h"
#include "net/file_replacement.h"
#include "net/file_stream.h"
#include "platform/clock.h"
#include "platform/dom.h"
#include "platform/http.h"

namespace {

constexpr const char* kUnknownErrorText = "Unknown error.";
constexpr const char* kFindFailedText = "Finding document in Internet failed.";
constexpr const char* kFormatFailedText = "Document data or format failed.";
constexpr const char* kSaveFailedText = "Saving document locally failed.";

constexpr const char* kFeedUserAgent = "QIRNALERT";
constexpr std::uint32_t kReadChunkBytes = 64 * 1024;

// Reads the whole file through a FileStream into *bytes; false when it cannot be read or holds
// more than maxBytes.
bool ReadThroughStream(const std::string& path, std::size_t maxBytes, std::string* bytes) {
  StreamRef stream(new (std::nothrow) FileStream);
  if (!stream) return false;
  // A file that does not open fails at the first Read.
  stream->Open(path, true);
  bytes->clear();
  for (;;) {
    const std::size_t have = bytes->size();
    bytes->resize(have + kReadChunkBytes);
    std::uint32_t got = 0;
    const HRESULT result = stream->Read(bytes->data() + have, kReadChunkBytes, &got);
    bytes->resize(have + got);
    if (result == S_FALSE) return true;
    if (result != S_OK || bytes->size() > maxBytes) return false;
  }
}

// Writes the bytes as the whole new contents of the file; false when that fails.
bool WriteThroughStream(const std::string& path, const std::string& bytes) {
  StreamRef stream(new (std::nothrow) FileStream);
  if (!stream || !stream->Open(path, false)) return false;
  std::uint32_t written = 0;
  return stream->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written) == S_OK;
}

// The ETag of the answer the local copy came from, kept beside the copy.
std::string EtagPath(const std::string& copyPath) { return copyPath + ".etag"; }

std::string ReadEtag(const std::string& copyPath) {
  std::string etag;
  if (!ReadThroughStream(EtagPath(copyPath), http::kMaxEtagLength, &etag)) etag.clear();
  return etag;
}

// Keeps the answer's ETag beside the copy, or none when the answer had none: a kept ETag always
// belongs to the copy beside it.
void StoreEtag(const std::string& copyPath, const std::string& etag) {
  const std::string path = EtagPath(copyPath);
  if (etag.empty()) {
    std::remove(path.c_str());
    return;
  }
  FileReplacement replacement(path);
  if (!WriteThroughStream(replacement.PartPath(), etag) || !replacement.Commit()) std::remove(path.c_str());
}

// Parses the bytes; the failure text, or null when the document loaded.
const char* Parse(std::string&& bytes, dom::Document* document) {
  switch (document->LoadBuffer(std::move(bytes))) {
    case dom::LoadResult::Ok:
      return nullptr;
    case dom::LoadResult::ParseFailed:
      return kFormatFailedText;
    case dom::LoadResult::ReadFailed:
      break;
  }
  return kFindFailedText;
}

const char* LoadLocalCopy(const std::string& copyPath, dom::Document* document) {
  std::string bytes;
  if (!ReadThroughStream(copyPath, kFeedMaxBytes, &bytes)) return kFindFailedText;
  return Parse(std::move(bytes), document);
}

void Evaluate(const dom::Document& document, bool downloaded) {
  WalkCaseDocument(document);
  if (downloaded) CaseSummary.receivedTime = clk::RefreshCurrentTime().date;
  FindClosestCase();
}

// The case feed from the local copy; the failure text, or null.
const char* EvaluateLocalCopy(const std::string& copyPath) {
  wm::WaitCursor wait;
  dom::Document document;
  if (const char* failure = LoadLocalCopy(copyPath, &document)) return failure;
  Evaluate(document, false);
  return nullptr;
}

// The case feed from the service, sent the validators of the local copy (copy is null when
// there is none); the failure text, or null.
const char* DownloadAndEvaluate(const std::string& copyPath, const struct stat* copy) {
  wm::WaitCursor wait;
  http::Request request;
  request.url = FeedUrl();
  request.userAgent = kFeedUserAgent;
  request.maxBytes = kFeedMaxBytes;
  if (copy) {
    request.ifModifiedSince = copy->st_mtime;
    request.ifNoneMatch = ReadEtag(copyPath);
  }
  std::string body;
  const http::Response response = http::GetToMemory(request, &body);
  if (response.outcome == http::Outcome::SessionFailed) return kUnknownErrorText;

  dom::Document document;
  if (response.NotModified() && copy) {
    // The feed is unchanged: the local copy counts as just downloaded.
    if (const char* failure = LoadLocalCopy(copyPath, &document)) return failure;
    if (::utimensat(AT_FDCWD, copyPath.c_str(), nullptr, 0) != 0) return kSaveFailedText;
    if (!response.etag.empty()) StoreEtag(copyPath, response.etag);
  } else {
    if (!response.Succeeded()) return kFindFailedText;
    if (const char* failure = Parse(std::move(body), &document)) return failure;
    FileReplacement replacement(copyPath);
    if (!document.Save(replacement.PartPath()) || !replacement.Commit()) return kSaveFailedText;
    StoreEtag(copyPath, response.etag);
  }
  Evaluate(document, true);
  return nullptr;
}

}  // namespace

void FetchCaseFeed(wm::HWND owner, int freshOnly) {
  ResetCaseSummary();
  const std::string copyPath = DataFile("%sQIRNDATA.kml");
  struct stat copy {};
  const bool haveCopy = ::stat(copyPath.c_str(), &copy) == 0 && !S_ISDIR(copy.st_mode);
  bool useCopy = false;
  if (haveCopy) {
    const double lastWrite = clk::FileTimeToLocalOleDate(copy.st_mtime);
    CaseSummary.receivedTime = lastWrite;
    const double now = clk::RefreshCurrentTime().date;
    // A last-write time in the future counts as fresh.
    useCopy = freshOnly == 0 || now - lastWrite <= kFreshnessLimit;
  }
  if (!useCopy && !ConnectInternet()) {
    ShowNetworkFailure(owner, kNoConnectionText);
    return;
  }
  const char* failure = useCopy ? EvaluateLocalCopy(copyPath) : DownloadAndEvaluate(copyPath, haveCopy ? &copy : nullptr);
  if (failure) ShowNetworkFailure(owner, failure);
}
