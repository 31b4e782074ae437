/*
 * Decides which receipts and VAT statements belong to a period and puts the list of findings in
 * its final form. The receipt ids grow in one shared set: the dates of the period fill it first,
 * then the receipts of a whole fiscal year can join, and credit notes come last because they
 * follow invoices already in the set. The set may hold ids without a live receipt; these fall away
 * when the receipts themselves are picked. Statements are copied before their summary lines are
 * recomputed, so those of the fiscal year stay as built.
 */
#include "accounting/period_review_steps.hpp"

#include <algorithm>
#include <tuple>

#include "accounting/datev_checks.hpp"
#include "accounting/stable_order.hpp"
#include "tax/small_business.hpp"
#include "vault/timelines.hpp"

namespace moraven::accounting {

namespace {

// A missing date lies in no range.
bool within(const std::optional<std::string>& date, const tax::TextRange& range) {
  return date && range.contains(*date);
}

bool has_repayment_in(const records::Settlement& settlement, const tax::TextRange& period) {
  return std::ranges::any_of(settlement.entries, [&](const records::Entry& entry) {
    return entry.kind == records::EntryKind::repayment && period.contains(entry.date);
  });
}

// The statement of a month or quarter whose calendar days are exactly the range.
bool covers_exactly(const elster::VatStatement& statement, const tax::TextRange& range) {
  // A key that cannot be parsed, or has no date range, matches nothing. Calendar settings are used
  // so that "2025-Q1" means January to March whatever the fiscal year of the profile.
  auto period = tax::parse_period_key(statement.period);
  if (!period) return false;
  auto days = tax::period_date_range(*period, tax::FiscalYearSettings::calendar());
  return days && *days == range;
}

// Rebuilds each line from the entries accepted for its VAT id and kind, replacing the old amount
// and ids. An id is listed once per accepted entry, so it can repeat.
void recount_summary_lines(elster::VatStatement& statement, std::span<const records::Receipt> live,
                           const TaxModelLookup& lookup) {
  for (elster::SummaryReportLine& line : statement.summaryReport) {
    std::int64_t cents = 0;
    line.receiptIds.clear();
    for (const elster::SummaryReportEntry& entry : statement.summaryReportEntries) {
      if (!entry_outside_small_business(line.vatId, line.kind, live, lookup, entry)) continue;
      cents += entry.baseCents;
      line.receiptIds.push_back(entry.receiptId);
    }
    // Rounded once, after summing: 1050 and 1060 cents give 2110 and so 2100, where rounding each
    // entry would give 2000.
    line.baseCents = floor_to_whole_euros(cents);
  }
  // Judged by the ids and not the amount, so a line whose entries cancel out to zero stays.
  std::erase_if(statement.summaryReport,
                [](const elster::SummaryReportLine& line) { return line.receiptIds.empty(); });
}

}  // namespace

ReceiptIdSet period_receipt_ids(std::span<const tax::SettledReceipt> rows,
                                const settlements::SettlementState& state, const tax::TextRange& period,
                                const tax::AssetSaleSet& asset_sales, const tax::VatBasisSettings& basis) {
  ReceiptIdSet ids;
  for (const tax::SettledReceipt& row : rows)
    if (within(row.paymentDate, period)) ids.insert(row.receipt.id);
  for (const auto& [id, settlement] : state.settlements)
    if (has_repayment_in(settlement, period)) ids.insert(id);
  for (const tax::SettledReceipt& row : rows) {
    // The repayment of a financing counts by its payment date alone, never by a tax or write-off
    // date.
    if (row.financingRepayment) continue;
    if (within(tax::tax_date(row, asset_sales, basis), period) || within(row.writeOffDate, period))
      ids.insert(row.receipt.id);
  }
  return ids;
}

void add_fiscal_year_receipts(ReceiptIdSet& ids, std::span<const tax::SettledReceipt> tax_payments,
                              std::span<const tax::SettledReceipt> moved_rows,
                              std::span<const DepreciationRow> depreciation, std::string_view fiscal_year_start) {
  for (const tax::SettledReceipt& row : tax_payments) ids.insert(row.receipt.id);
  for (const tax::SettledReceipt& row : moved_rows) ids.insert(row.receipt.id);
  // Dates compare as text, year first. With a start of 2025-01-01, an asset acquired on 2023-05-10
  // joins only if it has a disposal date.
  for (const DepreciationRow& row : depreciation)
    if (row.acquisitionDate >= fiscal_year_start || row.disposalDate) ids.insert(row.receiptId);
}

void add_credit_notes(ReceiptIdSet& ids, std::span<const records::Receipt> live,
                      const TaxModelLookup& lookup, std::string_view period_end) {
  for (const records::Receipt& receipt : live) {
    auto invoice = lookup.replacements.find(receipt.id);
    if (invoice == lookup.replacements.end() || !ids.contains(invoice->second.id)) continue;
    // The end day itself still counts; there is no lower bound, so an earlier credit note follows
    // its invoice too.
    if (receipt.invoiceDate <= period_end) ids.insert(receipt.id);
  }
}

std::vector<records::Receipt> receipts_in(std::span<const records::Receipt> live, const ReceiptIdSet& ids) {
  std::vector<records::Receipt> chosen;
  // Walks the live receipts and not the ids, which keeps their listed order.
  for (const records::Receipt& receipt : live)
    if (ids.contains(receipt.id)) chosen.push_back(receipt);
  return chosen;
}

std::int64_t floor_to_whole_euros(std::int64_t cents) {
  // The remainder takes the sign of the amount, so negatives need another step down: -150 leaves
  // -50 and becomes -200, while 150 becomes 100 and -200 stays.
  const std::int64_t rest = cents % 100;
  return cents - rest - (rest < 0 ? 100 : 0);
}

std::vector<elster::VatStatement> period_vat_statements(std::span<const elster::VatStatement> fiscal_year,
                                                        const tax::TextRange& period, bool whole_fiscal_year,
                                                        std::span<const records::Receipt> live,
                                                        const TaxModelLookup& lookup) {
  std::vector<elster::VatStatement> statements;
  for (const elster::VatStatement& statement : fiscal_year) {
    // A quarter gets its own statement only, not those of its months.
    if (!whole_fiscal_year && !covers_exactly(statement, period)) continue;
    statements.push_back(statement);
    recount_summary_lines(statements.back(), live, lookup);
  }
  return statements;
}

std::set<std::string> small_business_period_keys(std::span<const elster::VatStatement> statements,
                                                 const TaxModelLookup& lookup) {
  std::set<std::string> keys;
  for (const elster::VatStatement& statement : statements) {
    const std::string year = statement.period.substr(0, 4);
    // Without a value on the timeline for that year, the current tax model stands in.
    const std::string model =
        vault::value_on_date(lookup.taxModels.timeline, year).value_or(lookup.taxModels.current);
    if (tax::effective_tax_model_at_year_start(lookup.smallBusinessYears.ends, model, year) == "small-business")
      keys.insert(statement.period);
  }
  return keys;
}

void finish_issue_list(std::vector<ReadinessIssue>& issues, const records::AccountingProfile& profile,
                       IssueSeverity severity) {
  auto key = [](const ReadinessIssue& issue) { return std::tie(issue.code, issue.receiptId); };
  // Sorting brings equal keys together, since the next step drops only neighbours. It is stable,
  // so the finding collected first survives among those with the same code and receipt.
  issues = stably_sorted(std::move(issues), [&](const ReadinessIssue& a, const ReadinessIssue& b) { return key(a) < key(b); });
  auto repeats = std::ranges::unique(issues, [&](const ReadinessIssue& a, const ReadinessIssue& b) {
    return key(a) == key(b);
  });
  issues.erase(repeats.begin(), repeats.end());
  // An unset flag is not equal to false, so DATEV findings are kept then.
  if (profile.datev == false) std::erase_if(issues, is_datev_issue);
  // Overwrites whatever severity a finding had, so blockers and warnings need separate calls.
  for (ReadinessIssue& issue : issues) issue.severity = severity;
}

}  // namespace moraven::accounting
