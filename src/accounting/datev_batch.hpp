#pragma once
// The DATEV booking batch ("Buchungsstapel", EXTF 700, category 21, format
// version 13) of a reviewed period: one line per booking of the period, as
// the tax advisor imports it into DATEV. Windows-1252, CR LF, ";" between
// fields.

#include <optional>
#include <string>
#include <string_view>

#include "accounting/period_review_record.hpp"
#include "core/result.hpp"

namespace moraven::accounting {

// The bytes of the batch file; none when the profile does not use DATEV, or
// when the account length is missing and the review already has blockers.
// Fails with "core-accounting.accountLengthMissing" when the account length
// is missing and nothing else blocks the period.
[[nodiscard]] Result<std::optional<std::string>> write_datev_batch(const PeriodReview& review);

// A DATEV text field: the text in double quotes, its double quotes doubled.
std::string quote_datev_text(std::string_view text);

}  // namespace moraven::accounting
