#pragma once
// The accounting profile over the years: the tax model, the VAT basis and the
// VAT period as they were set in the workspace events, read back as timelines
// keyed by year, and the per-year overviews of the workspace snapshot.
// Everything here only reads.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/accounting_profile.hpp"
#include "tax/tax_dates.hpp"

namespace moraven::vault {

// One entry: the value in effect from a year (plain decimal digits) on.
struct DatedValue {
  std::string from;
  std::string value;
  friend bool operator==(const DatedValue&, const DatedValue&) = default;
};
// Ascending by `from`, each year at most once.
using Timeline = std::vector<DatedValue>;

struct FieldTimeline {
  Timeline timeline;
  std::string current;  // the value of the current calendar year
};

struct ProfileTimelines {
  std::vector<std::pair<std::string, bool>> vat_bases;  // year, basis is "agreed"
  Timeline tax_models;
  std::string current_tax_model;
  std::optional<std::int32_t> founding_year;
  std::vector<std::pair<std::int32_t, std::optional<std::int64_t>>> vat_extensions;  // by year
  bool agreed_now = false;
};

using YearStatus = std::map<std::string, std::string>;

// The timeline of one field of the accounting profile (`taxModel`,
// `vatBasis`, `vatPeriod`); `fallback` is its value before any change.
[[nodiscard]] Result<Timeline> accounting_profile_field_history(database::Connection& connection,
                                                                std::string_view field, std::string_view fallback);

// The value of the last entry whose year is not after the key (a year or an
// ISO date), compared as text.
std::optional<std::string> value_on_date(const Timeline& timeline, std::string_view key);

[[nodiscard]] Result<FieldTimeline> tax_model_timeline(database::Connection& connection,
                                                       std::string_view current_tax_model,
                                                       const Clock& clock = Clock::system());
[[nodiscard]] Result<FieldTimeline> vat_period_timeline(database::Connection& connection,
                                                        const std::optional<std::string>& current_vat_period,
                                                        const Clock& clock = Clock::system());
[[nodiscard]] Result<std::string> tax_model_on(database::Connection& connection, std::string_view key,
                                               std::string_view current_tax_model,
                                               const Clock& clock = Clock::system());
// The VAT basis of the dated view: today's basis and the years it changed.
tax::VatBasisSettings vat_basis_settings(const ProfileTimelines& timelines);

[[nodiscard]] Result<ProfileTimelines> accounting_profile_timelines(database::Connection& connection,
                                                                    const records::AccountingProfile& profile,
                                                                    const Clock& clock = Clock::system());

// Years of the last eleven (up to the current one) whose setting differs
// from the current one, for the snapshot's `taxModels`, `vatPeriods` and
// `vatBases`.
[[nodiscard]] Result<YearStatus> tax_model_status(database::Connection& connection, std::string_view current_tax_model,
                                                  const Clock& clock = Clock::system());
[[nodiscard]] Result<YearStatus> vat_period_status(database::Connection& connection,
                                                   const std::optional<std::string>& current_vat_period,
                                                   const Clock& clock = Clock::system());
[[nodiscard]] Result<YearStatus> profile_timeline_status(database::Connection& connection,
                                                         const records::AccountingProfile& profile,
                                                         const Clock& clock = Clock::system());

}  // namespace moraven::vault
