/*
 * Values the private use of a company car and splits it into dated lines. company_car_lines first
 * has car_costs collect the year's costs and the monthly VAT bases, since both methods need them
 * as a cap or as a base. Either one_percent_method or logbook_method then fills a PrivateUse, and
 * private_use_lines turns that into lines whose private use adds up to the yearly target. Month
 * numbers (year × 12 + month − 1) are the common key of all monthly values.
 */
#include "accounting/allowance_lines_car.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "accounting/allowance_lines_rows.hpp"
#include "accounting/depreciation.hpp"
#include "i18n/translate.hpp"
#include "records/money.hpp"
#include "tax/cents.hpp"
#include "tax/profile_settings.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

namespace {

using records::CompanyCar;
using records::round_to_cents;
using tax::add_saturating;
using tax::sub_saturating;

// Cents by month number, ascending.
using MonthCents = std::map<std::int64_t, std::int64_t>;

// Rounds each product to whole cents, so percentages taken month by month can differ in sum from
// the percentage of the total. private_use_lines evens that out at the year's end.
std::int64_t percent_of(std::int64_t cents, std::int64_t percent) {
  return round_to_cents(static_cast<double>(percent) * static_cast<double>(cents) / 100.0);
}

// Counts days from 1970-01-01, so two results can be subtracted to get a distance in days.
std::optional<std::int64_t> day_number(std::string_view text) {
  std::optional<tax::Date> date = tax::parse_iso_date(text);
  if (!date) return std::nullopt;
  return std::chrono::sys_days{*date}.time_since_epoch().count();
}

// The share of a leasing payment that falls on the year by its service
// period, whichever year it was paid in.
std::int64_t leasing_share_of_year(const tax::SettledReceipt& row, std::int64_t cost,
                                   const tax::TextRange& year) {
  auto [start_text, end_text] = tax::service_period_of(row.receipt);
  std::optional<std::int64_t> start = day_number(start_text), end = day_number(end_text),
                              first = day_number(year.from), last = day_number(year.to);
  if (!start || !end || !first || !last) return 0;
  std::int64_t total = *end - *start;
  // Both ends belong to the period, hence the + 1 below. A payment of 62,000 cents for 1 December
  // to 31 January covers 62 days; 31 of them fall in the year starting in January, which gives
  // 31,000 cents.
  std::int64_t overlap = std::min(*end, *last) - std::max(*start, *first);
  // A negative overlap means the periods do not touch, a negative total that the service period
  // ends before it starts. Zero is valid in both cases and stands for one day.
  if (total < 0 || overlap < 0) return 0;
  return round_to_cents(static_cast<double>(overlap + 1) * static_cast<double>(cost) /
                        static_cast<double>(total + 1));
}

// What the car cost in the year, and the VAT base of its costs with
// deductible input VAT by month.
struct CarCosts {
  // Depreciation and leasing enter at listPricePercent, other costs in full.
  std::int64_t cents = 0;
  // Holds only months taxed regularly; the amounts are not reduced by listPricePercent.
  MonthCents vatBase;
};

// The ids of every settlement entry of the car's receipts.
std::set<std::string> car_entry_ids(const settlements::SettlementState& state,
                                    std::span<const DepreciationRow> car_rows) {
  // car_costs recognises repayments of the car's financing by these ids, whatever category the
  // payment row has.
  std::set<std::string> ids;
  for (const DepreciationRow& row : car_rows) {
    auto found = state.settlements.find(row.receiptId);
    if (found == state.settlements.end()) continue;
    for (const records::Entry& entry : found->second.entries) ids.insert(entry.id);
  }
  return ids;
}

CarCosts car_costs(const AllowanceYear& year, const CompanyCar& car,
                   std::span<const DepreciationRow> car_rows, const AllowanceSources& sources) {
  CarCosts costs;
  for (const DepreciationRow& row : car_rows)
    costs.cents = add_saturating(costs.cents, percent_of(row.depreciationCents, car.listPricePercent));
  std::set<std::string> entry_ids = car_entry_ids(sources.state, car_rows);
  tax::FiscalYearSettings settings = tax::fiscal_settings_of(year.profile);
  tax::AssetSaleSet asset_sales = tax::asset_sale_set(sources.rows);
  tax::VatBasisSettings basis = tax::vat_basis_of(year.profile);

  // Each row passes two separate tests, one for the yearly cost and one for the VAT base. They use
  // different dates, so a row can count for one and not for the other.
  for (const tax::SettledReceipt& row : sources.rows) {
    std::optional<std::int64_t> cost = own_expense_cost(row);
    if (!cost) continue;
    bool car_category = is_car_cost_category(row.receipt.category);
    // Must come before the date test: a payment made in another year can still cover days of this
    // one.
    if (row.receipt.category == car_leasing_category && row.receipt.serviceEndDate && row.paymentDate) {
      costs.cents = add_saturating(
          costs.cents, percent_of(leasing_share_of_year(row, *cost, year.range), car.listPricePercent));
    } else if (euer_date_within(row, settings, year.range)) {
      std::optional<std::string> payment_id = payment_id_of(row);
      // Checked before the leasing category, so a repayment counts in full and is not reduced by
      // listPricePercent.
      if (row.financingRepayment && payment_id && entry_ids.contains(*payment_id))
        costs.cents = add_saturating(costs.cents, *cost);
      else if (row.receipt.category == car_leasing_category)
        costs.cents = add_saturating(costs.cents, percent_of(*cost, car.listPricePercent));
      else if (car_category)
        costs.cents = add_saturating(costs.cents, *cost);
    }
    // Repayments outside the car categories end here: they add to the cost but never to the VAT
    // base.
    if (!car_category) continue;
    std::optional<tax::EurAmounts> eur = tax::eur_amounts_for_payment(row.receipt, row.paidAmountEur);
    if (!eur || eur->deductibleVatCents == 0) continue;
    std::optional<std::string> tax_date = tax::tax_date(row, asset_sales, basis);
    if (!tax_date || !year.range.contains(*tax_date)) continue;
    std::int64_t month = month_index(*tax_date);
    if (month_is_standard_taxed(month, sources.smallBusinessYears, sources.taxModelOfYear))
      costs.vatBase[month] = add_saturating(costs.vatBase[month], *cost);
  }
  return costs;
}

// What the private use amounts to and how it is split over the lines.
struct PrivateUse {
  MonthCents vatValues;           // private use with VAT, by month
  std::int64_t targetCents = 0;   // the private use of the year, lines with VAT included
  std::int64_t capCents = 0;      // the cost cap's correction (1 % method)
  std::int64_t commuteCents = 0;  // trips between home and the first place of business
  std::int64_t monthlyCents = 0;  // the 1 % value of a month (1 % method)
};

// A missing percentage gives a zero for each month, and private_use_lines drops those lines later.
MonthCents vat_share_of_base(const MonthCents& base, std::optional<std::uint8_t> private_percent) {
  MonthCents values;
  for (const auto& [month, cents] : base) values[month] = percent_of(cents, private_percent.value_or(0));
  return values;
}

PrivateUse one_percent_method(const CompanyCar& car, const records::YearInputs& inputs,
                              std::span<const std::int64_t> months, const CarCosts& costs,
                              const AllowanceSources& sources) {
  PrivateUse use;
  std::int64_t count = static_cast<std::int64_t>(months.size());
  // The integer division comes before the factor 100 and so cuts to whole euros: a listPrice of
  // 45,650 at 50 percent gives 228, which is 22,800 cents.
  use.monthlyCents = static_cast<std::int64_t>(car.listPrice) * car.listPricePercent / 10'000 * 100;
  // Three percent of the monthly value for each kilometre, 684 cents for 22,800. The monthly value
  // is a multiple of 100, so nothing is lost.
  std::int64_t per_kilometre_month = 3 * use.monthlyCents / 100;
  use.commuteCents =
      std::min(inputs.commuteKilometers.value_or(0) * count * per_kilometre_month, costs.cents);
  std::int64_t year_value = use.monthlyCents * count;
  // The commute uses up the costs first and private use gets at most the rest. With a year value
  // of 273,600, costs of 300,000 and a commute of 82,080, 217,920 remain and capCents becomes
  // -55,680. The correction is never positive.
  std::int64_t private_use = std::min(year_value, std::max<std::int64_t>(costs.cents - use.commuteCents, 0));
  use.targetCents = year_value;
  use.capCents = private_use - year_value;
  if (car.inputVat) {
    // Starts from the full list price without listPricePercent: 45,650 gives 80 × 456 = 36,480
    // cents, which can exceed the monthly value.
    std::int64_t vat_value = 80 * static_cast<std::int64_t>(car.listPrice / 100);
    for (std::int64_t month : months)
      if (month_is_standard_taxed(month, sources.smallBusinessYears, sources.taxModelOfYear))
        use.vatValues[month] = vat_value;
  } else {
    use.vatValues = vat_share_of_base(costs.vatBase, car.privatePercent);
  }
  return use;
}

// Takes the costs by value because it adds to their VAT base. That addition has to follow the
// yearly percentages only in meaning: costs.cents itself stays unchanged.
PrivateUse logbook_method(const CompanyCar& car, std::span<const std::int64_t> months, CarCosts costs,
                          std::span<const DepreciationRow> car_rows, const AllowanceSources& sources) {
  PrivateUse use;
  use.targetCents = percent_of(costs.cents, car.privatePercent.value_or(0));
  use.commuteCents = percent_of(costs.cents, car.commutePercent.value_or(0));
  if (car.inputVat) {
    for (std::int64_t month : months) {
      if (!month_is_standard_taxed(month, sources.smallBusinessYears, sources.taxModelOfYear)) continue;
      for (const DepreciationRow& row : car_rows) {
        std::int64_t age = month - month_index(row.acquisitionDate);
        // Spreads the purchase cost over 60 months, with the month of purchase as age 0. A cost of
        // 3,000,000 cents adds 50,000 to each month.
        if (age < 0 || age > 59) continue;
        costs.vatBase[month] =
            add_saturating(costs.vatBase[month], round_to_cents(static_cast<double>(row.costCents) / 60.0));
      }
    }
  }
  use.vatValues = vat_share_of_base(costs.vatBase, car.privatePercent);
  return use;
}

void drop_empty_lines(std::vector<AllowanceLine>& lines) {
  std::erase_if(lines, [](const AllowanceLine& line) { return line.cents == 0; });
}

std::vector<AllowanceLine> private_use_lines(const PrivateUse& use, bool logbook,
                                             std::span<const std::int64_t> months,
                                             std::int64_t distance_allowance, const std::string& last_day) {
  std::vector<AllowanceLine> lines;
  for (const auto& [month, cents] : use.vatValues)
    lines.push_back({last_day_of_month(month), allowance_kind("kz106-ust"), cents, percent_of(cents, 19)});
  if (!logbook) {
    for (std::int64_t month : months) {
      auto vat = use.vatValues.find(month);
      std::int64_t with_vat = vat == use.vatValues.end() ? 0 : vat->second;
      // Together with the VAT line of the same month this makes up the monthly value. It turns
      // negative when the VAT value is larger: 22,800 − 36,480 = -13,680.
      lines.push_back({last_day_of_month(month), allowance_kind("kz106"), use.monthlyCents - with_vat, 0});
    }
  }
  drop_empty_lines(lines);

  std::int64_t booked = 0;
  for (const AllowanceLine& line : lines) booked = add_saturating(booked, line.cents);
  // What the monthly lines miss of the target. With a logbook there are no monthly lines without
  // VAT, so a target of 500,000 with 320,000 on VAT lines leaves 180,000 for a single line at the
  // year's end.
  std::int64_t difference = sub_saturating(use.targetCents, booked);
  auto year_end_line = std::find_if(lines.begin(), lines.end(), [&](const AllowanceLine& line) {
    return line.kind.id == "kz106" && line.date == last_day;
  });
  if (year_end_line != lines.end())
    year_end_line->cents = add_saturating(year_end_line->cents, difference);
  else
    lines.push_back({last_day, allowance_kind("kz106"), difference, 0});

  // Added only after the difference is taken, because the target covers private use alone.
  // Earlier, these amounts would count as booked and distort it.
  lines.push_back({last_day, allowance_kind("kz106-deckelung"), use.capCents, 0});
  lines.push_back({last_day, allowance_kind("kz142"), use.commuteCents, 0});
  lines.push_back(
      {last_day, allowance_kind("kz176-firmenwagen"), std::min(distance_allowance, use.commuteCents), 0});
  // Runs again because the difference and the three lines above may be zero.
  drop_empty_lines(lines);
  return lines;
}

}  // namespace

// Counts the car's calendar months from the start of the fiscal year. If it starts in July,
// September to March gives the offsets 2 to 8, so seven months. An end that lies before the start
// in that order gives an empty list.
std::vector<std::int64_t> car_months(const CompanyCar& car, const tax::TextRange& range) {
  std::int64_t first_month = month_index(range.from);
  unsigned start_month = static_cast<unsigned>(((first_month % 12) + 12) % 12) + 1;
  std::int64_t from_offset = (car.fromMonth + 12 - start_month) % 12;
  std::int64_t to_offset = (car.toMonth + 12 - start_month) % 12;
  std::vector<std::int64_t> months;
  for (std::int64_t offset = from_offset; offset <= to_offset; ++offset)
    months.push_back(first_month + offset);
  return months;
}

std::expected<std::vector<AllowanceLine>, IssueTexts> company_car_lines(const AllowanceYear& year,
                                                                        const records::YearInputs& inputs,
                                                                        std::int64_t distance_allowance_cents,
                                                                        const AllowanceSources& sources) {
  // The caller must have checked that companyCar is set.
  const CompanyCar& car = *inputs.companyCar;
  DepreciationResult depreciation = compute_depreciation(sources.rows, year.range.from, year.range.to);
  // Every remaining row counts as a cost of the car, so other assets have to go first.
  std::erase_if(depreciation.rows,
                [](const DepreciationRow& row) { return row.category != car_asset_category; });
  const std::vector<DepreciationRow>& car_rows = depreciation.rows;
  CarCosts costs = car_costs(year, car, car_rows, sources);

  // Without this stop the missing share would be read as 0 and the VAT lines would silently
  // vanish.
  if (!car.logbook && !car.inputVat && !car.privatePercent && !costs.vatBase.empty()) {
    auto text = [&](i18n::Language language) {
      return i18n::translate(language, "core-accounting.companyCarVatShareMissing",
                             {{"year", year_name(language, year)}});
    };
    return std::unexpected(IssueTexts{text(i18n::interface_language()), text(i18n::Language::de)});
  }
  std::vector<std::int64_t> months = car_months(car, year.range);
  // Only one branch runs, so the move does not affect the costs the other method reads.
  PrivateUse use = car.logbook ? logbook_method(car, months, std::move(costs), car_rows, sources)
                               : one_percent_method(car, inputs, months, costs, sources);
  return private_use_lines(use, car.logbook, months, distance_allowance_cents, year.range.to);
}

}  // namespace moraven::accounting
