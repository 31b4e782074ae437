/*
 * Builds the trade-tax return from gathered figures, with trade_tax_lines as the driver. It
 * collects the stops, settles description and address, then sums the periods and derives add-back,
 * loss offset, earnings, base amount and tax, each step feeding the next. A stop does not end the
 * calculation, so the result is filled in even when the return may not be sent. Sums stay in 128
 * bits until they are stored or handed to a 64-bit step.
 */
#include "country/de/trade_tax.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "i18n/translate.hpp"
#include "tax/dates.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::country::de {

namespace {

// Sums and products of amounts are taken in 128 bits and held at the 64-bit
// limits, so no typed figure can overflow them.
using Wide = __int128;

// These amounts are in cents: 200,000 EUR, 1,000,000 EUR and 100 EUR.
constexpr std::int64_t additions_allowance = 20'000'000;
constexpr std::int64_t full_loss_offset_limit = 100'000'000;
constexpr std::int64_t rounding_unit = 10'000;
constexpr std::size_t description_length = 25;

std::int64_t clamped(Wide value) {
  constexpr Wide largest = std::numeric_limits<std::int64_t>::max();
  constexpr Wide smallest = std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::clamp(value, smallest, largest));
}

// Absent, zero and negative entries all become 0, so one test for > 0 decides about the form line
// and, for the loss, the offset too.
std::int64_t positive_or_zero(const std::optional<std::int64_t>& cents) {
  return cents && *cents > 0 ? *cents : 0;
}

// The labels of the form lines are German in every interface language.
TradeTaxLine form_line(std::string_view number, std::string_view label_key, std::int64_t cents) {
  return {std::string(number), std::string(i18n::translate(i18n::Language::de, label_key)), cents};
}

// Ties an amount of a period to its label and form lines through a member pointer, so one loop can
// write all the amounts. The index into numbers is the period's position and must be 0 or 1.
struct PeriodLine {
  std::string_view label_key;
  std::int64_t TradeTaxPeriod::*amount;
  std::array<std::string_view, 2> numbers;  // first and second period of the year
};

// The order here is the order in which a period's lines appear in the return.
constexpr PeriodLine period_lines[] = {
    {"core-accounting.tradeTaxInterest", &TradeTaxPeriod::interest, {"50", "58"}},
    {"core-accounting.tradeTaxMovable", &TradeTaxPeriod::movable, {"53", "61"}},
    {"core-accounting.tradeTaxElectric", &TradeTaxPeriod::electric, {"54", "62"}},
    {"core-accounting.tradeTaxImmovable", &TradeTaxPeriod::immovable, {"55", "63"}},
    {"core-accounting.tradeTaxLicences", &TradeTaxPeriod::licences, {"56", "64"}},
};
constexpr std::array<std::string_view, 2> foreign_licence_numbers = {"57", "65"};

void add_period_lines(std::vector<TradeTaxLine>& lines, const TradeTaxPeriod& period, std::size_t row) {
  for (const PeriodLine& line : period_lines) {
    const std::int64_t cents = period.*line.amount;
    if (cents > 0) lines.push_back(form_line(line.numbers[row], line.label_key, cents));
  }
  // Written even at 0 once there are licences. That condition also keeps the upper bound of the
  // clamp from falling below its lower bound of 0.
  if (period.licences > 0)
    lines.push_back(form_line(foreign_licence_numbers[row], "core-accounting.tradeTaxLicencesForeign",
                              std::clamp<std::int64_t>(period.licencesForeign, 0, period.licences)));
}

// The weighted rents, interest and licences of one period, truncated.
Wide additions_of(const TradeTaxPeriod& period) {
  // The percentages are summed before the single division, so at most one cent is lost per period:
  // 99 cents of movable rent give 1,980 / 100 = 19. Foreign licences are left out because they are
  // a part of the licences, not an extra amount.
  return (Wide{period.interest} * 100 + Wide{period.movable} * 20 + Wide{period.electric} * 10 +
          Wide{period.immovable} * 50 + Wide{period.licences} * 25) /
         100;
}

// At most 25 characters, cut after a whole word where the text is longer.
std::string form_description(std::string_view text) {
  text = tax::trim_white_space(text);
  if (tax::character_count(text) <= description_length) return std::string(text);
  // One character beyond the limit is taken so that a word ending exactly at character 25 is kept:
  // its following space is then the last one found.
  const std::string_view head = tax::leading_characters(text, description_length + 1);
  const std::size_t space = head.rfind(' ');
  // A single long word has no place to break and is cut at the limit.
  if (space == std::string_view::npos) return std::string(tax::leading_characters(text, description_length));
  std::string_view kept = head.substr(0, space);
  // Drops separators left dangling by the cut, so "Malerbetrieb, Lackiererei, Trockenbau" becomes
  // "Malerbetrieb" without its comma.
  while (!kept.empty() &&
         (kept.back() == ',' || kept.back() == ';' || kept.back() == '-' || kept.back() == ' '))
    kept.remove_suffix(1);
  return std::string(kept);
}

// The premises' entry when it holds more than white space, else the sender's.
std::string place_of_business(const std::optional<std::string>& premises, std::string_view sender) {
  if (premises) {
    const std::string_view own = tax::trim_white_space(*premises);
    if (!own.empty()) return std::string(own);
  }
  return std::string(tax::trim_white_space(sender));
}

// The start date only matters in the year the business began and the year after.
std::optional<std::string> recent_start(const std::optional<std::string>& began_on, std::int32_t year) {
  if (!began_on || began_on->size() < 4) return std::nullopt;
  int began_year = 0;
  const char* first = began_on->data();
  const auto [end, error] = std::from_chars(first, first + 4, began_year);
  // Parsing stops quietly at the first non-digit, so the end must be checked to demand that all
  // four characters were read.
  if (error != std::errc{} || end != first + 4) return std::nullopt;
  // For 2025 this admits the start years 2024 and 2025.
  if (began_year < year - 1 || began_year > year) return std::nullopt;
  return tax::german_date(*began_on);
}

// The checks are independent, so several stops can apply at once. They follow the order of the
// enum, and the caller appends the last two kinds itself.
std::vector<TradeTaxStop> stops_of(const TradeTaxFigures& figures) {
  std::vector<TradeTaxStop> stops;
  // An activity that is not set also compares unequal and gives this stop.
  if (figures.activity != "trade") stops.push_back(TradeTaxStop::not_trade);
  if (figures.inputs.severalMunicipalities) stops.push_back(TradeTaxStop::several_municipalities);
  if (figures.inputs.outOfScope) stops.push_back(TradeTaxStop::out_of_scope);
  if (figures.periods.empty() ||
      std::ranges::any_of(figures.periods, [](const TradeTaxPeriod& p) { return !p.profit.has_value(); }))
    stops.push_back(TradeTaxStop::profit_open);
  return stops;
}

}  // namespace

std::int64_t trade_earnings_of(std::int64_t cents) {
  // Clamping comes first because integer division rounds toward zero, which would round a negative
  // amount up.
  return std::max<std::int64_t>(cents, 0) / rounding_unit * rounding_unit;
}

std::int64_t trade_tax_measure_of(std::int64_t earnings_cents) {
  // Earnings below the allowance are raised to it and give 0. Rounding to full 100 EUR is left to
  // trade_earnings_of: 5,000,000 cents give 89,250,000 / 100,000 = 892 EUR.
  const Wide earnings = std::max(earnings_cents, trade_tax_allowance_cents);
  return clamped((earnings * 35 - Wide{trade_tax_allowance_cents} * 35) / 100'000 * 100);
}

std::int64_t trade_tax_at_rate(std::int64_t measure_cents, double rate) {
  // Filtering the rate first keeps NaN away from the comparisons below, which it would pass
  // through to the cast.
  const double factor = std::isfinite(rate) && rate > 0 ? rate : 0.0;
  const double value = std::floor(static_cast<double>(measure_cents) * factor / 100.0);
  // 2^63 is the first double above the 64-bit range.
  constexpr double limit = 9223372036854775808.0;
  // A product too large for a double becomes infinity and is caught here as well.
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

TradeTaxReturn trade_tax_lines(const TradeTaxFigures& figures) {
  const records::TradeTaxInputs& inputs = figures.inputs;
  TradeTaxReturn result;
  result.year = figures.year;
  result.stops = stops_of(figures);
  result.description = form_description(figures.description);
  if (result.description.empty()) result.stops.push_back(TradeTaxStop::description_missing);
  // Postcode and city are chosen separately, so one may come from the premises and the other from
  // the sender.
  result.postcode = place_of_business(inputs.premisesPostcode, figures.senderPostcode);
  result.city = place_of_business(inputs.premisesCity, figures.senderCity);
  if (result.postcode.empty() || result.city.empty()) result.stops.push_back(TradeTaxStop::premises_missing);

  Wide profit = 0;
  Wide additions = 0;
  for (const TradeTaxPeriod& period : figures.periods) {
    // A profit that is not final counts as 0 here; stops_of has already recorded it.
    profit += period.profit.value_or(0);
    additions += additions_of(period);
  }
  result.lines.push_back(form_line("39", "core-accounting.tradeTaxProfit", clamped(profit)));
  // Only the lines are limited to two periods; the sums above include every period.
  for (std::size_t row = 0; row < std::min<std::size_t>(figures.periods.size(), 2); ++row)
    add_period_lines(result.lines, figures.periods[row], row);
  const std::int64_t property_tax = positive_or_zero(inputs.propertyTaxCents);
  const std::int64_t loss = positive_or_zero(inputs.lossCarryforwardCents);
  if (property_tax > 0)
    result.lines.push_back(form_line("87", "core-accounting.tradeTaxPropertyTax", property_tax));
  if (loss > 0) result.lines.push_back(form_line("148", "core-accounting.tradeTaxLoss", loss));

  // The allowance applies once to the year's sum, not per period: 25,000,000 cents leave 5,000,000
  // above it, and a quarter is 1,250,000.
  const Wide add_back = additions > additions_allowance ? (additions - additions_allowance) / 4 : 0;
  result.addBackCents = clamped(add_back);
  const Wide before_loss = profit + add_back - property_tax;
  result.earningsBeforeLossCents = clamped(before_loss);
  Wide offset = 0;
  if (loss > 0 && before_loss > 0) {
    constexpr Wide limit = full_loss_offset_limit;
    // Earnings of 200,000,000 cents allow 100,000,000 in full plus 60 % of the other 100,000,000,
    // so 160,000,000. Up to the limit the second term is 0. The next step caps the offset at the
    // loss that exists.
    offset = std::min(before_loss, limit) + (std::max(before_loss, limit) * 60 - limit * 60) / 100;
    offset = std::min(offset, Wide{loss});
  }
  result.earningsCents = trade_earnings_of(clamped(before_loss - offset));
  result.measureCents = trade_tax_measure_of(result.earningsCents);
  if (figures.rate) result.tradeTaxCents = trade_tax_at_rate(result.measureCents, *figures.rate);
  result.beganOn = recent_start(inputs.beganOn, figures.year);
  // Compares the amount before rounding and before the loss, so 2,450,001 cents require a return
  // although the base amount is 0.
  result.required = loss > 0 || before_loss > trade_tax_allowance_cents;
  return result;
}

}  // namespace moraven::country::de
