#pragma once
// The tax calendar of the workspace: the year data gathered under one hold
// of the connection lock, the lists the country calendar needs from the year
// reports, filings and trade-tax returns, and what the start page counts as
// pending.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "country/de/tax_calendar.hpp"
#include "records/accounting_profile.hpp"
#include "records/filing.hpp"
#include "records/json_form.hpp"
#include "storage/storage.hpp"
#include "tax_events/tax_event.hpp"
#include "vault/timelines.hpp"

namespace moraven::tax_calendar {

// What one calendar call reads of the workspace.
struct YearProfileData {
  records::AccountingProfile profile;
  vault::FieldTimeline taxModels;
  vault::FieldTimeline vatPeriods;
  // From the year before the range up to its last year.
  std::map<std::int32_t, std::string> taxModelByYear;
  std::map<std::int32_t, std::string> vatPeriodByYear;
  std::vector<country::de::TaxPaymentEntry> taxPayments;  // in receipt order
  std::vector<records::Filing> filings;                   // newest first
  std::vector<tax_events::RecordedAssessment> assessments;
};

// The tax model and the VAT period in effect for a year, also for one
// outside the range of the maps.
[[nodiscard]] std::string tax_model_of_year(const YearProfileData& data, std::int32_t year);
[[nodiscard]] std::string vat_period_of_year(const YearProfileData& data, std::int32_t year);

// Takes the workspace connection lock for the whole gathering.
[[nodiscard]] Result<YearProfileData> year_profile_data_locked(storage::Storage& storage,
                                                               const country::de::YearRange& range,
                                                               const Clock& clock = Clock::system());

// The deadlines of the range under the profile's country rules (empty for a
// country without them). The summary years choose whose summary reports are
// looked at, the trade-tax years whose trade-tax return may be known not to
// be required.
[[nodiscard]] Result<std::vector<country::de::TaxDeadline>> build_tax_calendar(
    storage::Storage& storage, const country::de::YearRange& range, std::span<const std::int32_t> summary_years,
    std::span<const std::int32_t> trade_tax_years, const Clock& clock = Clock::system());

// Neither done nor hidden, and `today` (YYYY-MM-DD) not after its last day
// on the start page: the due date for an objection, else 14 days after it.
[[nodiscard]] bool deadline_pending_from(const country::de::TaxDeadline& deadline, std::string_view today);

// The calendar view of a year: the deadlines of its own periods, also those
// due in the two years after it. A year outside 2000 to 2100 is refused.
[[nodiscard]] Result<std::vector<country::de::TaxDeadline>> tax_calendar_of_year(
    storage::Storage& storage, std::int32_t year, const Clock& clock = Clock::system());

// The start page: what is pending and already counts as due, and the
// pending deadline with the earliest date.
struct DueDeadlines {
  std::vector<country::de::TaxDeadline> due;
  std::optional<country::de::TaxDeadline> next;
  friend bool operator==(const DueDeadlines&, const DueDeadlines&) = default;
};

// Over a calendar in its own order; `today` as YYYY-MM-DD.
[[nodiscard]] DueDeadlines due_deadlines(const std::vector<country::de::TaxDeadline>& calendar,
                                         std::string_view today);

// The same over the calendar from last year to next year.
[[nodiscard]] Result<DueDeadlines> tax_deadlines_now(storage::Storage& storage,
                                                     const Clock& clock = Clock::system());

constexpr auto record_form(records::FormOf<DueDeadlines>) {
  return records::record("DueDeadlines", records::Strict, records::always("due", &DueDeadlines::due),
                         records::optional("next", &DueDeadlines::next));
}

}  // namespace moraven::tax_calendar
