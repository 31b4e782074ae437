/*
 * Turns settled receipts, one row per payment, into the cash-basis report of a period. Income and
 * expenses are placed by their EÜR date and VAT by its VAT date, and a timing term reconciles the
 * two in the profit. build_year_report runs the steps in order: euer_categories computes the
 * overview, accumulate_report_lines adds the caller's lines, and the counts of unfiled and
 * conflicting receipts are filled in last. open_receipt_facts and monthly_vat_receipts prepare
 * data that can serve several periods or months. Amounts are whole cents, added and subtracted
 * through the saturating helpers.
 */
#include "tax/year_report.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>

#include "i18n/translate.hpp"
#include "tax/cents.hpp"
#include "tax/gifts.hpp"
#include "tax/profile_settings.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::tax {

namespace {

// Shared filter of the sums, counts and open-receipt facts: invoice drafts and documents that are
// not invoices stay out.
bool is_reportable(const Receipt& receipt) {
  return !is_invoice_draft(receipt) && !is_non_invoice_document(receipt);
}

// Reads the digits at positions 5 and 6, so "2024-03-15" gives 3. Short or non-numeric text gives
// 0, but "2024-19" gives 19, so callers must still check for 1 to 12.
unsigned month_number(std::string_view date) {
  if (date.size() < 7) return 0;
  char a = date[5], b = date[6];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return static_cast<unsigned>((a - '0') * 10 + (b - '0'));
}

// A missing date lies outside every range.
bool in_range(const TextRange& range, const std::optional<std::string>& date) {
  return date && range.contains(*date);
}

void add_adjustment(EuerOverview& overview, std::string_view key, std::optional<std::string> line,
                    std::int64_t cents) {
  // A zero amount leaves no row, so the list shows only adjustments that change the profit.
  if (cents == 0) return;
  overview.adjustments.push_back(
      {i18n::translate(key, {}), i18n::translate(i18n::Language::de, key, {}), std::move(line), cents});
}

// Receipts that an issued cancellation document cancels.
std::set<std::string> cancelled_by_issued_cancellation(std::span<const SettledReceipt> receipts) {
  std::set<std::string> cancelled;
  for (const SettledReceipt& part : receipts) {
    // A cancellation that is still a draft or has no document does not count, so the receipt it
    // names stays among the open incomes.
    if (part.receipt.cancelsReceiptId && is_issued_invoice_with_document(part.receipt)) {
      cancelled.insert(*part.receipt.cancelsReceiptId);
    }
  }
  return cancelled;
}

}  // namespace

// Sums one kind by month, quarter and category. Months are placed by number without looking at the
// year, so the receipts must already be limited to a period of at most twelve months.
KindOverview euer_overview_of_kind(std::span<const SettledReceipt* const> receipts, std::string_view kind,
                                   std::string_view period_start, const FiscalYearSettings& settings) {
  KindOverview overview;
  unsigned first_month = month_number(period_start);
  // An unreadable period start falls back to January, which keeps the slot index below within
  // bounds.
  if (first_month < 1 || first_month > 12) first_month = 1;
  for (const SettledReceipt* part : receipts) {
    if (part->receipt.kind != kind) continue;
    std::int64_t amount = gross_eur(*part).transform(euro_cents).value_or(0);
    overview.totalCents = add_saturating(overview.totalCents, amount);
    // A row without a usable date still counts in the total and its category but in no month, so
    // the months can add up to less than the total.
    unsigned month = month_number(euer_date(*part, settings).value_or(""));
    if (month >= 1 && month <= 12) {
      // Slots count from the start of the period: with a start in July, July gives (7 + 12 - 7) %
      // 12 = 0 and January (1 + 12 - 7) % 12 = 6. Adding 12 first keeps the unsigned difference
      // from wrapping below zero.
      std::int64_t& slot = overview.monthsCents[(month + 12 - first_month) % 12];
      slot = add_saturating(slot, amount);
    }
    auto category =
        std::find_if(overview.categories.begin(), overview.categories.end(),
                     [&](const CategoryCents& row) { return row.category == part->receipt.category; });
    if (category == overview.categories.end()) {
      overview.categories.push_back({part->receipt.category, amount});
    } else {
      category->cents = add_saturating(category->cents, amount);
    }
  }
  // These are quarters of the period, not of the calendar: with a start in July the first one is
  // July to September.
  for (std::size_t q = 0; q < 4; ++q) {
    overview.quartersCents[q] =
        add_saturating(add_saturating(overview.monthsCents[3 * q], overview.monthsCents[3 * q + 1]),
                       overview.monthsCents[3 * q + 2]);
  }
  // Categories with equal amounts keep the order in which they were first met.
  std::stable_sort(overview.categories.begin(), overview.categories.end(),
                   [](const CategoryCents& a, const CategoryCents& b) { return a.cents > b.cents; });
  return overview;
}

// Computes the whole overview except the caller's lines and the unconfirmed and conflict counts.
// The profit comes last because it needs the VAT sums, the adjustments and the timing term.
EuerOverview euer_categories(std::span<const SettledReceipt> receipts, std::string_view period_key,
                             const records::AccountingProfile& profile,
                             const DepreciationSums& depreciation) {
  FiscalYearSettings settings = fiscal_settings_of(profile);
  TextRange range = period_range_of_key(period_key, settings);
  std::string year(period_key.substr(0, std::min<std::size_t>(4, period_key.size())));
  SmallBusinessEnds ends = small_business_years(receipts, profile.foundingYear).ends;
  EuerOverview overview;

  // The rows that count as income or expense in this period, as pointers into the receipts. Tax
  // payments are left out here and summed separately below.
  std::vector<const SettledReceipt*> euer_list;
  for (const SettledReceipt& part : receipts) {
    if (is_reportable(part.receipt) && gross_eur(part) && !part.receipt.taxPayment &&
        in_range(range, euer_date(part, settings))) {
      euer_list.push_back(&part);
    }
  }
  overview.income = euer_overview_of_kind(euer_list, "income", range.from, settings);
  overview.expenses = euer_overview_of_kind(euer_list, "expense", range.from, settings);
  overview.surplusCents = sub_saturating(overview.income.totalCents, overview.expenses.totalCents);

  // VAT of the period.
  std::int64_t output = 0, small_business_output = 0, reverse_charge = 0, deductible = 0;
  // Membership is decided by the VAT date here, so a row may count in these sums but not in the
  // income and expenses above, or the other way round.
  for (const SettledReceipt& part : receipts) {
    if (!is_reportable(part.receipt) || !gross_eur(part) || !in_range(range, vat_date(part))) continue;
    std::optional<EurAmounts> eur = eur_amounts_for_payment(part.receipt, part.paidAmountEur);
    if (eur && is_standard_income(part.receipt)) output = add_saturating(output, eur->vatCents);
    // The small-business split does not depend on the euro amounts, so it is tried even when those
    // are missing.
    if (std::optional<VatSplitOfGross> split = vat_split_of_gross(part, ends)) {
      small_business_output = add_saturating(small_business_output, split->vatCents);
    }
    if (eur && part.receipt.kind == "expense") {
      // A reverse-charge expense can enter both sums: its VAT as owed and its deductible part as
      // input VAT. Where the two are equal they cancel out in the balance.
      if (part.receipt.taxCase == "reverse-charge")
        reverse_charge = add_saturating(reverse_charge, eur->vatCents);
      deductible = add_saturating(deductible, eur->deductibleVatCents);
    }
  }
  std::int64_t gift_correction = gift_vat_correction(receipts, profile, range);
  overview.tax.outputVatCents = add_saturating(output, small_business_output);
  overview.tax.reverseChargeVatCents = reverse_charge;
  overview.tax.inputVatCents = sub_saturating(deductible, gift_correction);
  // The gift correction takes back input VAT and so raises what is owed: output 19000, deductible
  // 5000 and correction 300 give input VAT 4700 and a balance of 14300.
  overview.tax.vatBalanceCents = sub_saturating(
      add_saturating(add_saturating(add_saturating(reverse_charge, small_business_output), output),
                     gift_correction),
      deductible);

  // Counts.
  std::unordered_set<std::string_view> paid_ids;
  paid_ids.reserve(euer_list.size());
  // Counts receipts, not payments: three instalments of one receipt share an id and count once.
  for (const SettledReceipt* part : euer_list) paid_ids.insert(part->receipt.id);
  overview.paidCount = static_cast<std::int64_t>(paid_ids.size());
  std::set<std::string> cancelled = cancelled_by_issued_cancellation(receipts);
  std::set<std::string> foreign;
  for (const SettledReceipt& part : receipts) {
    const Receipt& receipt = part.receipt;
    if (!is_reportable(receipt)) continue;
    std::optional<double> gross = gross_eur(part);
    // An open income is a positive amount invoiced in the period, neither paid, written off nor
    // cancelled. The invoice date decides, as there is no payment date to go by.
    if (receipt.kind == "income" && !receipt.taxPayment && receipt.grossAmount > 0 &&
        !cancelled.contains(receipt.id) && !part.paymentDate && !part.writeOffDate &&
        range.contains(receipt.invoiceDate)) {
      ++overview.openIncomeCount;
      if (gross) {
        overview.openIncomeCents = add_saturating(overview.openIncomeCents, euro_cents(*gross));
      } else {
        // Also included in openIncomeCount, so this tells how many of the open rows are missing
        // from openIncomeCents.
        ++overview.openIncomeForeignCount;
      }
    }
    // Rows without a euro amount are missing from the sums above. The set counts their receipts
    // once each, if either the payment or the EÜR date falls in the period.
    if (!gross && (in_range(range, part.paymentDate) || in_range(range, euer_date(part, settings)))) {
      foreign.insert(receipt.id);
    }
  }
  overview.foreignCurrencyCount = static_cast<std::int64_t>(foreign.size());

  // Payments to and refunds from the tax office.
  for (const SettledReceipt& part : receipts) {
    std::optional<TaxPaymentCents> payment = tax_payment_cents(part);
    if (!payment) continue;
    std::int64_t amount = payment->cents;
    // Goes by the period the tax is for, not by the payment day: VAT for 2023 paid in 2024 counts
    // as paid in 2024 but not towards the 2024 year sum.
    std::int64_t for_year = payment->taxPayment.period.starts_with(year) ? amount : 0;
    TaxPaymentSums& sums = overview.taxPayments;
    if (payment->taxPayment.tax == "vat") {
      sums.vatForYearCents = add_saturating(sums.vatForYearCents, for_year);
      if (in_range(range, euer_date(part, settings))) {
        if (amount > 0) sums.vatPaidCents = add_saturating(sums.vatPaidCents, amount);
        // Refunds are negative amounts but are kept as a positive sum: -5000 adds 5000.
        if (amount < 0) sums.vatRefundedCents = sub_saturating(sums.vatRefundedCents, amount);
      }
    } else if (payment->taxPayment.tax == "trade-tax") {
      sums.tradeTaxPrepaymentsCents = add_saturating(sums.tradeTaxPrepaymentsCents, for_year);
      // Trade tax goes by the plain payment date, VAT by the EÜR date. The amount keeps its sign,
      // so a refund lowers this sum.
      if (in_range(range, part.paymentDate))
        sums.tradeTaxPaidCents = add_saturating(sums.tradeTaxPaidCents, amount);
    } else {
      // Whatever is neither VAT nor trade tax counts as an income tax prepayment.
      sums.incomeTaxPrepaymentsCents = add_saturating(sums.incomeTaxPrepaymentsCents, for_year);
    }
  }

  overview.smallBusiness = small_business_findings(receipts, profile, year);
  std::string start_year = range.from.substr(0, std::min<std::size_t>(4, range.from.size()));
  // A fiscal year that begins in the calendar year before its key touches two calendar years, so
  // the earlier one gets findings of its own.
  if (start_year != year)
    overview.smallBusinessBefore = small_business_findings(receipts, profile, start_year);
  overview.assets = depreciation;

  // Adjustments.
  std::int64_t entertainment = 0, private_shares = 0, assets_written_off = 0;
  for (const SettledReceipt* part : euer_list) {
    if (part->receipt.kind != "expense") continue;
    // Costs are taken less their input VAT, because the profit below already gives the deductible
    // VAT back.
    std::int64_t cost = gross_less_input_vat_eur_cents(*part).value_or(0);
    entertainment = add_saturating(entertainment, entertainment_non_deductible(part->receipt.category, cost));
    private_shares = add_saturating(private_shares, private_share_eur_cents(*part).value_or(0));
  }
  // The purchase cost of an asset sits in the expenses total. It is added back here so that only
  // the depreciation lowers the profit: 119000 paid with 19000 VAT and 20000 depreciation lowers
  // it by 20000.
  for (const SettledReceipt* part : euer_list) {
    if (part->receipt.asset) {
      assets_written_off =
          add_saturating(assets_written_off, gross_less_input_vat_eur_cents(*part).value_or(0));
    }
  }
  std::int64_t gifts = 0;
  // The entries are formed from all receipts and only then limited by payment date, so a shorter
  // period does not change how they are worked out.
  for (const GiftEntry& entry : gift_entries_by_vat_year(receipts, profile)) {
    if (in_range(range, entry.paymentDate)) {
      gifts = add_saturating(gifts, sub_saturating(entry.grossShareCents, entry.correctionCents));
    }
  }
  // These rows must exist before the profit is summed, as it reads the adjustments from the list.
  add_adjustment(overview, "core-accounting.entertainmentNotDeductible", "165", entertainment);
  add_adjustment(overview, "core-accounting.giftsNotDeductible", "164", gifts);
  add_adjustment(overview, "core-accounting.privateShares", std::nullopt, private_shares);

  // The VAT that the EÜR and the VAT period place on different sides of the period.
  std::int64_t timing = 0;
  for (const SettledReceipt& part : receipts) {
    const Receipt& receipt = part.receipt;
    if (receipt.taxPayment || receipt.taxCase == "reverse-charge" || !is_reportable(receipt)) continue;
    bool euer_inside = in_range(range, euer_date(part, settings));
    bool vat_inside = in_range(range, vat_date(part));
    // With both dates inside, the VAT sums already offset the VAT in the gross amount; with both
    // outside, the row plays no part. Only a split row needs correcting.
    if (euer_inside == vat_inside) continue;
    std::optional<EurAmounts> eur = eur_amounts_for_payment(receipt, part.paidAmountEur);
    if (!eur) continue;
    std::int64_t vat = receipt.kind == "income" ? eur->vatCents : sub_saturating(0, eur->deductibleVatCents);
    // The term is later subtracted from the profit. An income of 119000 with 19000 VAT, inside
    // only by its EÜR date, gives +19000 and leaves 100000; inside only by its VAT date it gives
    // -19000, which offsets the output VAT and leaves 0.
    timing = euer_inside ? add_saturating(timing, vat) : sub_saturating(timing, vat);
  }

  // Short of saturation this equals the surplus less the VAT balance, the timing term and the
  // depreciation, plus the adjustments and the asset costs added back. A new VAT sum must enter
  // the balance and this formula alike.
  std::int64_t profit = 0;
  for (const AdjustmentRow& row : overview.adjustments) profit = add_saturating(profit, row.cents);
  for (std::int64_t term : {assets_written_off, overview.income.totalCents, deductible})
    profit = add_saturating(profit, term);
  for (std::int64_t term :
       {overview.expenses.totalCents, timing, depreciation.afaCents, depreciation.gwgCents,
        depreciation.residualCents, reverse_charge, small_business_output, output, gift_correction}) {
    profit = sub_saturating(profit, term);
  }
  overview.profitCents = profit;
  return overview;
}

// Works on its own copy of the overview. The profit is moved by each line and not summed again
// from the rows; the surplus and the income and expense totals stay as they were.
EuerOverview accumulate_report_lines(EuerOverview overview, std::span<const ReportLine> lines) {
  for (const ReportLine& line : lines) {
    // Expense lines carry a positive amount, so 5000 lowers the profit by 5000. The line's VAT
    // changes only the VAT sums.
    std::int64_t signed_amount = line.income ? line.amountCents : sub_saturating(0, line.amountCents);
    overview.profitCents = add_saturating(overview.profitCents, signed_amount);
    overview.tax.outputVatCents = add_saturating(overview.tax.outputVatCents, line.vatCents);
    overview.tax.vatBalanceCents = add_saturating(overview.tax.vatBalanceCents, line.vatCents);
    std::string german = i18n::translate(i18n::Language::de, line.labelKey, {});
    // A line joins an existing row, including one from euer_categories, if both the line id and
    // the German label match. The German text is compared because the other label changes with the
    // interface language.
    auto row = std::find_if(
        overview.adjustments.begin(), overview.adjustments.end(),
        [&](const AdjustmentRow& r) { return r.lineId == line.lineId && r.germanLabel == german; });
    if (row != overview.adjustments.end()) {
      row->cents = add_saturating(row->cents, signed_amount);
    } else {
      overview.adjustments.push_back(
          {i18n::translate(line.labelKey, {}), german, line.lineId, signed_amount});
    }
  }
  return overview;
}

// Gives one row per input row in the same order, without regard to a period, so the result can be
// tested against many ranges. The rows point to the receipt ids, so the receipts must outlive
// them.
std::vector<OpenReceiptFacts> open_receipt_facts(std::span<const SettledReceipt> receipts,
                                                 std::span<const std::string> payment_conflicts,
                                                 const records::AccountingProfile& profile,
                                                 const SmallBusinessEnds& ends) {
  FiscalYearSettings settings = fiscal_settings_of(profile);
  VatBasisSettings basis = vat_basis_of(profile);
  AssetSaleSet sales = asset_sale_set(receipts);
  std::set<std::string_view> conflicts(payment_conflicts.begin(), payment_conflicts.end());
  std::vector<OpenReceiptFacts> facts;
  facts.reserve(receipts.size());
  for (const SettledReceipt& part : receipts) {
    const Receipt& receipt = part.receipt;
    OpenReceiptFacts row{.receiptId = &receipt.id, .conflicted = conflicts.contains(receipt.id)};
    row.unfiled = is_reportable(receipt) && receipt.status != "Abgelegt" && !part.excluded;
    // The dates are read only for unfiled rows, so they are left empty for the others.
    if (row.unfiled)
      row.dates = {part.paymentDate, euer_date(part, settings),
                   tax_date_after_small_business_end(part, sales, ends, basis)};
    facts.push_back(std::move(row));
  }
  return facts;
}

// Conflicts are listed whatever the range; an unfiled row needs at least one of its three dates
// inside it. Ids repeat when a receipt has several rows, so callers that count must remove
// duplicates.
UnconfirmedAndConflicted unconfirmed_and_conflicted_in(std::span<const OpenReceiptFacts> facts,
                                                       const TextRange& range) {
  UnconfirmedAndConflicted result;
  for (const OpenReceiptFacts& row : facts) {
    if (row.conflicted) result.conflicted.push_back(*row.receiptId);
    if (row.unfiled && std::ranges::any_of(row.dates, [&](const auto& date) { return in_range(range, date); }))
      result.unconfirmed.push_back(*row.receiptId);
  }
  return result;
}

UnconfirmedAndConflicted unconfirmed_and_conflicted_receipts(std::span<const SettledReceipt> receipts,
                                                             const TextRange& range,
                                                             std::span<const std::string> payment_conflicts,
                                                             const records::AccountingProfile& profile,
                                                             const SmallBusinessEnds& ends) {
  // Suits a single period. For several, build the facts once and call
  // unconfirmed_and_conflicted_in for each range.
  return unconfirmed_and_conflicted_in(open_receipt_facts(receipts, payment_conflicts, profile, ends), range);
}

YearReport build_year_report(std::span<const SettledReceipt> receipts, std::string_view period_key,
                             const records::AccountingProfile& profile, std::span<const ReportLine> lines,
                             const DepreciationSums& depreciation,
                             std::span<const std::string> payment_conflicts) {
  YearReport report;
  report.overview =
      accumulate_report_lines(euer_categories(receipts, period_key, profile, depreciation), lines);
  report.range = period_range_of_key(period_key, fiscal_settings_of(profile));
  report.smallBusinessYears = small_business_years(receipts, profile.foundingYear);
  // Both counts in the overview are still zero at this point, since euer_categories does not know
  // the payment conflicts.
  UnconfirmedAndConflicted open = unconfirmed_and_conflicted_receipts(
      receipts, report.range, payment_conflicts, profile, report.smallBusinessYears.ends);
  // Receipts, not their payment rows: a receipt paid in instalments counts once.
  auto distinct = [](const std::vector<std::string>& ids) {
    return static_cast<std::int64_t>(std::set<std::string_view>(ids.begin(), ids.end()).size());
  };
  report.overview.unconfirmedCount = distinct(open.unconfirmed);
  report.overview.paymentConflictCount = distinct(open.conflicted);
  return report;
}

// The results are indexes into the given receipts, in rising order within each month, and hold
// only as long as that sequence is unchanged. The year needs at least four characters, because the
// month is located from the prefix length.
std::array<std::vector<std::size_t>, 12> monthly_vat_receipts(std::span<const SettledReceipt> receipts,
                                                              std::string_view year,
                                                              const records::AccountingProfile& profile,
                                                              const SmallBusinessEnds& ends) {
  VatBasisSettings basis = vat_basis_of(profile);
  AssetSaleSet sales = asset_sale_set(receipts);
  std::string prefix = std::string(year) + "-";
  std::array<std::vector<std::size_t>, 12> months;
  for (std::size_t at = 0; at < receipts.size(); ++at) {
    const SettledReceipt& part = receipts[at];
    // One row can belong to several months, for example when its tax date is in March and its
    // write-off in May.
    for (const std::optional<std::string>& date :
         {tax_date_after_small_business_end(part, sales, ends, basis), part.writeOffDate,
          agreed_basis_service_date(part, basis)}) {
      if (!date || !date->starts_with(prefix)) continue;
      // Shifts the view so that the month lands where month_number reads it; with a four-digit
      // year the shift is 0.
      unsigned month = month_number(std::string_view(*date).substr(prefix.size() - 5));
      if (month < 1 || month > 12) continue;
      std::vector<std::size_t>& list = months[month - 1];
      // Rows are visited in rising order, so a repeat within a month can only be the last entry.
      // Two dates in the same month therefore add the row once.
      if (list.empty() || list.back() != at) list.push_back(at);
    }
  }
  return months;
}

}  // namespace moraven::tax
