#include "elster_filing/vast_documents.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <set>

#include "tax/unicode_text.hpp"
#include "xml/limits.hpp"

namespace moraven::elster_filing {

namespace {

std::string trimmed(std::string_view text) { return std::string(tax::trim_white_space(text)); }

// The text of the first element of that name in the subtree, the node included.
std::optional<std::string> element_text(const xml::XmlElement& node, std::string_view name) {
  for (const auto* element : xml::elements_in_order(node)) {
    if (element->localName != name) continue;
    if (auto text = element->text()) return std::string(*text);
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<xml::XmlDocument> parsed(const std::vector<std::string>& documents) {
  std::vector<xml::XmlDocument> out;
  for (const auto& text : documents) {
    if (auto document = xml::parse_limited_xml(text)) out.push_back(std::move(*document));
  }
  return out;
}

const xml::XmlElement* root_of(const xml::XmlDocument& document) { return &document.root; }

bool has_root(const xml::XmlDocument& document, std::string_view name) { return root_of(document)->localName == name; }

bool nonzero_amount_in(const xml::XmlElement& node, std::string_view name) {
  for (const auto* element : xml::elements_in_order(node)) {
    if (element->localName != name) continue;
    for (const auto* inner : xml::elements_in_order(*element)) {
      if (auto text = inner->text(); text && parse_vast_amount(*text).value_or(0) != 0) return true;
    }
  }
  return false;
}

bool any_text_of(const xml::XmlElement& node, std::string_view name, std::initializer_list<std::string_view> values) {
  for (const auto* element : xml::elements_in_order(node)) {
    if (element->localName != name) continue;
    const auto text = element->text();
    if (text && std::ranges::find(values, *text) != values.end()) return true;
  }
  return false;
}

std::optional<std::int64_t> signed_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> parse_vast_amount(std::string_view text) {
  std::string_view t = tax::trim_white_space(text);
  const bool negative = t.starts_with('-');
  while (t.starts_with('-')) t.remove_prefix(1);
  const auto point = t.find('.');
  const std::string_view whole = t.substr(0, point);
  std::string fraction(point == std::string_view::npos ? std::string_view() : t.substr(point + 1));
  const auto euros = signed_number(whole);
  if (!euros || whole.find(',') != std::string_view::npos) return std::nullopt;
  while (fraction.size() < 2) fraction += '0';
  const auto cents = signed_number(std::string_view(fraction).substr(0, 2));
  if (!cents) return std::nullopt;
  const std::int64_t value = *euros * 100 + *cents;
  return negative ? -value : value;
}

VastAddress read_vast_address(const std::vector<std::string>& texts) {
  const auto documents = parsed(texts);
  VastAddress address;
  for (const auto& document : documents) {
    if (!has_root(document, "VaSt_Pers1")) continue;
    const xml::XmlElement* person = nullptr;
    for (const auto* element : xml::elements_in_order(*root_of(document))) {
      if (element->localName == "NatPers") {
        person = element;
        break;
      }
    }
    if (person == nullptr) continue;
    for (const auto* element : xml::elements_in_order(*person)) {
      if (element->localName != "StrAdr") continue;
      address.street = trimmed(element_text(*element, "Str").value_or(""));
      address.houseNumber = trimmed(element_text(*element, "HausNr").value_or(""));
      address.houseNumberSuffix = trimmed(element_text(*element, "HausNrZu").value_or(""));
      address.postcode = trimmed(element_text(*element, "Plz").value_or(""));
      address.city = trimmed(element_text(*element, "Ort").value_or(""));
      break;
    }
    for (const char c : trimmed(element_text(*person, "IBAN").value_or(""))) {
      if (c != ' ') address.iban += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    break;
  }
  for (const auto& document : documents) {
    if (!has_root(document, "VaSt_Pers3")) continue;
    if (auto number = element_text(*root_of(document), "Steuernummer")) {
      address.taxNumber = trimmed(*number);
      break;
    }
  }
  return address;
}

std::vector<std::string> read_prefilled_tax_data(const std::vector<std::string>& texts) {
  struct WageTag {
    std::string_view element;
    std::string_view tag;
  };
  static constexpr std::array<WageTag, 9> kWageTags{{{"LeistungenProgVorbeh", "benefits"},
                                                     {"KurzArbGeld", "benefits"},
                                                     {"ErmStBetrMKalJahr", "severalYears"},
                                                     {"ErmStVBezMKalJahr", "pensions"},
                                                     {"VBez", "pensions"},
                                                     {"StFreiArbLohnDBA", "foreignWages"},
                                                     {"StFreiArbLohnATE", "foreignWages"},
                                                     {"FreibetragDbaTuerkei", "foreignWages"},
                                                     {"Steuerfreibetrag", "activePension"}}};
  std::set<std::string> tags;
  for (const auto& document : parsed(texts)) {
    const xml::XmlElement& root = *root_of(document);
    if (root.localName == "VaSt_RBM") tags.insert("pensions");
    if (root.localName == "VaSt_LErsL") tags.insert("benefits");
    if (root.localName == "VaSt_ZUW" && (any_text_of(root, "ArtBeguenstigter", {"05", "06", "07", "08"}) ||
                                         any_text_of(root, "ArtBeguenstigterSammel", {"33"}))) {
      tags.insert("partyDonations");
    }
    if (root.localName != "VaSt_LStB") continue;
    for (const auto& [element, tag] : kWageTags) {
      if (nonzero_amount_in(root, element)) tags.insert(std::string(tag));
    }
    if (trimmed(element_text(root, "Klasse").value_or("")) == "6") tags.insert("taxClass6");
    for (const auto* element : xml::elements_in_order(root)) {
      const auto text = element->text();
      if (element->localName == "Grossbuchstaben" && text && text->find('F') != std::string_view::npos) {
        tags.insert("freeTransport");
      }
    }
  }
  return {tags.begin(), tags.end()};
}

}  // namespace moraven::elster_filing
