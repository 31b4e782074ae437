#pragma once
// The common reading of pre-filled tax data documents: parsing them, the
// text of an element, amounts, dates and names as the documents write them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/document.hpp"

namespace moraven::elster_filing {

// The documents that read as XML, in their order.
std::vector<xml::XmlDocument> parse_documents(const std::vector<std::string>& texts);
// The text of the first element of that name in the subtree, the node
// included; none when that first element has no text.
std::optional<std::string> element_text(const xml::XmlElement& node, std::string_view name);
// Cents of an amount ("1234.5", "-7.05"); none for any other text ("1,50", ".5").
std::optional<std::int64_t> parse_vast_amount(std::string_view text);
// The sum over every element of that name in the subtree; unreadable texts count 0.
std::int64_t node_amount_cents(const xml::XmlElement& node, std::string_view name);
// The first "NatPers" of the personal-data documents.
const xml::XmlElement* find_natural_person(const std::vector<xml::XmlDocument>& documents);
// "24.12.1980" or the eight digits in year, month, day order as YYYY-MM-DD.
std::optional<std::string> parse_vast_date(std::string_view text);
// A name written in capitals only becomes title case; any other is kept.
std::string normalize_name_case(std::string_view text);
std::string trimmed(std::string_view text);

}  // namespace moraven::elster_filing
