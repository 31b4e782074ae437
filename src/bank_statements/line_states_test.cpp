/*
 * Holds each kind of decision, and no decision at all, against the name bank_line_state_name must
 * give for it.
 */
#include "bank_statements/line_states.hpp"

#include <gtest/gtest.h>

namespace moraven::bank_statements {
namespace {

using records::AssignedDecision;
using records::Decision;
using records::PaymentPart;
using records::PrivatePart;
using records::TransferPart;

TEST(BankLineState, follows_the_decision_and_counts_private_only_assignments_as_private) {
  // The assigned rows mark the border between the two names: no parts or private parts alone give
  // "private", while one transfer of -500 beside a private part of -100 is enough for "assigned".
  const struct {
    std::optional<Decision> decision;
    std::string_view state;
  } cases[] = {
      {std::nullopt, "open"},
      {Decision(records::OpenDecision{}), "open"},
      {Decision(records::IgnoredDecision{}), "ignored"},
      {Decision(records::AwaitingDecision{"invoice follows"}), "awaiting"},
      {Decision(AssignedDecision{}), "private"},
      {Decision(AssignedDecision{{PrivatePart{-500}, PrivatePart{-100}}}), "private"},
      {Decision(AssignedDecision{{TransferPart{-500}, PrivatePart{-100}}}), "assigned"},
      {Decision(AssignedDecision{{PaymentPart{-600, "r", "e"}}}), "assigned"},
  };
  for (const auto& c : cases) EXPECT_EQ(bank_line_state_name(c.decision), c.state);
}

}  // namespace
}  // namespace moraven::bank_statements
