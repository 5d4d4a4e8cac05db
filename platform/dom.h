// An XML document object model over pugixml, shaped like the one the case feed is read with.
// Comments and non-blank text are nodes (as the original parser kept them); blank text between
// elements is not. Element names compare by their local name: a prefix such as "kml:" is ignored.
// Nothing outside the given bytes is ever read: no DTD, external entity or other document.
//
// A document is bounded: its text may hold at most maxBytes (64 MiB unless the document is made
// with another cap), and its tree may take at most four times that in memory. A text of 64 MiB
// of the smallest elements ("<a/>" sixteen million times) is refused once its tree reaches
// 256 MiB, where it would otherwise take more than a gigabyte; a case feed of the same size, even
// one of the shortest placemarks, stays within the bound.
#pragma once

#include <cstddef>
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
  ReadFailed,   // the source could not be read at all, or is not a regular file
  TooLarge,     // the text exceeds the cap, or its tree the memory it may take
  ParseFailed,  // the bytes are not a well-formed document
};

// The largest document text the program reads: a downloaded feed or the local copy.
inline constexpr std::size_t kMaxDocumentBytes = 64u * 1024u * 1024u;
// The memory a parsed tree may take, per byte of the cap.
inline constexpr std::size_t kTreeBytesPerCapByte = 4;

class Document {
 public:
  explicit Document(std::size_t maxBytes = kMaxDocumentBytes);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  LoadResult LoadBytes(std::string_view bytes);
  // Takes ownership of the buffer and parses it in place (no copy).
  LoadResult LoadBuffer(std::string&& bytes);
  // Reads a regular file in one step and parses it in place; a link, pipe or device is refused
  // without waiting on it.
  LoadResult LoadFile(const std::string& path);
  // The root element when its local name is rootName, else an empty node.
  Node SelectRoot(std::string_view rootName) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dom
