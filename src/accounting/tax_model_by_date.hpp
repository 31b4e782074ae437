#pragma once
// The tax model and the VAT basis over the years: the tax model that applies
// to one receipt, whether an entry of a summary-report line comes from a
// receipt taxed outside the small-business rule, and the recent years whose
// VAT basis differs from today's.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elster/vat_statement.hpp"
#include "records/receipt.hpp"
#include "tax/small_business.hpp"
#include "vault/timelines.hpp"

namespace moraven::accounting {

// What the tax model of a receipt is looked up in.
struct TaxModelLookup {
  // Receipt id of a credit note or cancellation -> the invoice it refers to.
  std::map<std::string, records::Receipt> replacements;
  // Receipt id -> the date that stands for its service date, where the payment rows fix one.
  std::map<std::string, std::string> dates;
  // The taxModel history with today's value.
  vault::FieldTimeline taxModels;
  tax::SmallBusinessYears smallBusinessYears;
};

// The model in force for the receipt's year ("small-business" turning into
// "standard" once the small-business limit was exceeded); a credit note or
// cancellation takes that of the invoice it refers to.
std::string tax_model_of_receipt(const TaxModelLookup& lookup, const records::Receipt& receipt);

// The entry belongs to the summary-report line (vat_id, kind) and comes from
// one of the receipts that is not taxed as a small business.
bool entry_outside_small_business(std::string_view vat_id, std::string_view kind,
                                  std::span<const records::Receipt> receipts, const TaxModelLookup& lookup,
                                  const elster::SummaryReportEntry& entry);

// The VAT basis history: (from-date text, basis is "agreed") ascending, and
// the basis before the first entry.
struct VatBasisTimeline {
  std::vector<std::pair<std::string, bool>> entries;
  bool agreedByDefault = false;
};

struct YearVatBasis {
  std::string year;
  std::string label;  // "agreed" or "received"
  friend bool operator==(const YearVatBasis&, const YearVatBasis&) = default;
};

// The years first_year..last_year whose VAT basis differs from today's, ascending.
std::vector<YearVatBasis> years_with_other_vat_basis(const VatBasisTimeline& timeline, bool agreed_today,
                                                     std::int32_t first_year, std::int32_t last_year);

}  // namespace moraven::accounting
