/*
 * Looks up and formats one amount, and parses one stored XML text, each giving none when there is
 * nothing to use.
 */
#include "tax/elster_steps.hpp"

#include "csv_transfer/cells.hpp"
#include "xml/limits.hpp"

namespace moraven::tax {

std::optional<std::pair<std::string, std::string>> euer_field_value(
    const std::map<std::string, std::int64_t, std::less<>>& amounts, const EuerField& field) {
  const auto found = amounts.find(field.kennzahl);
  // Only a missing key gives none; a stored zero still writes its field as "0,00".
  if (found == amounts.end()) return std::nullopt;
  return std::pair{std::string(field.element), csv_transfer::format_cents_comma(found->second)};
}

std::optional<xml::XmlDocument> parse_prefilled_document(std::string_view text) {
  auto document = xml::parse_limited_xml(text);
  if (!document) return std::nullopt;
  return std::move(*document);
}

}  // namespace moraven::tax
