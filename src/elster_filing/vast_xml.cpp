/*
 * Turns the text of tax data documents into XML trees, element texts, cents, ISO dates and names.
 * Unreadable input is left out or gives an empty optional instead of an error, so one bad document
 * or field does not stop the reading of the rest. The functions share no state and can be called
 * in any order once the documents are parsed.
 */
#include "elster_filing/vast_xml.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>

#include "tax/dates.hpp"
#include "tax/unicode_text.hpp"
#include "xml/limits.hpp"

namespace moraven::elster_filing {

namespace {

// from_chars does not take a leading plus sign, so one is removed first. Requiring the end pointer
// to reach the end of the text refuses "12a", and a number too large for 64 bits comes back as an
// error.
std::optional<std::int64_t> signed_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string trimmed(std::string_view text) { return std::string(tax::trim_white_space(text)); }

// Positions in the result need not match those in the input, since a text that does not parse
// leaves no gap.
std::vector<xml::XmlDocument> parse_documents(const std::vector<std::string>& texts) {
  std::vector<xml::XmlDocument> out;
  for (const auto& text : texts) {
    if (auto document = xml::parse_limited_xml(text)) out.push_back(std::move(*document));
  }
  return out;
}

std::optional<std::string> element_text(const xml::XmlElement& node, std::string_view name) {
  for (const auto* element : xml::elements_in_order(node)) {
    if (element->localName != name) continue;
    if (auto text = element->text()) return std::string(*text);
    return std::nullopt;
  }
  return std::nullopt;
}

// Far above any amount a tax document names; a larger one is not read as an amount.
constexpr std::int64_t largest_euros = 1'000'000'000'000;

std::optional<std::int64_t> parse_vast_amount(std::string_view text) {
  std::string_view t = tax::trim_white_space(text);
  // The sign is held apart from the digits because the euro part of "-0.50" is 0 and could not
  // carry it. The 50 cents are negated at the end.
  const bool negative = t.starts_with('-');
  while (t.starts_with('-')) t.remove_prefix(1);
  const auto point = t.find('.');
  const auto euros = signed_number(t.substr(0, point));
  // The bound also keeps the multiplication below well inside 64 bits: 10^12 euros are 10^14
  // cents.
  if (!euros || *euros < 0 || *euros > largest_euros) return std::nullopt;
  // Without a point, npos + 1 would wrap to 0 and the euro digits would be read again as cents, so
  // the fraction starts empty and is padded to "00". A single digit is padded too: "1234.5" gives
  // 123450.
  std::string fraction(point == std::string_view::npos ? std::string_view() : t.substr(point + 1));
  while (fraction.size() < 2) fraction += '0';
  // Digits after the second are cut off, not rounded: "1.239" gives 123.
  const auto cents = signed_number(std::string_view(fraction).substr(0, 2));
  if (!cents) return std::nullopt;
  const std::int64_t value = *euros * 100 + *cents;
  return negative ? -value : value;
}

std::int64_t node_amount_cents(const xml::XmlElement& node, std::string_view name) {
  std::int64_t total = 0;
  for (const auto* element : xml::elements_in_order(node)) {
    if (element->localName != name) continue;
    if (auto text = element->text()) {
      // A sum that would leave the range keeps the amounts read before it.
      if (std::int64_t sum = 0; !__builtin_add_overflow(total, parse_vast_amount(*text).value_or(0), &sum)) total = sum;
    }
  }
  return total;
}

// A VaSt_Pers1 document without a NatPers passes the search on to the next one, and null means
// that none was found. The pointer leads into the given documents, which must stay alive and
// unchanged while it is used.
const xml::XmlElement* find_natural_person(const std::vector<xml::XmlDocument>& documents) {
  for (const auto& document : documents) {
    if (document.root.localName != "VaSt_Pers1") continue;
    for (const auto* element : xml::elements_in_order(document.root)) {
      if (element->localName == "NatPers") return element;
    }
  }
  return nullptr;
}

std::optional<std::string> parse_vast_date(std::string_view text) {
  const std::string t = trimmed(text);
  std::string iso;
  const auto first = t.find('.');
  const auto second = first == std::string::npos ? std::string::npos : t.find('.', first + 1);
  // Exactly two points select the dotted form. In "24.12.1980" they stand at 2 and 5, which gives
  // "1980-12-24".
  if (second != std::string::npos && t.find('.', second + 1) == std::string::npos) {
    iso = t.substr(second + 1) + "-" + t.substr(first + 1, second - first - 1) + "-" + t.substr(0, first);
  } else if (t.size() == 8) {
    iso = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
  } else {
    return std::nullopt;
  }
  // The slicing above takes any characters, so this check is what refuses a text like
  // "31.02.1980".
  if (!tax::is_canonical_date(iso)) return std::nullopt;
  return iso;
}

std::string normalize_name_case(std::string_view text) {
  const std::string t = trimmed(text);
  const icu::UnicodeString name = icu::UnicodeString::fromUTF8(t);
  // One lowercase letter anywhere returns the trimmed text as it is. The loop steps by code
  // points, since a character may take two UTF-16 units.
  for (int32_t i = 0; i < name.length();) {
    const UChar32 c = name.char32At(i);
    if (u_isULowercase(c)) return t;
    i += U16_LENGTH(c);
  }
  icu::UnicodeString out;
  bool after_letter = false;
  for (int32_t i = 0; i < name.length();) {
    const UChar32 c = name.char32At(i);
    i += U16_LENGTH(c);
    const bool letter = u_isalpha(c) != 0;
    // Any character that is not a letter starts a new word, so the part after a hyphen gets its
    // own capital: "MÜLLER-LÜDENSCHEIDT" becomes "Müller-Lüdenscheidt".
    out.append(letter ? (after_letter ? u_tolower(c) : u_toupper(c)) : c);
    after_letter = letter;
  }
  std::string result;
  out.toUTF8String(result);
  return result;
}

}  // namespace moraven::elster_filing
