/*
 * Derives the gift corrections and small-business years of a VAT statement from the settled
 * receipts. They go into a context with the caller's timelines, and build_vat_statement gets that
 * context with the same receipts.
 */
#include "elster/statement_inputs.hpp"

#include "tax/cents.hpp"
#include "tax/gifts.hpp"
#include "tax/small_business.hpp"

namespace moraven::elster {

VatStatementContext vat_statement_inputs(std::span<const tax::SettledReceipt> receipts,
                                         const records::AccountingProfile& profile,
                                         const vault::ProfileTimelines& timelines) {
  VatStatementContext context;
  for (const tax::GiftEntry& entry : tax::gift_entries_with_unpaid(receipts, profile)) {
    // The amount taken back is the deducted share less correctionCents. When the two are equal
    // nothing is reversed, and the gift must not appear as a zero correction.
    std::int64_t reversed = tax::sub_saturating(entry.deductedVatShareCents, entry.correctionCents);
    if (reversed == 0) continue;
    // A paid gift is corrected when paid, an unpaid one when its input VAT is deducted.
    context.giftCorrections.push_back({entry.receiptId, entry.paymentDate.value_or(entry.vatDate), reversed});
  }
  // The period plays no part here, so one context fits every statement over these receipts.
  context.smallBusiness = tax::small_business_years(receipts, profile.foundingYear);
  context.timelines = timelines;
  return context;
}

VatStatement vat_statement_with_inputs(std::span<const tax::SettledReceipt> receipts,
                                       const tax::Period& period, const records::AccountingProfile& profile,
                                       const vault::ProfileTimelines& timelines) {
  return build_vat_statement(receipts, period, vat_statement_inputs(receipts, profile, timelines));
}

}  // namespace moraven::elster
