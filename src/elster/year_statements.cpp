/*
 * Builds the statements of a year, its quarters and its months from one set of receipt rows. What
 * depends on the rows but not on the period is worked out once and shared by all of them. Each
 * statement is then built for its own period and gets the hints on conflicting and unconfirmed
 * receipts put in front of those it already has.
 */
#include "elster/year_statements.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "tax/period.hpp"
#include "tax/vat_hints.hpp"
#include "tax/year_report.hpp"

namespace moraven::elster {

namespace {

// Inserting into the set fails for an id already seen, which marks the repeat for removal; the ids
// that stay keep their order. A receipt with several rows is thus named once in a hint.
std::vector<std::string> without_repeats(std::vector<std::string> ids) {
  std::set<std::string> seen;
  std::erase_if(ids, [&](const std::string& id) { return !seen.insert(id).second; });
  return ids;
}

// The statement of a period with the conflict and not-yet-filed hints first,
// as the hints go in the order of their kinds.
VatStatement statement_of(std::span<const tax::SettledReceipt> rows, const tax::Period& period,
                          const VatStatementContext& context,
                          const StatementRowFacts& facts, std::span<const tax::OpenReceiptFacts> open_facts) {
  VatStatement statement = build_vat_statement(rows, period, context, facts);
  const auto range = tax::period_date_range(period, tax::FiscalYearSettings::calendar());
  // A period without a date range keeps its statement but gets neither of the two extra hints.
  if (!range) return statement;
  auto open = tax::unconfirmed_and_conflicted_in(open_facts, *range);
  // Conflicts are added before unconfirmed receipts, and this order is what the reader of the
  // hints gets. An empty id list adds no hint at all.
  std::vector<tax::VatHint> first;
  if (auto ids = without_repeats(std::move(open.conflicted)); !ids.empty())
    first.push_back(tax::build_vat_hint(tax::VatHintKind::payment_conflict, std::move(ids)));
  if (auto ids = without_repeats(std::move(open.unconfirmed)); !ids.empty())
    first.push_back(tax::build_vat_hint(tax::VatHintKind::unconfirmed, std::move(ids)));
  statement.hints.insert(statement.hints.begin(), std::make_move_iterator(first.begin()),
                         std::make_move_iterator(first.end()));
  return statement;
}

}  // namespace

YearVatStatements vat_statements_of_year(std::span<const tax::SettledReceipt> rows, std::int32_t year,
                                         const records::AccountingProfile& profile,
                                         const VatStatementContext& context,
                                         std::span<const std::string> payment_conflicts) {
  YearVatStatements statements;
  // Both results hold for the whole year, so they are computed before the loops rather than again
  // for each of the 17 statements.
  const StatementRowFacts facts = statement_row_facts(rows, context);
  const auto open = tax::open_receipt_facts(rows, payment_conflicts, profile, context.smallBusiness.ends);
  statements.year = statement_of(rows, tax::Period::of_year(year), context, facts, open);
  // Filled in calendar order, so index 0 is the first quarter, and in the months below index 2 is
  // March.
  for (std::uint8_t quarter = 1; quarter <= 4; ++quarter)
    statements.quarters.push_back(statement_of(rows, tax::Period::of_quarter(year, quarter), context, facts, open));
  for (std::uint8_t month = 1; month <= 12; ++month)
    statements.months.push_back(statement_of(rows, tax::Period::of_month(year, month), context, facts, open));
  return statements;
}

}  // namespace moraven::elster
