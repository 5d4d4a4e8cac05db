// The optional trace ($QIRN_TRACE): one JSON object per line for windows, texts and message boxes.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/wm_internal.h"

namespace wm {
namespace {

// traceMu guards traceFile in OpenTrace, CloseTrace and Trace, so lines written from several
// threads never interleave and a line is never written to a file being closed.
std::mutex traceMu;
std::FILE* traceFile = nullptr;

std::string KindName(const Window* w) {
  switch (w->kind) {
    case WindowKind::Hidden: return "window";
    case WindowKind::Dialog: return "dialog";
    case WindowKind::MessageBox: return "messagebox";
    case WindowKind::Control: return "control";
  }
  // Reached only when kind holds a value outside the four enumerators.
  return "window";
}

}  // namespace

// The template id goes in as a bare JSON number; the text goes through JsonString.
void TraceWindow(const char* event, const Window* w) {
  detail::Trace(std::string("{\"event\":\"") + event + "\",\"kind\":\"" + KindName(w) +
                "\",\"template\":" + std::to_string(w->templateId) + ",\"text\":" + detail::JsonString(w->text) +
                "}");
}

namespace detail {

void OpenTrace() {
  std::lock_guard lk(traceMu);
  if (traceFile) std::fclose(traceFile);
  traceFile = nullptr;
  // Reopening closes any earlier file first. Mode "a" appends to an existing trace and the glibc
  // "e" flag sets close-on-exec. An unset or empty variable leaves tracing off.
  if (const char* path = std::getenv("QIRN_TRACE"); path && *path) traceFile = std::fopen(path, "ae");
}

void CloseTrace() {
  std::lock_guard lk(traceMu);
  if (traceFile) std::fclose(traceFile);
  traceFile = nullptr;
}

void Trace(const std::string& jsonObject) {
  std::lock_guard lk(traceMu);
  if (!traceFile) return;
  std::fputs(jsonObject.c_str(), traceFile);
  std::fputc('\n', traceFile);
  // Flushing each line keeps the file complete even when the process ends without CloseTrace.
  std::fflush(traceFile);
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

}  // namespace detail

}  // namespace wm
