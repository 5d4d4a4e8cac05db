#include "platform/dom.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dom {

// Nodes are pugixml's node records. To keep the document small the parser stores the text that
// opens an element in the element itself (parse_embed_pcdata) instead of in a child node of its
// own; such a text is still shown to callers as the element's first child, a "#text" node. A Node
// names that text by the element's address with the lowest bit set (node records are aligned).
namespace {

constexpr std::uintptr_t kEmbeddedTextTag = 1;

// Comments are nodes; whitespace-only text is dropped; no DOCTYPE, declaration or processing
// instruction is kept, and nothing outside the given bytes is read.
constexpr unsigned int kParseOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_embed_pcdata;

pugi::xml_node_struct* Record(void* impl) {
  return reinterpret_cast<pugi::xml_node_struct*>(reinterpret_cast<std::uintptr_t>(impl) &
                                                  ~kEmbeddedTextTag);
}

bool IsEmbeddedText(void* impl) {
  return (reinterpret_cast<std::uintptr_t>(impl) & kEmbeddedTextTag) != 0;
}

void* TagEmbeddedText(pugi::xml_node_struct* element) {
  return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(element) | kEmbeddedTextTag);
}

bool HasEmbeddedText(pugi::xml_node node) {
  return node.type() == pugi::node_element && node.value()[0] != '\0';
}

bool IsText(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Appends the text of top and of every node below it, in document order. The walk keeps no stack
// of its own: a feed may nest elements as deeply as its size allows.
void AppendText(pugi::xml_node top, std::string* out) {
  pugi::xml_node node = top;
  for (;;) {
    if (IsText(node) || HasEmbeddedText(node)) out->append(node.value());
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != top && !node.next_sibling()) node = node.parent();
    if (node == top) return;
    node = node.next_sibling();
  }
}

std::string_view LocalName(const char* qualified) {
  std::string_view name(qualified);
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

LoadResult FromStatus(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_ok:
      return LoadResult::Ok;
    case pugi::status_file_not_found:
    case pugi::status_io_error:
    case pugi::status_out_of_memory:
      return LoadResult::ReadFailed;
    default:
      return LoadResult::ParseFailed;
  }
}

// An open file descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting whether the data reached the file.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The whole content of a regular file, in a buffer from pugixml's allocator; nullptr when the path
// names no readable regular file (a folder, a device or a pipe is refused before anything is
// allocated or waited for).
char* ReadRegularFile(const std::string& path, std::size_t* size) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return nullptr;
  }
  const std::size_t expected = static_cast<std::size_t>(status.st_size);
  char* bytes = static_cast<char*>(pugi::get_memory_allocation_function()(expected + 1));
  std::size_t done = 0;
  while (bytes != nullptr && done < expected) {
    const ssize_t n = ::read(file.get(), bytes + done, expected - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      pugi::get_memory_deallocation_function()(bytes);
      return nullptr;
    }
    if (n == 0) break;  // the file became shorter meanwhile
    done += static_cast<std::size_t>(n);
  }
  *size = done;
  return bytes;
}

// Writes the document into an open descriptor, reporting any short write.
class FdWriter final : public pugi::xml_writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void write(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (ok_ && size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        break;
      }
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = true;
};

}  // namespace

Node Node::FirstChild() const {
  if (impl_ == nullptr || IsEmbeddedText(impl_)) return Node();
  pugi::xml_node node(Record(impl_));
  if (HasEmbeddedText(node)) return Node(TagEmbeddedText(node.internal_object()));
  return Node(node.first_child().internal_object());
}

Node Node::NextSibling() const {
  if (impl_ == nullptr) return Node();
  pugi::xml_node node(Record(impl_));
  // The embedded text comes before every child node of its element.
  if (IsEmbeddedText(impl_)) return Node(node.first_child().internal_object());
  return Node(node.next_sibling().internal_object());
}

bool Node::IsElement(std::string_view localName) const {
  if (impl_ == nullptr || IsEmbeddedText(impl_)) return false;
  pugi::xml_node node(Record(impl_));
  if (node.type() != pugi::node_element) return false;
  const char* name = node.name();
  std::size_t i = 0;
  while (i < localName.size() && name[i] == localName[i]) ++i;
  if (i == localName.size() && name[i] == '\0') return true;
  // A local name holds no colon, so a prefix can only end after the characters that matched.
  const char* p = name + i;
  while (*p != '\0' && *p != ':') ++p;
  return *p == ':' && LocalName(name) == localName;
}

std::string_view Node::Name() const {
  if (impl_ == nullptr) return {};
  if (IsEmbeddedText(impl_)) return "#text";
  pugi::xml_node node(Record(impl_));
  switch (node.type()) {
    case pugi::node_element:
      return LocalName(node.name());
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    default:
      return {};
  }
}

std::string Node::Text() const {
  if (impl_ == nullptr) return {};
  pugi::xml_node node(Record(impl_));
  if (IsEmbeddedText(impl_) || node.type() == pugi::node_comment) return node.value();
  std::string text;
  AppendText(node, &text);
  return text;
}

std::string_view Node::DirectText() const {
  if (impl_ == nullptr) return {};
  pugi::xml_node node(Record(impl_));
  if (IsEmbeddedText(impl_) || IsText(node) || node.type() == pugi::node_comment) {
    return node.value();
  }
  if (node.type() != pugi::node_element) return {};
  pugi::xml_node child = node.first_child();
  if (HasEmbeddedText(node)) return child ? std::string_view() : std::string_view(node.value());
  if (child && IsText(child) && !child.next_sibling()) return child.value();
  return {};
}

struct Document::Impl {
  pugi::xml_document document;
  std::string buffer;  // the bytes parsed in place, owned while the document lives

  void Clear() {
    document.reset();
    buffer = std::string();
  }
  LoadResult Finish(pugi::xml_parse_result result) {
    const LoadResult outcome = FromStatus(result.status);
    // A failed parse leaves no partial tree behind.
    if (outcome != LoadResult::Ok) Clear();
    return outcome;
  }
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;

LoadResult Document::LoadBytes(std::string_view bytes) {
  impl_->Clear();
  return impl_->Finish(impl_->document.load_buffer(bytes.data(), bytes.size(), kParseOptions));
}

LoadResult Document::LoadBuffer(std::string&& bytes) {
  impl_->Clear();
  impl_->buffer = std::move(bytes);
  return impl_->Finish(impl_->document.load_buffer_inplace(impl_->buffer.data(), impl_->buffer.size(),
                                                    kParseOptions));
}

LoadResult Document::LoadFile(const std::string& path) {
  impl_->Clear();
  std::size_t size = 0;
  char* bytes = ReadRegularFile(path, &size);
  if (bytes == nullptr) return LoadResult::ReadFailed;
  // The parser takes the buffer over and frees it with the document.
  return impl_->Finish(impl_->document.load_buffer_inplace_own(bytes, size, kParseOptions));
}

bool Document::Save(const std::string& path) const {
  // Written beside the target and renamed over it, so that a failed save leaves either the old
  // file or the complete new one, never a part.
  std::string temporary = path + ".XXXXXX";
  Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return false;
  ::fchmod(file.get(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  FdWriter writer(file.get());
  impl_->document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  bool ok = writer.ok() && ::fsync(file.get()) == 0;
  ok = file.Close() && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

Node Document::SelectRoot(std::string_view rootName) const {
  pugi::xml_node root = impl_->document.document_element();
  if (!root || LocalName(root.name()) != rootName) return Node();
  return Node(root.internal_object());
}

}  // namespace dom
