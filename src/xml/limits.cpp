#include "xml/limits.hpp"

#include "database/sqlite.hpp"

namespace moraven::xml {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::size_t xmlns_occurrences(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("xmlns"); at != std::string_view::npos; at = text.find("xmlns", at + 5))
    ++count;
  return count;
}

XmlLimitError limit_error_of(XmlReadFailure failure) {
  switch (failure) {
    case XmlReadFailure::tooDeep:
    case XmlReadFailure::nodeLimit:
      return XmlLimitError::TooComplex;
    case XmlReadFailure::doctype:
      return XmlLimitError::DtdRefused;
    case XmlReadFailure::malformed:
      return XmlLimitError::Malformed;
  }
  return XmlLimitError::Malformed;
}

}  // namespace

std::expected<XmlDocument, XmlReadError> parse_limited_xml(std::string_view text,
                                                           const XmlReadOptions& options) {
  XmlDocument document;
  XmlReadError error;
  if (!read_limited_xml(text, options, document, error)) return std::unexpected(std::move(error));
  return document;
}

std::expected<XmlDocument, XmlLimitError> parse_xml_with_limits(std::string_view bytes,
                                                                std::uint64_t max_bytes,
                                                                std::uint32_t max_nodes) {
  if (bytes.size() > max_bytes) return std::unexpected(XmlLimitError::TooLarge);
  if (!database::is_valid_utf8(bytes)) return std::unexpected(XmlLimitError::NotUtf8);
  if (xmlns_occurrences(bytes) > kMaxXmlnsOccurrences) return std::unexpected(XmlLimitError::TooComplex);
  while (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  auto document = parse_limited_xml(bytes, XmlReadOptions{max_nodes});
  if (!document) return std::unexpected(limit_error_of(document.error().kind));
  return std::move(*document);
}

}  // namespace moraven::xml
