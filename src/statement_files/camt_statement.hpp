#pragma once
// Statements from ISO 20022 cash-management documents: camt.053 statements,
// camt.052 account reports and camt.054 notifications, as files, as the XML
// files of an archive, or as the camt answers of the online fetch. Elements
// are matched by local name in any namespace.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "statement_files/statement.hpp"
#include "xml/document.hpp"

namespace moraven::statement_files {

inline constexpr std::uint64_t kMaxCamtBytes = 10485760;
inline constexpr std::uint32_t kMaxCamtNodes = 1500000;

// Reads one document into `statement`, after what it holds already. On
// failure the statement holds part of the document and is to be discarded.
[[nodiscard]] Status parse_camt(std::string_view xml, ParsedStatement& statement);

// The camt documents of one online answer as one sorted statement; an
// answer without lines is no failure.
[[nodiscard]] Result<ParsedStatement> parse_fints_camt(const std::vector<std::string>& documents);

// The first child element of this local name; the element reached by such
// steps; all text inside an element, trimmed.
[[nodiscard]] const xml::XmlElement* xml_child(const xml::XmlElement& element, std::string_view name);
[[nodiscard]] const xml::XmlElement* xml_path(const xml::XmlElement& element,
                                              std::initializer_list<std::string_view> names);
[[nodiscard]] std::string xml_text(const xml::XmlElement& element);

struct CamtAmount {
  std::uint64_t cents = 0;
  std::string currency;  // "EUR" when the element names none
};
// An `Amt` element: digits with an optional "." and its fraction.
[[nodiscard]] Result<CamtAmount> camt_amount(const xml::XmlElement& amount);
// +1 for CRDT, -1 for DBIT in the element's `CdtDbtInd` child.
[[nodiscard]] std::optional<int> camt_sign(const xml::XmlElement& element);

}  // namespace moraven::statement_files
