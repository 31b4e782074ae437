/*
 * Turns a line's decision into the name of its state by visiting the kind of decision; a line
 * without one counts as open.
 */
#include "bank_statements/line_states.hpp"

#include <algorithm>
#include <variant>

namespace moraven::bank_statements {

namespace {

struct StateName {
  std::string_view operator()(const records::OpenDecision&) const { return "open"; }
  std::string_view operator()(const records::IgnoredDecision&) const { return "ignored"; }
  std::string_view operator()(const records::AwaitingDecision&) const { return "awaiting"; }
  std::string_view operator()(const records::AssignedDecision& assigned) const {
    // One part that is not private is enough for "assigned": a payment plus a private part gives
    // "assigned", private parts alone give "private".
    const bool settles = std::ranges::any_of(assigned.parts, [](const records::Part& part) {
      return !std::holds_alternative<records::PrivatePart>(part);
    });
    return settles ? "assigned" : "private";
  }
};

}  // namespace

std::string_view bank_line_state_name(const std::optional<records::Decision>& decision) {
  if (!decision) return "open";
  return std::visit(StateName{}, static_cast<const records::Decision::variant&>(*decision));
}

}  // namespace moraven::bank_statements
