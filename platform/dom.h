// An XML document object model over pugixml, shaped like the one the case feed is read with.
// Comments and non-blank text are nodes (as the original parser kept them); blank text between
// elements is not. Element names compare by their local name: a prefix such as "kml:" is ignored.
// Nothing outside the given bytes is ever read: no DTD, external entity or other document.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dom {

class Node {
 public:
  Node() = default;
  explicit operator bool() const { return impl_ != nullptr; }
  Node FirstChild() const;
  Node NextSibling() const;
  // Local name of an element ("kml" for "kml:kml"); "#text" and "#comment" for those nodes.
  std::string_view Name() const;
  // True for an element whose local name is localName: Name() == localName without measuring
  // the name first.
  bool IsElement(std::string_view localName) const;
  // Text content: the node's own value for text and comments, the concatenated text of all
  // descendant text nodes for an element.
  std::string Text() const;
  // For the common case of an element holding one text node: that text, without copying.
  std::string_view DirectText() const;

 private:
  friend class Document;
  explicit Node(void* impl) : impl_(impl) {}
  void* impl_ = nullptr;
};

enum class LoadResult {
  Ok,
  ReadFailed,   // the source could not be read at all
  ParseFailed,  // the bytes are not a well-formed document
};

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  LoadResult LoadBytes(std::string_view bytes);
  // Takes ownership of the buffer and parses it in place (no copy).
  LoadResult LoadBuffer(std::string&& bytes);
  LoadResult LoadFile(const std::string& path);
  // Writes the document to the file; false when it cannot be written.
  bool Save(const std::string& path) const;
  // The root element when its local name is rootName, else an empty node.
  Node SelectRoot(std::string_view rootName) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dom
