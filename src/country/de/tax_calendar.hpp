#pragma once
// The German tax calendar: the deadlines of a range of years (VAT advance
// returns and summary reports, the special prepayment, the annual returns,
// the income-tax and trade-tax prepayments, the payment of an assessed
// balance, the objection period of a notice and the final payment after an
// annual VAT return), each moved to a working day of the business's state
// and marked done when the filing or payment that settles it exists.
//
// A pure function of what the caller gathered: it reads no database, no
// clock and no settings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/accounting_profile.hpp"
#include "records/filing.hpp"
#include "records/json.hpp"
#include "tax/dates.hpp"
#include "tax_events/tax_event.hpp"

namespace moraven::country::de {

enum class DeadlineKind : std::uint8_t {
  vat_return,
  summary_report,
  special_prepayment,
  euer,
  income_tax_return,
  vat_annual,
  trade_tax_return,
  income_tax_prepayment,
  trade_tax_prepayment,
  assessment_payment,
  vat_annual_payment,
  objection,
};

struct TaxDeadline {
  DeadlineKind kind = DeadlineKind::vat_return;
  std::string period;  // the period key the deadline belongs to
  std::string date;    // YYYY-MM-DD, already moved to a working day
  std::string from;    // YYYY-MM-DD, the first day on which it counts as due
  std::string key;     // stable; the profile's hiddenHints name it
  bool done = false;
  bool hidden = false;
  std::optional<std::int64_t> cents;
  // "income", "trade", "trade-measure" or "vat" for deadlines that come from
  // a notice, its prepayments or an annual VAT return.
  std::optional<std::string> tax;
  // Only for the special prepayment: the year's VAT period is quarterly.
  bool quarterly = false;
  friend bool operator==(const TaxDeadline&, const TaxDeadline&) = default;
};

// Two calendar years, both included.
struct YearRange {
  std::int32_t from = 0;
  std::int32_t to = 0;
};

// A tax payment seen on a live receipt.
struct TaxPaymentEntry {
  std::string tax;     // "vat", "income-tax" or "trade-tax"
  std::string period;  // the period the receipt names
  std::string date;    // YYYY-MM-DD, the payment date
  friend bool operator==(const TaxPaymentEntry&, const TaxPaymentEntry&) = default;
};

struct CalendarContext {
  records::AccountingProfile profile;
  std::vector<records::Filing> filings;
  // Per VAT period with summary-report lines: the sum of its goods supplies.
  std::vector<std::pair<std::string, std::int64_t>> summaryAmounts;
  // The periods of small-business years whose VAT statement has taxable amounts.
  std::vector<std::string> smallBusinessVatPeriods;
  // The open balance of a sent annual VAT return, per year.
  std::vector<std::pair<std::int32_t, std::int64_t>> annualVatBalances;
  // Years whose trade-tax return is known not to be required.
  std::vector<std::int32_t> tradeTaxFreeYears;
  std::vector<tax_events::RecordedAssessment> assessments;
  std::vector<TaxPaymentEntry> taxPayments;
  std::map<std::int32_t, std::string> taxModelByYear;
  std::map<std::int32_t, std::string> vatPeriodByYear;
};

// The deadlines whose dates lie in the range, ordered by date and then key.
[[nodiscard]] std::vector<TaxDeadline> german_tax_calendar(const CalendarContext& context,
                                                           const YearRange& range);

// Some payment names exactly this tax and period and was made on the date or later.
[[nodiscard]] bool deadline_met(const std::vector<TaxPaymentEntry>& payments, std::string_view tax,
                                std::string_view period, std::string_view date);

// The tax a receipt's tax payment names for a notice's tax: "income-tax",
// "trade-tax" or "vat"; none for the trade-tax measure amount and others.
[[nodiscard]] std::optional<std::string_view> payment_kind_of_tax(std::string_view assessment_tax);

// The latest monthly summary report up to the month key that no quarterly
// report or revoked monthly report before the month has ended since.
[[nodiscard]] std::optional<std::string> last_summary_report_before(
    const std::vector<records::Filing>& filings, std::string_view month_key);
// The earliest monthly summary report of that same run: the month the run began.
[[nodiscard]] std::optional<std::string> first_summary_report_of_run(
    const std::vector<records::Filing>& filings, std::string_view month_key);

// An annual VAT return that no other filing corrects, with the local date on
// which it was sent; returns whose sending time does not read are left out.
struct SentAnnualVatReturn {
  std::string period;
  tax::Date sentOn;
  friend bool operator==(const SentAnnualVatReturn&, const SentAnnualVatReturn&) = default;
};
[[nodiscard]] std::vector<SentAnnualVatReturn> sent_annual_vat_returns(
    const std::vector<records::Filing>& filings);

constexpr auto enum_codes(records::FormOf<DeadlineKind>) {
  return records::codes("vat-return", "summary-report", "special-prepayment", "euer", "income-tax-return",
                        "vat-annual", "trade-tax-return", "income-tax-prepayment", "trade-tax-prepayment",
                        "assessment-payment", "vat-annual-payment", "objection");
}

// clang-format off
constexpr auto record_form(records::FormOf<TaxDeadline>) {
  return records::record("TaxDeadline", records::Strict,
    records::always("kind", &TaxDeadline::kind),
    records::always("period", &TaxDeadline::period),
    records::always("date", &TaxDeadline::date),
    records::always("from", &TaxDeadline::from),
    records::always("key", &TaxDeadline::key),
    records::always("done", &TaxDeadline::done),
    records::always("hidden", &TaxDeadline::hidden),
    records::optional("cents", &TaxDeadline::cents),
    records::optional("tax", &TaxDeadline::tax),
    records::always("quarterly", &TaxDeadline::quarterly));
}
// clang-format on

}  // namespace moraven::country::de
