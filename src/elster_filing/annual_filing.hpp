#pragma once
// Checking and sending the annual VAT return of a year.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "eric/processing.hpp"
#include "records/filing.hpp"
#include "storage/storage.hpp"

namespace moraven::elster_filing {

[[nodiscard]] Result<eric::CheckReply> check_annual(storage::Storage& storage, std::int32_t year);
// Records the accepted return as a filing of kind "vat-annual" for the year.
[[nodiscard]] Result<records::Filing> send_annual(storage::Storage& storage, std::int32_t year,
                                                  const std::optional<std::string>& pin);

}  // namespace moraven::elster_filing
