#pragma once
// The limited XML reader without <expected>, so that the fuzz target can
// build it with clang; the program calls it through limits.hpp.
//
// Before the document reaches expat, a pre-scan over the bytes refuses
// nesting deeper than 128 elements. Expat then reads the unchanged text as
// UTF-8 with namespaces, and the tree is built while it reads: every
// document type declaration is refused, no entity is ever resolved beyond the
// five predefined ones and character references, and the nodes created
// (elements, texts, comments, processing instructions) are counted against
// the node limit.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "xml/document.hpp"

namespace moraven::xml {

inline constexpr std::size_t kMaxXmlDepth = 128;

struct XmlReadOptions {
  std::uint32_t nodeLimit = std::numeric_limits<std::uint32_t>::max();
};

enum class XmlReadFailure {
  tooDeep,    // the pre-scan found more than 128 open elements
  doctype,    // a document type declaration
  nodeLimit,  // more nodes than the limit
  malformed,  // every other error of the reader
};

struct XmlReadError {
  XmlReadFailure kind = XmlReadFailure::malformed;
  std::string message;  // the reader's text, with line and column where it has them
};

// The pre-scan: whether no point of the text has more than 128 elements open.
// Comments, CDATA sections, processing instructions and declarations are
// skipped; a construct without its terminator ends the scan and leaves the
// verdict to the reader.
bool nesting_within_limit(std::string_view text);

// Reads `text` into `document`; false with `error` set when it does not read.
// `document` is left empty on failure.
[[nodiscard]] bool read_limited_xml(std::string_view text, const XmlReadOptions& options,
                                    XmlDocument& document, XmlReadError& error);

}  // namespace moraven::xml
