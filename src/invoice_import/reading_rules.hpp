#pragma once
// The lookups both e-invoice syntaxes are read with. Elements are found by
// their local name in document order, whatever their namespace prefix; every
// lookup accepts a missing element and then finds nothing, so that paths
// through the document read as one chain.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice_import/e_invoice_xml.hpp"
#include "xml/document.hpp"

namespace moraven::invoice_import {

// ASCII letters folded; every other byte kept as it is.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The direct children of that name, and the elements of that name at or
// below the element, in document order.
std::vector<const xml::XmlElement*> children_named(const xml::XmlElement* element, std::string_view name);
std::vector<const xml::XmlElement*> descendants_named(const xml::XmlElement& element, std::string_view name);

// find_descendant for an element that may be missing.
const xml::XmlElement* find_descendant(const xml::XmlElement* element, std::string_view name);
std::optional<std::string> element_text(const xml::XmlElement* element);
// The element text of the first direct child of that name.
std::optional<std::string> child_text(const xml::XmlElement* element, std::string_view name);
std::optional<std::string> descendant_text(const xml::XmlElement* element, std::string_view name);

// The element text as a decimal number ("," read as the decimal point); none
// when it does not read or is not finite.
std::optional<double> element_amount(const xml::XmlElement* element);
std::optional<double> child_amount(const xml::XmlElement* element, std::string_view name);

// YYYYMMDD or YYYY-MM-DD, trimmed, as an ISO date of a real calendar day.
std::optional<std::string> parse_compact_date(std::string_view text);
// The same for a text that may be absent.
std::optional<std::string> compact_date_of(const std::optional<std::string>& text);

struct ServicePeriod {
  std::optional<std::string> service_date;
  std::optional<std::string> service_end_date;
  friend bool operator==(const ServicePeriod&, const ServicePeriod&) = default;
};
// A period with its start and a later end, else one day: the period's start,
// its end, or the delivery date.
ServicePeriod service_period(const std::optional<std::string>& delivery_date,
                             const std::optional<std::string>& period_start,
                             const std::optional<std::string>& period_end);

// The tax case a tax-category element stands for; none without a code.
std::optional<std::string> tax_case_of_category(const xml::XmlElement* category, std::string_view code_name);

// −1 for a credit note (a credit-note root, or one of the credit-note type
// codes), +1 otherwise.
double credit_note_sign(bool credit_note_root, const std::optional<std::string>& type_code);
std::optional<double> times_sign(std::optional<double> amount, double sign);

}  // namespace moraven::invoice_import
