#pragma once
// The small tree every XML reader of the program walks: elements with their
// namespace and local name, their attributes, and their children (elements
// and texts) in document order. Comments and processing instructions are
// counted while reading but not kept. The nesting limit of the reader keeps
// the tree at most 128 elements deep.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace moraven::xml {

struct XmlAttribute {
  std::string namespaceUri;  // empty for an attribute without a prefix
  std::string localName;
  std::string value;  // entities and character references resolved
};

struct XmlNode;

struct XmlElement {
  std::string namespaceUri;  // empty when the element has no namespace
  std::string localName;
  std::vector<XmlAttribute> attributes;
  std::vector<XmlNode> children;

  // The value of the attribute without namespace of this local name.
  std::optional<std::string_view> attribute(std::string_view local_name) const;
  // The first child element of this local name, in any namespace.
  const XmlElement* first_child(std::string_view local_name) const;
  // The text of the first child when that child is a text.
  std::optional<std::string_view> text() const;
  // The child elements, in order.
  std::vector<const XmlElement*> child_elements() const;
};

// One child: an element, or a text (adjacent character data and CDATA
// sections make one text).
struct XmlNode {
  std::variant<XmlElement, std::string> content;

  const XmlElement* element() const { return std::get_if<XmlElement>(&content); }
  const std::string* text() const { return std::get_if<std::string>(&content); }
};

struct XmlDocument {
  XmlElement root;
};

// The element and all elements below it, in document order, `root` first.
std::vector<const XmlElement*> elements_in_order(const XmlElement& root);

}  // namespace moraven::xml
