/*
 * Draws a person's address data and a set of attention tags from stored documents. Both readers
 * parse the texts themselves and pick documents by the name of their root element. Neither reports
 * errors: what is missing or unreadable becomes an empty field or an absent tag.
 */
#include "elster_filing/vast_documents.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "elster_filing/vast_xml.hpp"
#include "xml/limits.hpp"

namespace moraven::elster_filing {

namespace {

// Looks at the elements inside each match, because the amount can sit in a child, as in
// `KurzArbGeld` with a `Betrag` of 120.00. Text that is no amount counts as zero, while a negative
// amount counts as nonzero.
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

}  // namespace

VastAddress read_vast_address(const std::vector<std::string>& texts) {
  const auto documents = parse_documents(texts);
  VastAddress address;
  // Without a natural person the address and IBAN stay empty, but the tax number is still looked
  // for, since it comes from another document.
  if (const auto* person = find_natural_person(documents)) {
    for (const auto* element : xml::elements_in_order(*person)) {
      if (element->localName != "StrAdr") continue;
      address.street = trimmed(element_text(*element, "Str").value_or(""));
      address.houseNumber = trimmed(element_text(*element, "HausNr").value_or(""));
      address.houseNumberSuffix = trimmed(element_text(*element, "HausNrZu").value_or(""));
      address.postcode = trimmed(element_text(*element, "Plz").value_or(""));
      address.city = trimmed(element_text(*element, "Ort").value_or(""));
      // Only the first address counts; going on would let a later one overwrite it.
      break;
    }
    for (const char c : trimmed(element_text(*person, "IBAN").value_or(""))) {
      // Brings the IBAN into one form by dropping spaces and raising letters: "de12 3456 7890"
      // becomes "DE1234567890".
      if (c != ' ') address.iban += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  for (const auto& document : documents) {
    if (document.root.localName != "VaSt_Pers3") continue;
    // A document without the number is passed over, and the first one that has it ends the search.
    if (auto number = element_text(document.root, "Steuernummer")) {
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
  // Several elements may lead to the same tag. An element sets its tag only if it holds a nonzero
  // amount, so a mere zero entry raises nothing.
  static constexpr std::array<WageTag, 9> kWageTags{{{"LeistungenProgVorbeh", "benefits"},
                                                     {"KurzArbGeld", "benefits"},
                                                     {"ErmStBetrMKalJahr", "severalYears"},
                                                     {"ErmStVBezMKalJahr", "pensions"},
                                                     {"VBez", "pensions"},
                                                     {"StFreiArbLohnDBA", "foreignWages"},
                                                     {"StFreiArbLohnATE", "foreignWages"},
                                                     {"FreibetragDbaTuerkei", "foreignWages"},
                                                     {"Steuerfreibetrag", "activePension"}}};
  // The set keeps each tag once and in sorted order, which is what the header promises for the
  // result.
  std::set<std::string> tags;
  for (const auto& document : parse_documents(texts)) {
    const xml::XmlElement& root = document.root;
    if (root.localName == "VaSt_RBM") tags.insert("pensions");
    if (root.localName == "VaSt_LErsL") tags.insert("benefits");
    // These are the same recipient codes that `read_donations` leaves out of its total, so the two
    // lists have to be changed together.
    if (root.localName == "VaSt_ZUW" && (any_text_of(root, "ArtBeguenstigter", {"05", "06", "07", "08"}) ||
                                         any_text_of(root, "ArtBeguenstigterSammel", {"33"}))) {
      tags.insert("partyDonations");
    }
    // Everything below applies to wage statements alone.
    if (root.localName != "VaSt_LStB") continue;
    for (const auto& [element, tag] : kWageTags) {
      if (nonzero_amount_in(root, element)) tags.insert(std::string(tag));
    }
    if (trimmed(element_text(root, "Klasse").value_or("")) == "6") tags.insert("taxClass6");
    for (const auto* element : xml::elements_in_order(root)) {
      const auto text = element->text();
      // The letters arrive as one string, so "SF" contains the F that matters here.
      if (element->localName == "Grossbuchstaben" && text && text->find('F') != std::string_view::npos) {
        tags.insert("freeTransport");
      }
    }
  }
  return {tags.begin(), tags.end()};
}

}  // namespace moraven::elster_filing
