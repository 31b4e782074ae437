#pragma once
// The country class and normalised VAT id of the partner behind every
// settled receipt: from the recipient of an issued document, else from the
// partner record (followed through merges).

#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "records/master_data.hpp"
#include "records/receipt.hpp"
#include "tax/country.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::tax {

struct PartnerTaxIds {
  std::string vatId;  // normalised
  CountryTaxClass taxClass;
  friend bool operator==(const PartnerTaxIds&, const PartnerTaxIds&) = default;
};

// (country, VAT id) of the recipient named in an issued document; empty
// texts where the recipient holds none; none without a recipient.
std::optional<std::pair<std::string, std::string>> invoice_recipient_tax_ids(const records::Receipt& receipt);

// The class of the named recipient; no_recipient when none is named.
CountryTaxClass partner_vat_country_class(const records::Receipt& receipt);

// Every partner id (merged ones included) to the tax ids of the partner it ended up in.
std::map<std::string, PartnerTaxIds> partner_lookup_maps(std::span<const records::Customer> partners);

void mark_partner_vat_ids(std::span<SettledReceipt> receipts,
                          const std::map<std::string, PartnerTaxIds>& partners);

}  // namespace moraven::tax
