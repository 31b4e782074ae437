#pragma once
// Two single steps of the ELSTER work: one Kennzahl of the EÜR becoming an
// XML field, and one stored document of pre-filled tax data being read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "xml/document.hpp"

namespace moraven::tax {

// The Kennzahl of an EÜR field and the element its amount is written in.
struct EuerField {
  std::string_view kennzahl;
  std::string_view element;
};

// (element name, amount text with a decimal comma) when the amounts hold one
// for the field's Kennzahl; none, and so no element, otherwise.
std::optional<std::pair<std::string, std::string>> euer_field_value(
    const std::map<std::string, std::int64_t, std::less<>>& amounts, const EuerField& field);

// The document tree, or none for a text that does not read as XML (such
// documents are left out without a message).
std::optional<xml::XmlDocument> parse_prefilled_document(std::string_view text);

}  // namespace moraven::tax
