#include "invoice_import/reading_rules.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "master_data/keys.hpp"
#include "tax/dates.hpp"

namespace moraven::invoice_import {

namespace {

constexpr std::array<std::string_view, 13> kCreditNoteTypeCodes = {
    "81", "83", "261", "262", "296", "308", "381", "396", "420", "458", "502", "503", "532"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), lower);
  return folded;
}

std::string ascii_upper(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), upper);
  return folded;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

std::vector<const xml::XmlElement*> children_named(const xml::XmlElement* element, std::string_view name) {
  std::vector<const xml::XmlElement*> found;
  if (element == nullptr) return found;
  for (const xml::XmlElement* child : element->child_elements())
    if (child->localName == name) found.push_back(child);
  return found;
}

std::vector<const xml::XmlElement*> descendants_named(const xml::XmlElement& element, std::string_view name) {
  std::vector<const xml::XmlElement*> found = xml::elements_in_order(element);
  std::erase_if(found, [&](const xml::XmlElement* inner) { return inner->localName != name; });
  return found;
}

const xml::XmlElement* find_descendant(const xml::XmlElement* element, std::string_view name) {
  return element == nullptr ? nullptr : find_descendant(*element, name);
}

std::optional<std::string> element_text(const xml::XmlElement* element) {
  return element == nullptr ? std::nullopt : element_text(*element);
}

std::optional<std::string> child_text(const xml::XmlElement* element, std::string_view name) {
  return element == nullptr ? std::nullopt : element_text(element->first_child(name));
}

std::optional<std::string> descendant_text(const xml::XmlElement* element, std::string_view name) {
  return element_text(find_descendant(element, name));
}

std::optional<double> element_amount(const xml::XmlElement* element) {
  std::optional<std::string> text = element_text(element);
  if (!text) return std::nullopt;
  std::replace(text->begin(), text->end(), ',', '.');
  std::string_view digits = *text;
  // from_chars takes a minus sign but not a plus sign.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<double> child_amount(const xml::XmlElement* element, std::string_view name) {
  return element == nullptr ? std::nullopt : element_amount(element->first_child(name));
}

std::optional<std::string> parse_compact_date(std::string_view text) {
  const std::string trimmed = master_data::trim_text(text);
  std::string iso = trimmed;
  if (trimmed.size() == 8 && all_digits(trimmed))
    iso = trimmed.substr(0, 4) + "-" + trimmed.substr(4, 2) + "-" + trimmed.substr(6, 2);
  if (!tax::parse_iso_date(iso)) return std::nullopt;
  return iso;
}

std::optional<std::string> compact_date_of(const std::optional<std::string>& text) {
  return text ? parse_compact_date(*text) : std::nullopt;
}

ServicePeriod service_period(const std::optional<std::string>& delivery_date,
                             const std::optional<std::string>& period_start,
                             const std::optional<std::string>& period_end) {
  if (period_start && period_end && *period_end > *period_start) return {period_start, period_end};
  if (period_start && period_end && *period_end < *period_start) return {delivery_date, std::nullopt};
  if (period_start) return {period_start, std::nullopt};
  if (period_end) return {period_end, std::nullopt};
  return {delivery_date, std::nullopt};
}

std::optional<std::string> tax_case_of_category(const xml::XmlElement* category, std::string_view code_name) {
  const std::optional<std::string> code = child_text(category, code_name);
  if (!code) return std::nullopt;
  const std::string whole = ascii_lower(element_text(category).value_or(""));
  for (std::string_view mark : {"\u00A7 19", "\u00A719", "kleinunternehmer"})
    if (whole.find(mark) != std::string::npos) return "small-business";
  const std::string folded = ascii_upper(*code);
  if (folded == "AE") return "reverse-charge";
  if (folded == "E" || folded == "O") return "tax-exempt";
  if (folded == "S") return "standard";
  return "unassigned";
}

double credit_note_sign(bool credit_note_root, const std::optional<std::string>& type_code) {
  const bool credit_code = type_code && std::find(kCreditNoteTypeCodes.begin(), kCreditNoteTypeCodes.end(),
                                                  *type_code) != kCreditNoteTypeCodes.end();
  return credit_note_root || credit_code ? -1.0 : 1.0;
}

std::optional<double> times_sign(std::optional<double> amount, double sign) {
  if (amount) *amount *= sign;
  return amount;
}

}  // namespace moraven::invoice_import
