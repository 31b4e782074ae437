/*
 * Works out the full review of one accounting period: its receipts, bookings, depreciation and VAT
 * statements, with the blockers and warnings found on the way. The long review_accounting_period
 * does the work on a given settlement state, and the short one first makes that state from the
 * connection. review_accounting_snapshot chooses between them, using the shared state unless a
 * write is open, and accounting_export_review wraps it in a transaction and returns the reply
 * alone. Inside the review the order matters: the rows are corrected first, then read by the later
 * steps, and the issue lists are finished after the checks.
 */
#include "accounting/period_review.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "accounting/accounting_exports.hpp"
#include "accounting/allowance_lines_rows.hpp"
#include "accounting/bookings.hpp"
#include "accounting/datev_checks.hpp"
#include "accounting/package_entries.hpp"
#include "accounting/period_review_steps.hpp"
#include "accounting/profile_validation.hpp"
#include "accounting/readiness_issues.hpp"
#include "elster/statement_inputs.hpp"
#include "i18n/translate.hpp"
#include "master_data/tables.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/supersession.hpp"
#include "tax/partner_vat.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "tax/small_business.hpp"
#include "vault/timelines.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {

namespace {

using tax::SettledReceipt;

// Everything the review reads of the workspace, read once.
struct Workspace {
  std::optional<records::Value> invoiceProfile;
  vault::FieldTimeline taxModels;
  vault::ProfileTimelines timelines;
  // A view of the caller's receipts, which must outlive this struct.
  std::span<const records::Receipt> live;
  // One per receipt and payment, an unpaid receipt alone, without the
  // deductible VAT the tax model in force forbids: the settlement state's
  // own rows, or a copy in `changedRows` where a deduction is taken away.
  std::span<const SettledReceipt> rows;
  // Must not change once `rows` is set, because `rows` may point into it.
  std::vector<SettledReceipt> changedRows;
};

// The period and the fiscal year that contains it.
Result<ReviewScope> scope_of(const tax::Period& period, const tax::FiscalYearSettings& settings) {
  // For a fiscal year that starts in July, February 2026 gets the fiscal year from 2025-07-01 to
  // 2026-06-30. A period that belongs to no fiscal year fails here, which the caller relies on.
  ReviewScope scope;
  scope.settings = settings;
  scope.period = TRY(tax::period_date_range(period, settings));
  const auto fiscal_year = tax::fiscal_year_of_period(period, settings);
  if (!fiscal_year) return fail(i18n::translate("core-accounting.periodInvalid"));
  scope.fiscalYear = TRY(tax::period_date_range(*fiscal_year, settings));
  scope.fiscalYearKey = tax::period_key(*fiscal_year);
  // True if the period asked for is itself a fiscal year; the review then also takes in receipts
  // that count in the year without being paid in it.
  scope.fiscalYearReview = is_fiscal_year_period(period);
  return scope;
}

// The credit notes and cancellations with the invoice each refers to, and
// the service dates the payment rows fix.
TaxModelLookup tax_model_lookup(const Workspace& workspace, const tax::SmallBusinessYears& small_business) {
  TaxModelLookup lookup{{}, {}, workspace.taxModels, small_business};
  // Worked out once before the loop, as the search for each referenced invoice needs it.
  const std::set<std::string> cancelled = settlements::cancelled_receipt_ids(workspace.live);
  for (const records::Receipt& receipt : workspace.live) {
    if (!tax::is_credit_or_cancellation(receipt)) continue;
    // A credit note whose invoice is not found simply gets no entry.
    if (const records::Receipt* invoice = receipts::find_referenced_invoice(workspace.live, cancelled, receipt, {}))
      lookup.replacements.emplace(receipt.id, *invoice);
  }
  for (const SettledReceipt& row : workspace.rows)
    if (row.serviceDates) lookup.dates.emplace(row.receipt.id, row.serviceDates->second);
  return lookup;
}

// Goes by the actual payment date, without the ten-day rule, so unpaid rows drop out.
std::vector<SettledReceipt> rows_paid_in(std::span<const SettledReceipt> rows, const tax::TextRange& range) {
  std::vector<SettledReceipt> paid;
  std::ranges::copy_if(rows, std::back_inserter(paid), [&](const SettledReceipt& row) {
    return row.paymentDate && range.contains(*row.paymentDate);
  });
  return paid;
}

bool is_vat_or_trade_tax_payment(const records::Receipt& receipt) {
  return receipt.taxPayment && (receipt.taxPayment->tax == "vat" || receipt.taxPayment->tax == "trade-tax");
}

// The VAT and trade-tax payments counted in the fiscal year, by payment date.
std::vector<SettledReceipt> fiscal_year_tax_payments(std::span<const SettledReceipt> rows,
                                                     const ReviewScope& scope) {
  std::vector<SettledReceipt> payments;
  for (const SettledReceipt& row : rows) {
    if (!is_vat_or_trade_tax_payment(row.receipt)) continue;
    // The date on which the payment counts may differ from the day it was made: VAT paid in the
    // first days of January can belong to the year before. That is why the filter uses this date
    // and not paymentDate.
    const auto date = tax::euer_date(row, scope.settings);
    if (date && scope.fiscalYear.contains(*date)) payments.push_back(row);
  }
  // Stable, so payments of the same day keep the order of the rows.
  std::ranges::stable_sort(payments, {}, &SettledReceipt::paymentDate);
  return payments;
}

// The rows paid outside the fiscal year that the ten-day rule counts in it.
std::vector<SettledReceipt> rows_moved_into(std::span<const SettledReceipt> rows, const ReviewScope& scope) {
  std::vector<SettledReceipt> moved;
  for (const SettledReceipt& row : rows) {
    // Tax payments are left out here; those for VAT and trade tax are gathered by
    // fiscal_year_tax_payments.
    if (row.receipt.taxPayment) continue;
    // A row paid within the year is already among the year's own rows. Taking it here too would
    // book it twice, since the bookings of the moved rows are added to those of the year.
    if (row.paymentDate && scope.fiscalYear.contains(*row.paymentDate)) continue;
    const auto date = tax::euer_date(row, scope.settings);
    if (date && scope.fiscalYear.contains(*date)) moved.push_back(row);
  }
  return moved;
}

// The shares of gift payments above the recipients' limit, by payment.
std::vector<GiftPart> gift_parts(std::span<const SettledReceipt> rows, const records::AccountingProfile& profile) {
  std::vector<GiftPart> parts;
  for (const tax::GiftEntry& entry : tax::gift_entries(rows, profile, false)) {
    // Entries that stay within the limit need no share of their own.
    if (!entry.crossed) continue;
    // A gift entry does not bring the payment id, so its row is looked up by receipt and payment
    // date.
    auto row = std::ranges::find_if(rows, [&](const SettledReceipt& candidate) {
      return candidate.receipt.id == entry.receiptId && candidate.paymentDate == entry.paymentDate;
    });
    if (row == rows.end()) continue;
    // The last value is the deducted VAT that remains after the correction: 1900 cents deducted
    // and 1900 corrected leave 0.
    parts.push_back({entry.receiptId, payment_id_of(*row), entry.grossShareCents, entry.netShareCents,
                     entry.vatShareCents, entry.deductedVatShareCents,
                     entry.deductedVatShareCents - entry.correctionCents});
  }
  return parts;
}

// The VAT statements of every quarter and month of the fiscal year.
std::vector<elster::VatStatement> fiscal_year_statements(const Workspace& workspace, const tax::Period& fiscal_year,
                                                         const records::AccountingProfile& profile,
                                                         const tax::FiscalYearSettings& settings,
                                                         std::span<const AllowanceLine> lines) {
  elster::VatStatementContext context = elster::vat_statement_inputs(workspace.rows, profile, workspace.timelines);
  // Private use has to be in the context before the row facts are made and the statements built,
  // because both read the context. Allowance lines without a category are not private use for VAT
  // and are passed over.
  for (const AllowanceLine& line : lines)
    if (line.kind.category) context.privateUse.push_back({std::string(*line.kind.category), line.date, line.cents});
  std::vector<elster::VatStatement> statements;
  // Made once for the year and shared by the statements of its periods.
  const elster::StatementRowFacts facts = elster::statement_row_facts(workspace.rows, context);
  for (const tax::Period& period : tax::periods_of_fiscal_year(fiscal_year, settings)) {
    // The list of periods also contains the fiscal year itself, which gets no statement here.
    if (is_fiscal_year_period(period)) continue;
    statements.push_back(elster::build_vat_statement(workspace.rows, period, context, facts));
  }
  return statements;
}

std::vector<std::string> sorted_ids(const ReceiptIdSet& ids) {
  std::vector<std::string> sorted(ids.begin(), ids.end());
  // Gives the ids a fixed order that does not depend on how the set stores them.
  std::ranges::sort(sorted);
  return sorted;
}

// The settings with the invoice profile, and the accounting profile once it passes its checks.
Result<Workspace> read_settings(database::Connection& connection, const std::filesystem::path& root,
                                      records::AccountingProfile& profile) {
  Workspace workspace;
  auto settings = TRY(workspace::load_workspace_state(connection, root));
  // The profile is handed over before it is checked. If the check fails, the error ends the
  // caller's review, so the unchecked profile is not used.
  profile = std::move(settings.accountingProfile);
  workspace.invoiceProfile = std::move(settings.invoiceProfile);
  TRY(validate_accounting_profile(profile));
  return workspace;
}

}  // namespace

// Makes the settlement state from the same list of receipts that the review then reads, so the two
// fit together.
Result<PeriodReview> review_accounting_period(database::Connection& connection, const std::filesystem::path& root,
                                              std::string_view period_key, DatevChecks datev_checks) {
  settlements::LiveSettlements live{.receipts = TRY(receipts::list_live_receipts(connection))};
  live.state = TRY(settlements::settlement_state_for(connection, live.receipts, receipts::settlement_reads()));
  return review_accounting_period(connection, root, period_key, datev_checks, live);
}

Result<PeriodReview> review_accounting_period(database::Connection& connection, const std::filesystem::path& root,
                                              std::string_view period_key, DatevChecks datev_checks,
                                              const settlements::LiveSettlements& live) {
  PeriodReview review;
  review.period = TRY(tax::parse_period_key(period_key));
  Workspace workspace = TRY(read_settings(connection, root, review.profile));
  // A reference into the result, so review.profile has to stay as it was read until the review is
  // finished.
  const records::AccountingProfile& profile = review.profile;
  const tax::FiscalYearSettings settings = tax::fiscal_settings_of(profile);
  const ReviewScope scope = TRY(scope_of(review.period, settings));
  // Can be read without a check, because scope_of has already failed for a period without a fiscal
  // year.
  const tax::Period fiscal_year = *tax::fiscal_year_of_period(review.period, settings);
  workspace.taxModels = TRY(vault::tax_model_timeline(connection, profile.taxModel));
  workspace.timelines = TRY(vault::accounting_profile_timelines(connection, profile));
  workspace.live = live.receipts;
  const settlements::SettlementState& state = live.state;

  // Comes from the payment slices as they are, before deductions are taken away, because the
  // correction of the rows below needs the ends of these years.
  const tax::SmallBusinessYears small_business =
      tax::small_business_years(state.paymentSlices, workspace.timelines.founding_year);
  std::vector<tax::DatedTaxModel> dated_models;
  for (const vault::DatedValue& entry : workspace.taxModels.timeline) dated_models.push_back({entry.from, entry.value});
  // From here on the steps read workspace.rows and not the slices of the state; otherwise VAT
  // would be deducted that the tax model in force forbids. The lookup, the asset sales and the
  // allowances below therefore have to come after this line.
  workspace.rows = tax::without_deductible_vat_at(
      state.paymentSlices,
      tax::deductions_outside_standard(small_business.ends, state.paymentSlices, dated_models, profile.taxModel),
      workspace.changedRows);
  const TaxModelLookup lookup = tax_model_lookup(workspace, small_business);
  const TaxModelYears years{workspace.taxModels, small_business.ends};
  const tax::VatBasisSettings basis = vault::vat_basis_settings(workspace.timelines);
  const tax::AssetSaleSet asset_sales = tax::asset_sale_set(workspace.rows);

  const AllowanceSources allowance_sources{state, workspace.rows, small_business,
                                           tax_model_of_year(workspace.taxModels.timeline, workspace.taxModels.current)};
  // An error here does not end the review. The list in the review stays empty, and the result goes
  // to check_period_setup together with the rest of the setup.
  const auto allowance_lines = allowance_lines_for_year(profile, scope.fiscalYearKey, allowance_sources);
  if (allowance_lines) review.allowanceLines = *allowance_lines;

  const std::vector<SettledReceipt> paid = rows_paid_in(workspace.rows, scope.period);
  ReceiptIdSet period_set = period_receipt_ids(workspace.rows, state, scope.period, asset_sales, basis);
  review.fiscalYearTaxPayments = fiscal_year_tax_payments(workspace.rows, scope);
  const std::vector<SettledReceipt> moved = rows_moved_into(workspace.rows, scope);
  const DepreciationResult depreciation =
      compute_depreciation(workspace.rows, scope.fiscalYear.from, scope.fiscalYear.to);
  review.depreciationRows = depreciation.rows;
  // A month or quarter leaves these out: tax payments, moved rows and depreciated assets belong to
  // the result of the year as a whole.
  if (scope.fiscalYearReview)
    add_fiscal_year_receipts(period_set, review.fiscalYearTaxPayments, moved, depreciation.rows, scope.fiscalYear.from);
  review.receipts = receipts_in(workspace.live, period_set);

  const ReadinessReview readiness{scope, review.period, profile, state, workspace.rows, workspace.live,
                                  asset_sales};
  // The payment events tell which conflicts reach into the period.
  std::vector<records::PaymentEvent> payment_events;
  if (!state.conflicts.empty()) payment_events = TRY(settlements::load_payment_events(connection));
  const PeriodSetup setup{workspace.invoiceProfile, period_set,      review.receipts, payment_events,
                          depreciation,             allowance_lines, allowance_sources};
  check_period_setup(readiness, setup, review.blockers, review.warnings);
  check_period_receipts(readiness, review.receipts, elster::earliest_payment_dates(paid), years, review.blockers,
                        review.warnings);
  check_repayment_rows(readiness, paid, review.blockers);

  // The size before and after tells whether credit notes joined the set. If so, the receipts are
  // read again, since the checks of the originals, the bookings and the receipt count below work
  // on review.receipts.
  const std::size_t before_credit_notes = period_set.size();
  add_credit_notes(period_set, workspace.live, lookup, scope.period.to);
  if (period_set.size() != before_credit_notes) review.receipts = receipts_in(workspace.live, period_set);
  // Without these checks the list of originals stays empty and adds no issues.
  if (datev_checks == DatevChecks::run)
    review.packageOriginals =
        TRY(check_package_originals(connection, root, review.receipts, review.blockers, review.warnings));
  check_gift_input_vat(readiness, tax::gift_entries_with_unpaid(workspace.rows, profile), review.blockers);

  const std::vector<GiftPart> gifts = gift_parts(workspace.rows, profile);
  const BookingSources period_sources{paid, review.receipts, state, profile, lookup};
  review.bookings = build_bookings(period_sources, scope.period, review.allowanceLines, gifts, review.blockers);
  // Takes the issues found while booking rows for the year. They may concern receipts outside the
  // period, so they are not shown with it.
  std::vector<ReadinessIssue> discarded;
  // When the period is the whole year, the bookings are the same and need not be built twice.
  if (scope.period == scope.fiscalYear) {
    review.fiscalYearBookings = review.bookings;
  } else {
    const std::vector<SettledReceipt> paid_in_year = rows_paid_in(workspace.rows, scope.fiscalYear);
    // Gets the live receipts and not those of the review, because the year also has payments for
    // receipts outside the period.
    const BookingSources year_sources{paid_in_year, workspace.live, state, profile, lookup};
    review.fiscalYearBookings = build_bookings(year_sources, scope.fiscalYear, review.allowanceLines, gifts, discarded);
  }
  // Added to the year in both cases above. A row paid in early January 2027 that counts in 2026 is
  // thus in the bookings of fiscal year 2026, but not in those of a period in 2026.
  const BookingSources moved_sources{moved, workspace.live, state, profile, lookup};
  for (Booking& booking : build_bookings(moved_sources, gifts, discarded))
    review.fiscalYearBookings.push_back(std::move(booking));
  // Needs both booking lists complete, so it has to stay behind the moved rows.
  check_booked_period(readiness, {review.bookings, review.fiscalYearBookings, paid, years, basis}, review.blockers,
                      review.warnings);

  review.fiscalYearVatPeriods =
      fiscal_year_statements(workspace, fiscal_year, profile, settings, review.allowanceLines);
  // Picked from the statements of the year instead of being built again, so a quarter shows the
  // same figures in its own review and in that of the year.
  review.vatPeriods = period_vat_statements(review.fiscalYearVatPeriods, scope.period,
                                            scope.period == scope.fiscalYear, workspace.live, lookup);
  check_summary_report_vat_ids(review.vatPeriods, review.blockers);
  check_year_end_payments(scope, workspace.rows, review.receipts, review.fiscalYearVatPeriods, review.warnings);

  // Taken after the credit notes have joined the set, so their ids are in the list.
  review.periodReceiptIds = sorted_ids(period_set);

  // Runs after the checks above, so that the issues they pushed are in the lists it finishes.
  finish_issue_list(review.blockers, profile, IssueSeverity::action);
  finish_issue_list(review.warnings, profile, IssueSeverity::check);

  // The labels of the reply follow the language of the interface, whereas the package files label
  // their periods in German.
  const i18n::Language language = i18n::interface_language();
  ExportReview& reply = review.review;
  reply.period = tax::period_key(review.period);
  reply.periodLabel = tax::period_label(review.period, language, settings);
  reply.availablePeriods = available_periods(fiscal_year, language, settings);
  reply.taxYear = scope.fiscalYearKey;
  reply.periodStart = scope.period.from;
  reply.periodEnd = scope.period.to;
  reply.receiptCount = review.receipts.size();
  reply.paymentCount = payment_count(review.bookings);
  reply.datevVariant = datev_variant(profile);
  reply.elsterRuleVersion = elster_rule_version(review.period, scope.fiscalYear.from);
  review.fiscalYearStart = scope.fiscalYear.from;
  review.fiscalYearEnd = scope.fiscalYear.to;
  review.marginSaleRows = receipts::margin_sale_rows(workspace.live, scope.period.from, scope.period.to);
  // A business with the margin scheme gets its balances even without a sale in the period, because
  // purchases may still be open. There is no lower date: purchases count from the beginning up to
  // the period's end.
  if (!review.marginSaleRows.empty() || profile.marginScheme)
    review.marginBalances = receipts::margin_purchase_balances(workspace.live, std::nullopt, scope.period.to);
  review.smallBusinessVatPeriodKeys = small_business_period_keys(review.vatPeriods, lookup);

  // Comes last, when the review is filled, and an error here still ends it.
  TRY(accounting_export_status(connection, review));
  return review;
}

namespace {

// The settlement state readers share, none while a write holds the
// workspace connection in a transaction.
Result<std::shared_ptr<const settlements::LiveSettlements>> shared_settlements_for_snapshot(
    storage::Storage& storage, database::Connection& snapshot) {
  // Held until the function returns, so no write can slip in between making the shared state and
  // the first read of the snapshot.
  auto guard = TRY(storage.lock_workspace_connection());
  // A write of the workspace left open would be seen by the workspace
  // connection alone; the snapshot then makes its own state.
  if (guard.connection().in_transaction()) return nullptr;
  auto live = TRY(settlements::cached_live_settlements(storage, guard.connection(), receipts::settlement_reads()));
  // Every write goes through the workspace connection, held here: the first
  // read fixes the snapshot on the books the shared state was made from.
  TRY(database::query_rows(snapshot, "SELECT name FROM sqlite_master LIMIT 1", {}));
  return live;
}

}  // namespace

// Expects a transaction open on the snapshot that has read nothing yet. After an earlier read the
// snapshot could show older books than the shared settlement state, and receipts and payments
// would not match.
Result<PeriodReview> review_accounting_snapshot(storage::Storage& storage, database::Connection& snapshot,
                                                const std::filesystem::path& root, std::string_view period_key,
                                                DatevChecks datev_checks) {
  // The shared pointer keeps the state alive for the whole review, even if the cache replaces it
  // meanwhile.
  const auto live = TRY(shared_settlements_for_snapshot(storage, snapshot));
  if (!live) return review_accounting_period(snapshot, root, period_key, datev_checks);
  return review_accounting_period(snapshot, root, period_key, datev_checks, *live);
}

// Works on a connection of its own, so the long review does not hold the workspace connection. The
// objects are released in reverse order: the transaction ends before its connection closes, and
// the guard goes last.
Result<ExportReview> accounting_export_review(storage::Storage& storage, std::string_view period_key) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage::open_database_connection(guard.root()));
  auto transaction = TRY(database::Transaction::begin(connection));
  const PeriodReview review =
      TRY(review_accounting_snapshot(storage, connection, guard.root(), period_key, DatevChecks::run));
  return export_review_reply(review);
}

}  // namespace moraven::accounting
