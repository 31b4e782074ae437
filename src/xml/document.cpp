#include "xml/document.hpp"

namespace moraven::xml {

namespace {

void collect(const XmlElement& element, std::vector<const XmlElement*>& out) {
  out.push_back(&element);
  for (const XmlNode& child : element.children)
    if (const XmlElement* inner = child.element()) collect(*inner, out);
}

}  // namespace

std::optional<std::string_view> XmlElement::attribute(std::string_view local_name) const {
  for (const XmlAttribute& attribute : attributes)
    if (attribute.namespaceUri.empty() && attribute.localName == local_name) return attribute.value;
  return std::nullopt;
}

const XmlElement* XmlElement::first_child(std::string_view local_name) const {
  for (const XmlNode& child : children)
    if (const XmlElement* element = child.element(); element != nullptr && element->localName == local_name)
      return element;
  return nullptr;
}

std::optional<std::string_view> XmlElement::text() const {
  if (children.empty() || children.front().text() == nullptr) return std::nullopt;
  return *children.front().text();
}

std::vector<const XmlElement*> XmlElement::child_elements() const {
  std::vector<const XmlElement*> out;
  for (const XmlNode& child : children)
    if (const XmlElement* element = child.element()) out.push_back(element);
  return out;
}

std::vector<const XmlElement*> elements_in_order(const XmlElement& root) {
  std::vector<const XmlElement*> out;
  collect(root, out);
  return out;
}

}  // namespace moraven::xml
