/*
 * Turns gift expenses into entries for each recipient whose gifts of one year come to more than
 * gift_limit_cents. collect_gifts filters and sorts the receipts; gift_entries walks that list
 * twice, first to sum the recipients' shares and note the gift that passes the limit, then to
 * build entries with gross, net and VAT shares. gift_entries_by_vat_year does this for fiscal and
 * calendar years and compares the two, and gift_vat_correction sums the outcome for a period.
 * Amounts are whole cents, added and subtracted with saturation.
 */
#include "tax/gifts.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "records/money.hpp"
#include "tax/cents.hpp"
#include "tax/profile_settings.hpp"
#include "tax/receipt_class.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::tax {

namespace {

// part points into the caller's span, so a Gift must not outlive the receipts it was collected
// from.
struct Gift {
  const SettledReceipt* part;
  TextRange yearKey;
  std::string vatDate;
  std::int64_t gross;
  EurAmounts eur;
  std::vector<GiftRecipient> recipients;
};

// The order of the result matters: it decides which gift passes the limit, and both passes of
// gift_entries refer to a gift by its index here.
std::vector<Gift> collect_gifts(std::span<const SettledReceipt> receipts, const FiscalYearSettings& settings,
                                bool include_unpaid) {
  std::vector<Gift> gifts;
  for (const SettledReceipt& part : receipts) {
    const Receipt& receipt = part.receipt;
    if (receipt.kind != "expense" || receipt.category != "Geschenke") continue;
    if (is_invoice_draft(receipt) || is_non_invoice_document(receipt)) continue;
    std::optional<double> gross = gross_eur(part);
    if (!gross) continue;
    // A paid part counts whether or not it has a write-off date; an unpaid one counts only on
    // request and while it is not written off.
    bool counted = part.paymentDate.has_value() || (include_unpaid && !part.writeOffDate);
    if (!counted) continue;
    // The start of the service period picks the year, so a gift paid in the next year still uses
    // up the limit of the year it belongs to.
    std::optional<TextRange> year = fiscal_year_range_of_date(settings, service_period_of(receipt).first);
    if (!year) continue;
    // A gift whose EUR VAT is not known counts with its whole gross amount.
    EurAmounts eur = eur_amounts_for_payment(receipt, part.paidAmountEur).value_or(EurAmounts{});
    std::vector<GiftRecipient> recipients;
    if (receipt.giftRecipients) {
      for (const std::string& name : *receipt.giftRecipients) recipients.push_back({name, ""});
    }
    // The receipt id keeps nameless gifts of different receipts apart, while several parts of one
    // receipt still add up. This also means that recipients is never empty when the amounts are
    // split.
    if (recipients.empty()) recipients.push_back({"", receipt.id});
    gifts.push_back({&part, *year, supply_date(part), euro_cents(*gross), eur, std::move(recipients)});
  }
  // Dates compare as text, which follows the calendar for the form YYYY-MM-DD. On equal VAT dates
  // paid parts precede unpaid ones; receipt id and row key settle the remaining ties, so that the
  // crossing gift does not hang on the input order.
  std::stable_sort(gifts.begin(), gifts.end(), [](const Gift& a, const Gift& b) {
    if (a.yearKey.from != b.yearKey.from) return a.yearKey.from < b.yearKey.from;
    if (a.vatDate != b.vatDate) return a.vatDate < b.vatDate;
    const std::optional<std::string>& paid_a = a.part->paymentDate;
    const std::optional<std::string>& paid_b = b.part->paymentDate;
    if (paid_a.has_value() != paid_b.has_value()) return paid_a.has_value();
    if (paid_a && *paid_a != *paid_b) return *paid_a < *paid_b;
    if (a.part->receipt.id != b.part->receipt.id) return a.part->receipt.id < b.part->receipt.id;
    return a.part->rowKey < b.part->rowKey;
  });
  return gifts;
}

std::vector<std::int64_t> equal_parts(std::int64_t total, std::size_t count) {
  std::vector<std::int64_t> weights(count, 1);
  return records::allocate_cents_proportionally(total, weights);
}

using LimitKey = std::tuple<std::string, std::string, GiftRecipient>;

}  // namespace

std::vector<GiftEntry> gift_entries(std::span<const SettledReceipt> receipts,
                                    const FiscalYearSettings& settings, bool include_unpaid) {
  std::vector<Gift> gifts = collect_gifts(receipts, settings, include_unpaid);
  std::map<LimitKey, std::int64_t> sums;
  std::map<LimitKey, std::size_t> crossing;
  for (std::size_t at = 0; at < gifts.size(); ++at) {
    const Gift& gift = gifts[at];
    const Receipt& receipt = gift.part->receipt;
    // In the standard case any deductible VAT takes the whole VAT off the counted value; otherwise
    // only the deductible part comes off. A gift of 59.50 with 9.50 of deducted VAT counts as 5950
    // - 950 = 5000 cents.
    bool standard_deduction = receipt.taxCase == "standard" && receipt.deductibleVatAmount != 0;
    std::int64_t counted =
        sub_saturating(gift.gross, standard_deduction ? gift.eur.vatCents : gift.eur.deductibleVatCents);
    std::vector<std::int64_t> parts = equal_parts(counted, gift.recipients.size());
    for (std::size_t i = 0; i < gift.recipients.size(); ++i) {
      LimitKey key{gift.yearKey.from, gift.yearKey.to, gift.recipients[i]};
      std::int64_t& sum = sums[key];
      sum = add_saturating(sum, parts[i]);
      // Exactly 5000 cents is still within the limit. emplace leaves an existing key alone, so the
      // first gift over the limit stays recorded, even if a negative amount later lowers the sum
      // again.
      if (sum > gift_limit_cents) crossing.emplace(key, at);
    }
  }
  std::vector<GiftEntry> entries;
  for (std::size_t at = 0; at < gifts.size(); ++at) {
    const Gift& gift = gifts[at];
    const Receipt& receipt = gift.part->receipt;
    std::vector<std::int64_t> gross_parts = equal_parts(gift.gross, gift.recipients.size());
    std::vector<std::int64_t> vat_parts = equal_parts(gift.eur.vatCents, gift.recipients.size());
    std::size_t first_entry = entries.size();
    std::int64_t vat_in_entries = 0;
    for (std::size_t i = 0; i < gift.recipients.size(); ++i) {
      LimitKey key{gift.yearKey.from, gift.yearKey.to, gift.recipients[i]};
      // Gifts before the crossing one get entries too, since the whole year's gifts to that
      // recipient are affected; crossed tells them apart.
      auto crossed_at = crossing.find(key);
      if (crossed_at == crossing.end()) continue;
      GiftEntry entry;
      entry.yearKey = gift.yearKey;
      entry.recipient = gift.recipients[i];
      entry.receiptId = receipt.id;
      entry.paymentDate = gift.part->paymentDate;
      entry.vatDate = gift.vatDate;
      entry.grossShareCents = gross_parts[i];
      entry.vatShareCents = vat_parts[i];
      // Under reverse charge the gross amount contains no VAT, so subtracting the VAT share would
      // make the net too small.
      entry.netShareCents =
          receipt.taxCase == "reverse-charge" ? gross_parts[i] : sub_saturating(gross_parts[i], vat_parts[i]);
      entry.crossed = at >= crossed_at->second;
      vat_in_entries = add_saturating(vat_in_entries, vat_parts[i]);
      entries.push_back(std::move(entry));
    }
    // The deducted VAT falls on the entries first, as far as the gift's
    // VAT outside them does not already account for it.
    std::int64_t deducted = gift.eur.deductibleVatCents;
    // Example: 1710 cents of VAT over three recipients, one of them with an entry of 570, leaves
    // 1140 outside. If 1300 were deducted, the entry gets 1300 - 1140 = 160; if 1000 were
    // deducted, it gets 0.
    std::int64_t outside = sub_saturating(gift.eur.vatCents, vat_in_entries);
    std::int64_t rest = magnitude(outside) < magnitude(deducted) ? sub_saturating(deducted, outside) : 0;
    // Starts at first_entry so that only this gift's entries share its deducted VAT; each takes at
    // most its own VAT share.
    for (std::size_t i = first_entry; i < entries.size(); ++i) {
      std::int64_t share =
          magnitude(entries[i].vatShareCents) <= magnitude(rest) ? entries[i].vatShareCents : rest;
      entries[i].deductedVatShareCents = share;
      rest = sub_saturating(rest, share);
    }
  }
  return entries;
}

std::vector<GiftEntry> gift_entries(std::span<const SettledReceipt> receipts,
                                    const records::AccountingProfile& profile, bool include_unpaid) {
  return gift_entries(receipts, fiscal_settings_of(profile), include_unpaid);
}

std::vector<GiftEntry> gift_entries_with_unpaid(std::span<const SettledReceipt> receipts,
                                                const records::AccountingProfile& profile) {
  return gift_entries(receipts, profile, true);
}

std::vector<GiftEntry> gift_entries_by_vat_year(std::span<const SettledReceipt> receipts,
                                                const records::AccountingProfile& profile) {
  FiscalYearSettings settings = fiscal_settings_of(profile);
  std::vector<GiftEntry> fiscal = gift_entries(receipts, settings, false);
  if (settings.is_calendar_year()) return fiscal;
  // For VAT the calendar year counts: each gift and recipient keeps as
  // correction only what its calendar-year entry corrects too.
  std::map<std::pair<std::string, GiftRecipient>, std::int64_t> calendar_deducted;
  for (const GiftEntry& entry : gift_entries(receipts, FiscalYearSettings::calendar(), false)) {
    // Parts of one receipt to the same recipient are pooled here, and the loop below draws the
    // pool down.
    std::int64_t& sum = calendar_deducted[{entry.receiptId, entry.recipient}];
    sum = add_saturating(sum, entry.deductedVatShareCents);
  }
  for (GiftEntry& entry : fiscal) {
    // A gift without a calendar-year entry starts at 0 here, so all its deducted VAT ends up in
    // correctionCents.
    std::int64_t& left = calendar_deducted[{entry.receiptId, entry.recipient}];
    std::int64_t took =
        magnitude(left) <= magnitude(entry.deductedVatShareCents) ? left : entry.deductedVatShareCents;
    // Reducing the pool keeps two entries of the same receipt and recipient from using the same
    // calendar-year amount twice.
    left = sub_saturating(left, took);
    entry.correctionCents = sub_saturating(entry.deductedVatShareCents, took);
  }
  return fiscal;
}

// Needs the receipts of the whole years, not just those of the period, because the limit is judged
// on yearly sums. The period only selects entries by payment date, and correctionCents comes off
// since that VAT stays deducted.
std::int64_t gift_vat_correction(std::span<const SettledReceipt> receipts,
                                 const records::AccountingProfile& profile, const TextRange& period) {
  std::int64_t correction = 0;
  for (const GiftEntry& entry : gift_entries_by_vat_year(receipts, profile)) {
    if (entry.paymentDate && period.contains(*entry.paymentDate)) {
      correction =
          add_saturating(correction, sub_saturating(entry.deductedVatShareCents, entry.correctionCents));
    }
  }
  return correction;
}

}  // namespace moraven::tax
