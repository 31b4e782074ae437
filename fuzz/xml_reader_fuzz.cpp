// Feeds arbitrary bytes to the limited XML reader. Nothing may crash, what is
// too deep must be refused as such, and an accepted tree must keep within the
// nesting and node limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xml/reader.hpp"

namespace {

constexpr std::uint32_t kNodeLimit = 20000;

// The depth of the tree below `element` (1 for a leaf) and its node count.
std::size_t depth_of(const moraven::xml::XmlElement& element, std::uint64_t& nodes) {
  ++nodes;
  std::size_t deepest = 0;
  for (const moraven::xml::XmlNode& child : element.children) {
    if (const auto* inner = child.element()) {
      const std::size_t depth = depth_of(*inner, nodes);
      if (depth > deepest) deepest = depth;
    } else {
      ++nodes;
    }
  }
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven::xml;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  XmlDocument document;
  XmlReadError error;
  const bool read = read_limited_xml(text, XmlReadOptions{kNodeLimit}, document, error);
  if (!nesting_within_limit(text)) {
    if (read || error.kind != XmlReadFailure::tooDeep) std::abort();
    return 0;
  }
  if (!read) {
    if (error.kind == XmlReadFailure::tooDeep || error.message.empty()) std::abort();
    return 0;
  }
  std::uint64_t nodes = 0;
  if (depth_of(document.root, nodes) > kMaxXmlDepth || nodes > kNodeLimit) std::abort();
  return 0;
}
