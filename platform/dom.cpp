#include "platform/dom.h"

#include <pugixml.hpp>

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/files.h"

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

// The memory a parse may still take on this thread; none is counted outside a parse. pugixml
// asks its allocator for every page of the tree: the allocator it had is wrapped once, and the
// wrapper refuses what exceeds the budget, which ends the parse as out of memory.
struct ParseBudget {
  std::size_t left = 0;
  bool exceeded = false;
};
thread_local ParseBudget* parseBudget = nullptr;
pugi::allocation_function allocateBeforeBudget = nullptr;

void* AllocateWithinBudget(std::size_t size) {
  if (ParseBudget* budget = parseBudget) {
    if (size > budget->left) {
      budget->exceeded = true;
      return nullptr;
    }
    budget->left -= size;
  }
  return allocateBeforeBudget(size);
}

void InstallBudgetAllocator() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    allocateBeforeBudget = pugi::get_memory_allocation_function();
    pugi::set_memory_management_functions(AllocateWithinBudget, pugi::get_memory_deallocation_function());
  });
}

// Counts the allocations of one parse on this thread against the budget.
class BudgetedParse {
 public:
  explicit BudgetedParse(std::size_t bytes) : budget_{bytes, false} { parseBudget = &budget_; }
  ~BudgetedParse() { parseBudget = nullptr; }
  BudgetedParse(const BudgetedParse&) = delete;
  BudgetedParse& operator=(const BudgetedParse&) = delete;
  bool exceeded() const { return budget_.exceeded; }

 private:
  ParseBudget budget_;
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
  std::size_t maxBytes = kMaxDocumentBytes;
  pugi::xml_document document;
  std::string buffer;  // the bytes parsed in place, owned while the document lives

  void Clear() {
    document.reset();
    buffer = std::string();
  }
  // Parses within the tree's budget; a failed parse leaves no partial tree behind.
  template <typename Parse>
  LoadResult Load(std::size_t size, Parse parse) {
    LoadResult outcome = LoadResult::TooLarge;
    if (size <= maxBytes) {
      const BudgetedParse budget(maxBytes * kTreeBytesPerCapByte);
      outcome = FromStatus(parse().status);
      if (budget.exceeded()) outcome = LoadResult::TooLarge;
    }
    if (outcome != LoadResult::Ok) Clear();
    return outcome;
  }
};

Document::Document(std::size_t maxBytes) : impl_(std::make_unique<Impl>()) {
  InstallBudgetAllocator();
  impl_->maxBytes = maxBytes;
}
Document::~Document() = default;

LoadResult Document::LoadBytes(std::string_view bytes) {
  impl_->Clear();
  return impl_->Load(bytes.size(), [&] { return impl_->document.load_buffer(bytes.data(), bytes.size(), kParseOptions); });
}

LoadResult Document::LoadBuffer(std::string&& bytes) {
  impl_->Clear();
  impl_->buffer = std::move(bytes);
  return impl_->Load(impl_->buffer.size(), [&] {
    return impl_->document.load_buffer_inplace(impl_->buffer.data(), impl_->buffer.size(), kParseOptions);
  });
}

LoadResult Document::LoadFile(const std::string& path) {
  std::string bytes;
  switch (files::ReadRegularFile(path, impl_->maxBytes, &bytes)) {
    case files::ReadResult::Ok:
      return LoadBuffer(std::move(bytes));
    case files::ReadResult::TooLarge:
      impl_->Clear();
      return LoadResult::TooLarge;
    case files::ReadResult::Unreadable:
    case files::ReadResult::NotRegular:
      break;
  }
  impl_->Clear();
  return LoadResult::ReadFailed;
}

Node Document::SelectRoot(std::string_view rootName) const {
  pugi::xml_node root = impl_->document.document_element();
  if (!root || LocalName(root.name()) != rootName) return Node();
  return Node(root.internal_object());
}

}  // namespace dom
