/*
 * Gathers the normalised IBANs named by the account elements of a parsed XML text into a set and
 * gives one back only if exactly one is left.
 */
#include "payments/stated_iban.hpp"

#include <set>

#include "tax/bank_values.hpp"
#include "xml/limits.hpp"

namespace moraven::payments {

namespace {

bool names_an_iban(const xml::XmlElement& element) {
  return element.localName == "IBANID" || element.localName == "IBAN";
}

bool is_financial_account(const xml::XmlElement& element) {
  return element.localName == "PayeeFinancialAccount" || element.localName == "PayerFinancialAccount";
}

}  // namespace

std::optional<std::string> single_iban_in_xml(std::string_view text, std::string_view own_iban) {
  auto document = xml::parse_limited_xml(text);
  if (!document) return std::nullopt;
  const std::optional<std::string> own = tax::normalize_iban(own_iban);
  std::set<std::string> found;
  auto take = [&](const xml::XmlElement& element) {
    const auto value = element.text();
    if (!value) return;
    // Both sides are normalised first, so the own IBAN is recognised however it is spaced. Text
    // that does not normalise is passed over and does not spoil a good IBAN elsewhere.
    if (auto iban = tax::normalize_iban(*value); iban && iban != own) found.insert(*iban);
  };
  for (const xml::XmlElement* element : xml::elements_in_order(document->root)) {
    if (names_an_iban(*element)) take(*element);
    if (is_financial_account(*element))
      if (const xml::XmlElement* id = element->first_child("ID")) take(*id);
  }
  // The set folds repeats, so one IBAN stated twice still counts as one.
  if (found.size() != 1) return std::nullopt;
  return *found.begin();
}

}  // namespace moraven::payments
