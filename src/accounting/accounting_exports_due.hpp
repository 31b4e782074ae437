#pragma once
// Whether the accounting package of the last completed advisor period (a
// month, a quarter or a fiscal year, by the profile's rhythm) still has to
// go to the tax advisor.

#include <optional>
#include <span>

#include "core/result.hpp"
#include "records/accounting_profile.hpp"
#include "records/replies.hpp"
#include "storage/storage.hpp"
#include "tax/dates.hpp"
#include "tax/period.hpp"

namespace moraven::accounting {

// The last completed period of the profile's advisor rhythm before `today`;
// none without a rhythm or when the fiscal year cannot be worked out.
std::optional<tax::Period> due_advisor_period(const records::AccountingProfile& profile, tax::Date today);

// Whether the exported ranges, ordered by their first day, cover every day
// of `period` without a gap.
bool exports_cover(std::span<const tax::TextRange> exports, const tax::TextRange& period);

// The body of `accounting_package_due`: the due period with its label in the
// interface language, or none when it was exported after its end or had no
// activity. `today` is the local calendar date.
[[nodiscard]] Result<std::optional<records::DueAccountingPeriod>> accounting_package_due(
    storage::Storage& storage, tax::Date today);

}  // namespace moraven::accounting
