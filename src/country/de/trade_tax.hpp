#pragma once
// The German trade-tax return (GewSt 1 A) of one calendar year for a sole
// proprietorship with one place of business: the form lines, the trade
// earnings, the base amount and the trade tax at the municipality's rate,
// whether a return is required, and what keeps it from being sent.
// Computed from figures the caller gathers; nothing here reads the workspace.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/accounting_profile.hpp"
#include "records/json_form.hpp"

namespace moraven::country::de {

// The figures of one fiscal-year period of the year, in cents.
struct TradeTaxPeriod {
  std::optional<std::int64_t> profit;  // none while the period's profit is not final
  std::int64_t interest = 0;
  std::int64_t movable = 0;
  std::int64_t electric = 0;
  std::int64_t immovable = 0;
  std::int64_t licences = 0;
  std::int64_t licencesForeign = 0;
  friend bool operator==(const TradeTaxPeriod&, const TradeTaxPeriod&) = default;
};

struct TradeTaxFigures {
  std::optional<double> rate;  // percent: 400 means 400 %
  std::string description;
  std::vector<TradeTaxPeriod> periods;  // in the year's order; lines only for the first two
  records::TradeTaxInputs inputs;
  std::string senderPostcode;
  std::string senderCity;
  std::optional<std::string> activity;
  std::int32_t year = 0;
};

struct TradeTaxLine {
  std::string line;   // the form line number
  std::string field;  // its German label
  std::int64_t cents = 0;
  friend bool operator==(const TradeTaxLine&, const TradeTaxLine&) = default;
};

// In the order in which they are checked and listed.
enum class TradeTaxStop : std::uint8_t {
  not_trade,
  several_municipalities,
  out_of_scope,
  profit_open,
  description_missing,
  premises_missing,
};

struct TradeTaxReturn {
  std::int32_t year = 0;
  std::string description;
  std::string postcode;
  std::string city;
  std::optional<std::string> beganOn;  // DD.MM.YYYY
  std::vector<TradeTaxLine> lines;
  std::int64_t earningsBeforeLossCents = 0;
  std::int64_t addBackCents = 0;
  std::int64_t earningsCents = 0;
  std::int64_t measureCents = 0;
  std::optional<std::int64_t> tradeTaxCents;  // none without a rate
  bool required = false;
  std::vector<TradeTaxStop> stops;  // the return may be sent only when empty
  friend bool operator==(const TradeTaxReturn&, const TradeTaxReturn&) = default;
};

[[nodiscard]] TradeTaxReturn trade_tax_lines(const TradeTaxFigures& figures);

// The allowance of a sole proprietorship: 24,500 EUR.
inline constexpr std::int64_t trade_tax_allowance_cents = 2'450'000;

// The trade earnings of an amount: clamped at 0 and rounded down to full 100 EUR.
[[nodiscard]] std::int64_t trade_earnings_of(std::int64_t cents);

// The base amount: 3.5 % of the earnings above the allowance, in whole
// euros rounded down.
[[nodiscard]] std::int64_t trade_tax_measure_of(std::int64_t earnings_cents);

// floor(measure × rate / 100); a rate that is not finite and positive counts
// as 0, and the result is held at the largest 64-bit value.
[[nodiscard]] std::int64_t trade_tax_at_rate(std::int64_t measure_cents, double rate);

constexpr auto enum_codes(records::FormOf<TradeTaxStop>) {
  return records::codes("not-trade", "several-municipalities", "out-of-scope", "profit-open",
                        "description-missing", "premises-missing");
}

constexpr auto record_form(records::FormOf<TradeTaxLine>) {
  return records::record("TradeTaxLine", records::Strict, records::always("line", &TradeTaxLine::line),
                         records::always("field", &TradeTaxLine::field),
                         records::always("cents", &TradeTaxLine::cents));
}

constexpr auto record_form(records::FormOf<TradeTaxReturn>) {
  return records::record("TradeTaxReturn", records::Strict, records::always("year", &TradeTaxReturn::year),
                         records::always("description", &TradeTaxReturn::description),
                         records::always("postcode", &TradeTaxReturn::postcode),
                         records::always("city", &TradeTaxReturn::city),
                         records::optional("beganOn", &TradeTaxReturn::beganOn),
                         records::always("lines", &TradeTaxReturn::lines),
                         records::always("earningsBeforeLossCents", &TradeTaxReturn::earningsBeforeLossCents),
                         records::always("addBackCents", &TradeTaxReturn::addBackCents),
                         records::always("earningsCents", &TradeTaxReturn::earningsCents),
                         records::always("measureCents", &TradeTaxReturn::measureCents),
                         records::optional("tradeTaxCents", &TradeTaxReturn::tradeTaxCents),
                         records::always("required", &TradeTaxReturn::required),
                         records::always("stops", &TradeTaxReturn::stops));
}

}  // namespace moraven::country::de
