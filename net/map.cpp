#include "net/map.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "net/connection.h"
#include "net/failure.h"
#include "platform/dpi.h"
#include "platform/files.h"
#include "platform/http.h"
#include "settings/folders.h"

namespace {

constexpr const char* kSessionFailedText = "Internet opened failed.";
constexpr const char* kLocationUnknownText = "Internet map location unknown.";
constexpr const char* kDownloadFailedText = "Map downloading failed.";

constexpr const char* kMapUserAgent = "KESTOVAGPRS";
constexpr const char* kMapKey =
    "QICRRSDGP7rSsM8lOF67ncZdwJV9koAMOh1GFsFb31_6JME4SCfsje_7bkIjhoPEjTwLxDGn_d_Rq4KE9JDDh5";
constexpr const char* kMapPathFormat =
    "/staticmap?markers=%.6f,%.6f,%s|%.6f,%.6f,%s&size=%dx%d&format=png8&maptype=roadmap&key=";
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Writes the map beside its final name as it arrives, creating the file at the first bytes, and
// remembers whether they begin as a PNG image does.
class MapWriter {
 public:
  explicit MapWriter(std::string path) : path_(std::move(path)) {}
  MapWriter(const MapWriter&) = delete;
  MapWriter& operator=(const MapWriter&) = delete;

  bool Write(const char* data, std::size_t size) {
    if (!file_) {
      wm::ResetIdleTimer();
      file_ = std::make_unique<files::Replacement>(path_);
    }
    for (std::size_t i = 0; i < size && total_ + i < sizeof signature_; ++i) {
      signature_[total_ + i] = static_cast<unsigned char>(data[i]);
    }
    total_ += size;
    if (file_->Write(data, size)) return true;
    fileFailed_ = true;
    return false;
  }
  bool FileFailed() const { return fileFailed_; }
  bool HoldsPng() const {
    return total_ >= sizeof signature_ && std::memcmp(signature_, kPngSignature, sizeof signature_) == 0;
  }
  // Puts the written map in place of the previous one.
  void Commit() {
    if (file_) static_cast<void>(file_->Commit());
  }

 private:
  std::string path_;
  std::unique_ptr<files::Replacement> file_;
  std::size_t total_ = 0;
  unsigned char signature_[sizeof kPngSignature] = {};
  bool fileFailed_ = false;
};

// Downloads the map; the failure text, or null (also when the map file cannot be written, which
// is not reported).
const char* FetchMap(const RunContext& run, Position closest, Position home) {
  http::Request request;
  request.url = MapServiceUrl() + MapRequestPath(closest, home);
  request.userAgent = kMapUserAgent;
  request.noCache = true;
  request.proxy = run.access.accessType == INTERNET_OPEN_TYPE_PROXY ? run.access.proxyName : std::string();

  MapWriter writer(MapFilePath(run.programFolder));
  const http::Response response =
      http::Get(request, [&writer](const char* data, std::size_t size) { return writer.Write(data, size); });
  if (response.outcome == http::Outcome::SessionFailed) return kSessionFailedText;
  if (!response.Answered()) return kLocationUnknownText;
  // A map file that cannot be written or put in place fails silently.
  if (writer.FileFailed()) return nullptr;
  // Only a complete PNG image from a successful answer replaces the previous map.
  if (!response.Succeeded() || !writer.HoldsPng()) return kDownloadFailedText;
  writer.Commit();
  return nullptr;
}

}  // namespace

std::string MapFilePath(const std::string& programFolder) { return DataFile(programFolder, "%sQIRNMAP.PNG"); }

void RemoveMapLeftovers(const std::string& programFolder) {
  files::RemoveReplacementLeftovers(MapFilePath(programFolder));
}

int MapImageHeight(int screenHeight, int dpi) { return screenHeight - wm::ScaleToDpi(77, dpi); }

std::string MapRequestPath(Position closest, Position home) {
  const int scale = wm::ScaleToDpi(2, wm::ScreenDpi());
  const bool smallMarkers = scale <= 2;
  const int width = wm::ScreenWidth();
  const int height = MapImageHeight(wm::ScreenHeight(), wm::ScreenDpi());
  const auto format = [&](char* out, std::size_t size) {
    return std::snprintf(out, size, kMapPathFormat, closest.latitude, closest.longitude,
                         smallMarkers ? "smallred" : "red", home.latitude, home.longitude,
                         smallMarkers ? "smallyellow" : "yellow", width, height);
  };
  const int length = format(nullptr, 0);
  if (length <= 0) return {};
  std::string path(static_cast<std::size_t>(length), '\0');
  format(path.data(), path.size() + 1);
  return path + kMapKey;
}

void DownloadMap(RunContext& run, wm::HWND owner, Position closest, Position home) {
  if (!ConnectInternet(&run.access)) {
    ShowNetworkFailure(run, owner, kNoConnectionText);
    return;
  }
  const char* failure = nullptr;
  {
    wm::WaitCursor wait;
    failure = FetchMap(run, closest, home);
  }
  if (failure) ShowNetworkFailure(run, owner, failure);
}
