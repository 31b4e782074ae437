#pragma once
// The instalment an open item of the bank matching stands for: its number in
// the plan, the plan's length, the lender, its interest and how far a line
// amount may differ from it. Written only, as the member `instalment` of an
// open item.

#include <cstdint>
#include <string>

#include "records/json.hpp"

namespace moraven::records {

struct OpenItemInstalment {
  std::uint16_t number = 0;
  std::uint16_t count = 0;
  std::string lender;
  std::int64_t interestCents = 0;
  std::int64_t toleranceCents = 0;
  friend bool operator==(const OpenItemInstalment&, const OpenItemInstalment&) = default;
};

// clang-format off
template <>
inline constexpr auto json_form<OpenItemInstalment> = record("OpenItemInstalment", Strict,
    always("number", &OpenItemInstalment::number),
    always("count", &OpenItemInstalment::count),
    always("lender", &OpenItemInstalment::lender),
    always("interestCents", &OpenItemInstalment::interestCents),
    always("toleranceCents", &OpenItemInstalment::toleranceCents));
// clang-format on

}  // namespace moraven::records
