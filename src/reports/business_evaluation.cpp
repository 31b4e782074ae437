/*
 * Sums confirmed payment rows into revenue, cost groups and a result, over three date spans at
 * once. bwa_evaluation loads the profile and the live settlement slices under the workspace lock,
 * passes the slices through the tax view and hands them to evaluate_business, which needs no
 * storage and can run on plain rows. There a row is either skipped, added to one group, or counted
 * as unconverted when it has no euro amount. Dates are compared as YYYY-MM-DD text throughout, so
 * text order stands for date order.
 */
#include "reports/business_evaluation.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "reports/report_tax_view.hpp"
#include "settlements/replay.hpp"
#include "tax/profile_settings.hpp"
#include "tax/receipt_class.hpp"
#include "tax/small_business.hpp"
#include "tax/vat_amounts.hpp"
#include "workspace/settings.hpp"

namespace moraven::reports {

namespace {

// The order here is the order of the costs in the report. Each name that bwa_cost_group can return
// must be in this list, because evaluate_business dereferences the group it looks up without a
// check.
constexpr std::array<std::string_view, 7> kCostGroups = {"goods",     "personnel", "premises", "vehicles",
                                                         "marketing", "office",    "other"};

struct GroupCategories {
  std::string_view group;
  std::initializer_list<std::string_view> categories;
};

// There is no entry for "other": it is what bwa_cost_group returns when a category is in none of
// these lists.
const std::array<GroupCategories, 6> kCategories{{
    {"goods", {"Wareneinkauf"}},
    {"personnel", {"Löhne & Gehälter", "Sozialabgaben"}},
    {"premises", {"Miete & Pacht", "Sonstige Raumkosten", "Arbeitszimmer"}},
    {"vehicles", {"Reisen", "Fahrtkosten", "Kfz-Leasing", "Kfz-Steuer & Versicherung", "Kfz-Betriebskosten"}},
    {"marketing", {"Marketing", "Bewirtung", "Geschenke"}},
    {"office", {"Büro", "Fachliteratur", "Arbeitsmittel", "Software", "Telefon & Internet", "Porto & Versand"}},
}};

// The year of a YYYY-MM-DD text one lower; other texts stay as they are.
std::string same_date_previous_year(std::string_view date) {
  std::string out(date);
  if (out.size() < 4 || !std::all_of(out.begin(), out.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
    return out;
  int year = std::stoi(out.substr(0, 4)) - 1;
  // The year 0000 has no year before it that fits four digits, so its text stays unchanged.
  if (year < 0) return out;
  // Zeros keep the year at four digits, so text order still holds: 1000-05-01 becomes 0999-05-01.
  const std::string digits = std::to_string(year);
  out.replace(0, 4, std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits);
  return out;
}

// Both ends belong to the span.
bool within(std::string_view date, std::string_view from, std::string_view to) { return from <= date && date <= to; }

// The three tests are independent: a payment inside the month also counts in the year to date.
void add(BwaGroup& group, std::int64_t cents, std::string_view date, std::string_view month,
         const tax::TextRange& year, const tax::TextRange& previous) {
  if (date.starts_with(month)) group.monthCents += cents;
  if (within(date, year.from, year.to)) group.yearCents += cents;
  if (within(date, previous.from, previous.to)) group.previousCents += cents;
}

}  // namespace

std::string_view bwa_cost_group(std::string_view category) {
  for (const auto& [group, categories] : kCategories)
    if (std::ranges::find(categories, category) != categories.end()) return group;
  return "other";
}

Result<BwaReport> evaluate_business(std::span<const tax::SettledReceipt> rows, const tax::FiscalYearSettings& settings,
                                    std::string_view month) {
  const auto fiscal_year = tax::fiscal_year_range_of_date(settings, std::string(month) + "-01");
  if (month.size() != 7 || !fiscal_year) return fail(i18n::translate("core-storage.reportYearInvalid"));
  // Day 31 is only an upper bound for text comparison and need not exist. For 2025-02 the span
  // ends at 2025-02-31, and one year earlier at 2024-02-31, which still takes in 29 February 2024.
  const tax::TextRange year{fiscal_year->from, std::string(month) + "-31"};
  const tax::TextRange previous{same_date_previous_year(year.from), same_date_previous_year(year.to)};
  // Built from all rows before the loop, since the turnover test of one row needs the whole set.
  const tax::AssetSaleSet asset_sales = tax::asset_sale_set(rows);

  BwaReport report;
  report.revenue.group = "revenue";
  for (std::string_view group : kCostGroups) report.costs.push_back({.group = std::string(group)});
  for (const tax::SettledReceipt& row : rows) {
    const records::Receipt& receipt = row.receipt;
    if (!row.paymentDate || tax::is_invoice_draft(receipt) || tax::is_non_invoice_document(receipt) ||
        receipt.taxPayment)
      continue;
    std::optional<std::int64_t> cents;
    BwaGroup* group = nullptr;
    if (receipt.kind == "income") {
      if (!tax::is_counted_turnover(receipt, asset_sales)) continue;
      if (const auto eur = tax::eur_amounts_for_payment(receipt, row.paidAmountEur)) cents = eur->netCents;
      group = &report.revenue;
    } else {
      if (receipt.asset) continue;
      cents = tax::business_share_eur_cents(row);
      const std::string_view name = bwa_cost_group(receipt.category);
      group = &*std::ranges::find(report.costs, name, &BwaGroup::group);
    }
    // No sum can take a payment without a euro amount. It is reported only when it falls in the
    // year to date; one from the previous span leaves no trace.
    if (!cents) {
      if (within(*row.paymentDate, year.from, year.to)) ++report.unconverted;
      continue;
    }
    add(*group, *cents, *row.paymentDate, month, year, previous);
  }
  // The copy brings revenue's three sums along with its name, so the name is replaced before the
  // costs are subtracted.
  report.result = report.revenue;
  report.result.group = "result";
  for (const BwaGroup& cost : report.costs) {
    report.result.monthCents -= cost.monthCents;
    report.result.yearCents -= cost.yearCents;
    report.result.previousCents -= cost.previousCents;
  }
  return report;
}

Result<BwaReport> bwa_evaluation(storage::Storage& storage, std::string_view month) {
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  const records::AccountingProfile profile = TRY(workspace::load_accounting_profile(connection));
  const auto live = TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()));
  const ReportTaxView view = TRY(report_tax_view(connection, profile, live->state.paymentSlices));
  // evaluate_business only borrows its rows as a span, so this vector, which with_tax_view works
  // with, has to live until that call has returned.
  std::vector<tax::SettledReceipt> changed;
  return evaluate_business(with_tax_view(view, live->state.paymentSlices, changed),
                           tax::fiscal_settings_of(profile), month);
}

}  // namespace moraven::reports
