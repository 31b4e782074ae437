/*
 * Turns the review of one fiscal year into the preview of its EÜR and the depreciation rows that
 * go with it. The `euer_figures` overloads check the year key first, then run
 * `review_accounting_period` and hand its result to `figures_of_review`, which builds the lines,
 * sums them, adds the private amounts and collects the findings. The `euer_preview` overloads run
 * the same path and keep just the preview. The overloads on `Storage` also take the workspace and
 * its connection and pass the cached live settlements to the review.
 */
#include "accounting/euer_preview.hpp"

#include <optional>
#include <span>
#include <string_view>

#include "accounting/euer_lines.hpp"
#include "accounting/package_entries.hpp"
#include "accounting/period_review.hpp"
#include "i18n/translate.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "tax/cents.hpp"
#include "tax/vat_hints.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {

namespace {

// Compared exactly with the category of a booking, so a different spelling would silently leave
// those bookings out of the withdrawals.
constexpr std::string_view private_withdrawals = "Privatentnahmen";

// A single line without a section makes the whole total unknown, even after other lines were
// added. An empty list gives 0, not none.
std::optional<std::int64_t> section_total(std::span<const records::EuerLine> lines,
                                          std::string_view section) {
  std::int64_t total = 0;
  for (const records::EuerLine& line : lines) {
    if (!line.section) return std::nullopt;
    // The sign lets a line lower its own section: 1900 from one expense line and 10000 from a line
    // with sign -1 give -8100.
    if (*line.section == section) total = tax::add_saturating(total, line.sign * line.cents);
  }
  return total;
}

// A line without a section leaves income and expenses both unset, and the profit with them. Income
// 10000 and expenses 1900 give a profit of 8100.
void add_totals(records::EuerPreview& preview) {
  preview.incomeCents = section_total(preview.lines, "income");
  preview.expensesCents = section_total(preview.lines, "expense");
  if (preview.incomeCents && preview.expensesCents)
    preview.profitCents = tax::sub_saturating(*preview.incomeCents, *preview.expensesCents);
}

// The withdrawals and deposits that the bookings and the allowance lines already hold.
void add_known_private_amounts(records::EuerPreview& preview, const PeriodReview& review) {
  std::int64_t withdrawals = 0;
  std::int64_t deposits = 0;
  for (const Booking& booking : review.fiscalYearBookings)
    if (booking.privateShare && booking.category == private_withdrawals)
      withdrawals = tax::add_saturating(withdrawals, booking.amountEurCents);
  for (const records::EuerLine& line : preview.lines)
    if (line.code == "108") withdrawals = tax::add_saturating(withdrawals, line.cents);
  // Income lines count with their VAT, so 10000 and 1900 raise the withdrawals by 11900. Other
  // lines raise the deposits by `cents` alone. Lines without a category are skipped.
  for (const AllowanceLine& line : review.allowanceLines) {
    if (!line.kind.category) continue;
    if (line.kind.direction == AllowanceDirection::income)
      withdrawals = tax::add_saturating(withdrawals, tax::add_saturating(line.cents, line.vatCents));
    else
      deposits = tax::add_saturating(deposits, line.cents);
  }
  preview.knownWithdrawalsCents = withdrawals;
  preview.knownDepositsCents = deposits;
}

// A fiscal year or a short fiscal year; a quarter or a month is no year.
Status check_year_key(std::string_view year) {
  // An unreadable key and a readable one of another kind, such as a quarter, end in the same
  // message.
  const auto period = tax::parse_period_key(year);
  if (!period || !is_fiscal_year_period(*period))
    return fail(i18n::translate("core-storage.reportYearInvalid"));
  return {};
}

// The preview and the depreciation of the reviewed fiscal year `year`.
Result<EuerFigures> figures_of_review(database::Connection& connection, std::string_view year, PeriodReview review) {
  records::EuerPreview preview;
  // The lines must be in place before the totals and the private amounts are computed, since both
  // read `preview.lines`.
  preview.lines = build_euer_line_list(euer_lines(fiscal_year_euer_input(review)).lines);
  tax::sort_by_kennzahl_order(
      preview.lines,
      [](const records::EuerLine& line) -> std::optional<std::string_view> { return line.code; });
  add_totals(preview);

  const records::AccountingProfile profile = TRY(workspace::load_accounting_profile(connection));
  add_known_private_amounts(preview, review);
  // The known amounts stay as they are. Known 5000 and further 2000 give 7000 in
  // `withdrawalsCents`, with 5000 still in `knownWithdrawalsCents`.
  preview.withdrawalsCents = preview.knownWithdrawalsCents;
  preview.depositsCents = preview.knownDepositsCents;
  // Looked up by the exact key, so "2025" and "2025-R" have separate inputs. Without an entry the
  // totals equal the known amounts.
  if (auto inputs = profile.years.find(std::string(year)); inputs != profile.years.end()) {
    preview.withdrawalsCents =
        tax::add_saturating(preview.withdrawalsCents, inputs->second.furtherWithdrawalsCents.value_or(0));
    preview.depositsCents =
        tax::add_saturating(preview.depositsCents, inputs->second.furtherDepositsCents.value_or(0));
  }

  // Blockers come first in the list, warnings after them.
  preview.issues = review_issues(review.blockers);
  for (records::ReviewIssue& issue : review_issues(review.warnings))
    preview.issues.push_back(std::move(issue));
  return EuerFigures{std::move(preview), std::move(review.depreciationRows)};
}

}  // namespace

Result<records::EuerPreview> euer_preview(database::Connection& connection, const std::filesystem::path& root,
                                          std::string_view year) {
  return TRY(euer_figures(connection, root, year)).preview;
}

Result<EuerFigures> euer_figures(database::Connection& connection, const std::filesystem::path& root,
                                 std::string_view year) {
  // Checked before the review, so a wrong key fails without any of its work.
  TRY(check_year_key(year));
  PeriodReview review = TRY(review_accounting_period(connection, root, year, DatevChecks::skip));
  return figures_of_review(connection, year, std::move(review));
}

Result<records::EuerPreview> euer_preview(storage::Storage& storage, std::string_view year) {
  return TRY(euer_figures(storage, year)).preview;
}

Result<EuerFigures> euer_figures(storage::Storage& storage, std::string_view year) {
  TRY(check_year_key(year));
  // The workspace and the connection guard are locals that stay held until the figures are built,
  // because the review and the profile lookup still use them.
  auto workspace = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  const auto live =
      TRY(settlements::cached_live_settlements(storage, guard.connection(), receipts::settlement_reads()));
  PeriodReview review = TRY(review_accounting_period(guard.connection(), workspace.root(), year, DatevChecks::skip, *live));
  return figures_of_review(guard.connection(), year, std::move(review));
}

}  // namespace moraven::accounting
