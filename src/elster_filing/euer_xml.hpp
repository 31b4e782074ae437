#pragma once
// The ELSTER data of the Anlage EÜR (form 77) with the asset lines of the
// Anlage AVEÜR: every category must have its EÜR line, the lines go onto the
// form's elements, one AVEÜR row per fixed asset in four groups with their
// totals, and the depreciation lines must agree with the asset register.
// Only the form year 2026.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "accounting/depreciation.hpp"
#include "core/result.hpp"
#include "elster/envelope.hpp"
#include "records/replies.hpp"

namespace moraven::elster_filing {

enum class Activity : std::uint8_t { trade = 0, profession = 1, self_employed = 2 };

struct EuerInput {
  const records::EuerPreview& preview;
  std::span<const accounting::DepreciationRow> depreciationRows;
  std::string businessDescription;
  bool propertyWithdrawn = false;
  Activity activity = Activity::trade;
};

[[nodiscard]] Result<elster::DeclarationData> build_euer(std::int32_t year, const EuerInput& figures,
                                                         const elster::Sender& sender,
                                                         const elster::TransferSettings& settings);

// The year of a year key ("2026", "2026-R"): its first four bytes.
[[nodiscard]] Result<std::int32_t> parse_year_key(std::string_view key);

}  // namespace moraven::elster_filing
