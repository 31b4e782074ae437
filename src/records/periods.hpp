#pragma once
// The JSON form of a period as replies describe it (key, first and last day,
// label, name). The record itself belongs to the tax module.

#include "records/json.hpp"
#include "tax/period_names.hpp"

namespace moraven::records {

// clang-format off
template <>
inline constexpr auto json_form<tax::PeriodDescription> = record("PeriodDescription", Strict,
    always("key", &tax::PeriodDescription::key),
    always("from", &tax::PeriodDescription::from),
    always("to", &tax::PeriodDescription::to),
    always("label", &tax::PeriodDescription::label),
    always("name", &tax::PeriodDescription::name));

// clang-format on

}  // namespace moraven::records
