#pragma once
// The two ways into the XML reader. Every XML document the program reads goes
// through `parse_limited_xml`; e-invoices and camt statements go through
// `parse_xml_with_limits`, which bounds size, encoding and namespace
// declarations first.

#include <cstdint>
#include <expected>
#include <string_view>

#include "xml/document.hpp"
#include "xml/reader.hpp"

namespace moraven::xml {

// The document tree, or the nesting failure, or the reader's error. The text
// is expected to be UTF-8 already; document type declarations are refused.
[[nodiscard]] std::expected<XmlDocument, XmlReadError> parse_limited_xml(std::string_view text,
                                                                         const XmlReadOptions& options = {});

// Why `parse_xml_with_limits` refused a document, in the order it tests.
enum class XmlLimitError { TooLarge, NotUtf8, DtdRefused, TooComplex, Malformed };

inline constexpr std::size_t kMaxXmlnsOccurrences = 1024;

// Refuses more than `max_bytes` bytes, bytes that are not UTF-8, and more
// than 1,024 occurrences of "xmlns" anywhere; leading byte-order marks are
// dropped; then reads with `max_nodes` as the node limit.
[[nodiscard]] std::expected<XmlDocument, XmlLimitError> parse_xml_with_limits(std::string_view bytes,
                                                                              std::uint64_t max_bytes,
                                                                              std::uint32_t max_nodes);

}  // namespace moraven::xml
