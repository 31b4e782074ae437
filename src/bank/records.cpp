/*
 * Translates line states to the words stored in bank_lines and back. Both functions must use the
 * same words, and "open" is the fallback in both directions.
 */
#include "bank/records.hpp"

namespace moraven::bank {

std::string_view line_state_name(LineState state) {
  switch (state) {
    case LineState::open:
      return "open";
    case LineState::awaiting:
      return "awaiting";
    case LineState::assigned:
      return "assigned";
    case LineState::privateLine:
      return "private";
    case LineState::ignored:
      return "ignored";
  }
  // Reached only by a value outside the enumerators, since the switch covers all five.
  return "open";
}

LineState stored_line_state(std::string_view text) {
  if (text == "awaiting") return LineState::awaiting;
  if (text == "assigned") return LineState::assigned;
  if (text == "private") return LineState::privateLine;
  if (text == "ignored") return LineState::ignored;
  return LineState::open;
}

}  // namespace moraven::bank
