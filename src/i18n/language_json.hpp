#pragma once
// The JSON form of a language: its two-letter code.

#include "i18n/language.hpp"
#include "records/json.hpp"

namespace moraven::records {

template <>
inline constexpr auto json_codes<i18n::Language> = codes("de", "en", "es", "fr", "tr", "pl", "hr");

}  // namespace moraven::records
