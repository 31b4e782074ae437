#pragma once
// Tests on the texts the readiness findings look at.

#include <string_view>

#include "records/json_value.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::accounting {

// Nothing but white space.
inline bool is_blank(std::string_view text) { return tax::trim_white_space(text).empty(); }

// A JSON text with more than white space.
inline bool has_text(const records::Value* value) {
  return value && value->is_string() && !is_blank(value->as_string());
}

}  // namespace moraven::accounting
