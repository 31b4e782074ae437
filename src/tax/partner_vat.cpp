/*
 * Works out the VAT id and country class of the other party to a receipt. partner_lookup_maps
 * prepares them per partner id with merges resolved, and mark_partner_vat_ids writes them into the
 * receipts, preferring the recipient in the invoice data to that map.
 */
#include "tax/partner_vat.hpp"

#include <set>
#include <unordered_map>

#include "tax/receipt_class.hpp"

namespace moraven::tax {

namespace {

PartnerTaxIds tax_ids_of(std::string_view country, std::string_view vat_id) {
  return {normalize_vat_id(country, vat_id), country_code_for_vat(country, vat_id)};
}

}  // namespace

// None means there is no recipient at all; a recipient lacking a country or VAT id gives empty
// strings instead. mark_partner_vat_ids relies on this difference.
std::optional<std::pair<std::string, std::string>> invoice_recipient_tax_ids(
    const records::Receipt& receipt) {
  const records::Value* recipient = invoice_data_field(receipt, "recipient");
  if (recipient == nullptr) return std::nullopt;
  return std::pair<std::string, std::string>(std::string(json_text_field(recipient, "country").value_or("")),
                                             std::string(json_text_field(recipient, "vatId").value_or("")));
}

CountryTaxClass partner_vat_country_class(const records::Receipt& receipt) {
  std::optional<std::pair<std::string, std::string>> recipient = invoice_recipient_tax_ids(receipt);
  if (!recipient) return {CountryClass::no_recipient, false};
  return country_code_for_vat(recipient->first, recipient->second);
}

std::map<std::string, PartnerTaxIds> partner_lookup_maps(std::span<const records::Customer> partners) {
  std::unordered_map<std::string_view, const records::Customer*> by_id;
  for (const records::Customer& partner : partners) by_id.emplace(partner.id, &partner);
  std::map<std::string, PartnerTaxIds> map;
  for (const records::Customer& partner : partners) {
    const records::Customer* final_partner = &partner;
    std::set<std::string_view> seen{partner.id};
    // Follow the merges to the partner that remains; a chain that loops or
    // leaves the list stops at the last partner found.
    while (final_partner->mergedInto) {
      auto next = by_id.find(*final_partner->mergedInto);
      if (next == by_id.end() || !seen.insert(next->second->id).second) break;
      final_partner = next->second;
    }
    // Stored under the partner's own id, so receipts that still name a merged partner find the
    // data of the remaining one.
    map.insert_or_assign(partner.id, tax_ids_of(final_partner->country, final_partner->vatId));
  }
  return map;
}

void mark_partner_vat_ids(std::span<SettledReceipt> receipts,
                          const std::map<std::string, PartnerTaxIds>& partners) {
  for (SettledReceipt& part : receipts) {
    // These values stay when there is neither a recipient nor a known partner, and they replace
    // whatever the receipt held before.
    PartnerTaxIds ids{"", {CountryClass::unknown, false}};
    // A recipient in the invoice data wins even if its fields are empty; the partner is not used
    // to fill them.
    if (std::optional<std::pair<std::string, std::string>> recipient =
            invoice_recipient_tax_ids(part.receipt)) {
      ids = tax_ids_of(recipient->first, recipient->second);
    } else if (part.receipt.partnerId) {
      if (auto found = partners.find(*part.receipt.partnerId); found != partners.end()) ids = found->second;
    }
    part.partnerVatId = std::move(ids.vatId);
    part.countryClass = ids.taxClass.countryClass;
    part.countryFlag = ids.taxClass.flag;
  }
}

}  // namespace moraven::tax
