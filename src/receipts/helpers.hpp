#pragma once
// Small pieces that the bank import, the cloud sync, the period review and
// the tax evaluation export use: a count of listed bank lines, forgetting a
// remote object in the cloud index, and value helpers on dates and periods.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/accounting_profile.hpp"
#include "storage/storage.hpp"
#include "tax/dates.hpp"
#include "tax/period.hpp"

namespace moraven::receipts {

// Lines among the ids of the JSON array that exist and duplicate no earlier line.
[[nodiscard]] Result<std::int64_t> count_listed_bank_lines(database::Connection& connection,
                                                           std::string_view ids_json);

// Removes the index row of a remote object; a missing row is no failure.
[[nodiscard]] Status forget_cloud_object(storage::Storage& storage, std::string_view provider,
                                         std::string_view remote_id);

// Whether the company car of the fiscal year's inputs was last used in the
// month of the date text (its characters six and seven).
bool company_car_ends_in_month(const std::optional<tax::Period>& fiscal_year,
                               const std::map<std::string, records::YearInputs>& years,
                               std::string_view date);

std::optional<tax::Date> day_before(const std::optional<tax::Date>& date);
std::optional<std::string> format_optional(const std::optional<tax::Date>& date);
bool same_text_pair(const std::pair<std::string, std::string>& a,
                    const std::pair<std::string, std::string>& b);
std::optional<std::string> fiscal_year_key_of(const std::optional<tax::Period>& period,
                                              const records::AccountingProfile& profile);
std::optional<tax::Period> month_period_of_date(const std::optional<std::string>& date);

}  // namespace moraven::receipts
