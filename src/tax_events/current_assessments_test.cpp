/*
 * Stores small chains of tax events and compares which assessments are in force. in_force() gives
 * the first letter of each event id in the order returned, so one string checks both the selection
 * and the sorting.
 */
#include "tax_events/current_assessments.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tax_events/tax_event_store.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::tax_events {
namespace {

// Events named by one letter; the letter fills the id so that the id order is the letter order.
std::string id_of(char name) { return std::string(8, name) + "-aaaa-4aaa-8aaa-aaaaaaaaaaaa"; }

class AssessmentsInForce : public ::testing::Test {
 protected:
  // Without `dated` the event carries no assessment, which makes it a removal when it replaces
  // another.
  void add(char name, std::optional<char> replaces, std::optional<std::string> dated,
           std::string recorded_at) {
    TaxEvent event{.eventId = id_of(name),
                   .deviceId = "7c9e6679-7425-40de-944b-e07fc1f90ae7",
                   .recordedAt = std::move(recorded_at)};
    if (replaces) event.replaces = id_of(*replaces);
    if (dated)
      event.assessment = Assessment{.tax = "income", .year = 2024, .dated = *dated, .assessedCents = 1};
    auto stored = import_tax_event(guard.connection(), event, "2025-01-01T00:00:00+00:00");
    ASSERT_TRUE(stored) << stored.error();
  }
  // The third argument here is the recording time and not the date of the notice. That date is the
  // same for all, so these events sort by id.
  void add(char name, std::optional<char> replaces, const char* recorded_at = "2025-01-01T00:00:00Z") {
    add(name, replaces, "2025-01-01", recorded_at);
  }
  std::string in_force() {
    auto items = current_assessments(guard.connection());
    // An error is returned as text, so the comparison fails and shows it.
    if (!items) return items.error();
    std::string names;
    for (const auto& item : items.value()) names += item.eventId[0];
    return names;
  }

  testing::TempWorkspace workspace;
  // Declared after the workspace, so it is released first. It is held for the whole test, which is
  // why the connection is passed on and not locked again.
  storage::ConnectionGuard guard = workspace.storage().lock_workspace_connection().value();
};

TEST_F(AssessmentsInForce, a_chain_yields_its_head) {
  add('a', std::nullopt);
  add('b', 'a');
  add('c', 'b');
  EXPECT_EQ(in_force(), "c");
}

TEST_F(AssessmentsInForce, of_two_corrections_the_later_recording_wins_and_the_losers_branch_is_out) {
  add('a', std::nullopt);
  // 10:00 at +01:00 is 09:00 UTC, so b and c fall in the same millisecond and differ by 1 against
  // 2 nanoseconds. Nothing replaces d, but it corrects the loser b and is out with it.
  add('b', 'a', "2025-02-01T10:00:00.000000001+01:00");
  add('c', 'a', "2025-02-01T09:00:00.000000002Z");  // a nanosecond after b
  add('d', 'b');
  EXPECT_EQ(in_force(), "c");
}

TEST_F(AssessmentsInForce, equal_instants_go_to_the_larger_id_and_unreadable_times_lose) {
  add('a', std::nullopt);
  add('b', 'a', "2025-02-01T09:00:00Z");
  // The same instant as b in another offset, so the larger id decides.
  add('c', 'a', "2025-02-01T10:00:00+01:00");
  add('e', std::nullopt);
  add('f', 'e', "2025-02-01T09:00:00Z");
  // No stored event should carry an unreadable time, but one that does loses.
  TaxEvent g{.eventId = id_of('g'),
             .deviceId = id_of('x'),
             .recordedAt = "yesterday",
             .replaces = id_of('e'),
             .assessment = Assessment{.tax = "vat", .year = 2024, .dated = "2025-01-01"}};
  // Inserted directly, past the import that add() uses. The id of g is larger than that of f, so
  // only its unreadable time makes it lose.
  ASSERT_TRUE(guard->run("INSERT INTO tax_events(event_id, payload_json) VALUES(?1, ?2)",
                         {g.eventId, write_tax_event_json(g)}));
  EXPECT_EQ(in_force(), "fc");
}

TEST_F(AssessmentsInForce, a_correction_of_a_missing_event_is_in_force_and_a_removal_takes_the_chain_out) {
  // Event a is never stored, so the chain of b ends there.
  add('b', 'a');
  add('c', std::nullopt);
  add('d', 'c', std::nullopt, "2025-01-01T00:00:00Z");
  EXPECT_EQ(in_force(), "b");
}

TEST_F(AssessmentsInForce, a_cycle_of_replacements_is_never_in_force) {
  // Each of the two is replaced by the other, so neither is a head; c shows that other chains are
  // unaffected.
  add('a', 'b');
  add('b', 'a');
  add('c', std::nullopt);
  EXPECT_EQ(in_force(), "c");
}

TEST_F(AssessmentsInForce, latest_notice_first_then_by_id_descending) {
  add('a', std::nullopt, "2025-05-01", "2025-01-01T00:00:00Z");
  add('b', std::nullopt, "2025-06-01", "2025-01-01T00:00:00Z");
  add('c', std::nullopt, "2025-05-01", "2025-01-01T00:00:00Z");
  add('d', std::nullopt, "2024-12-31", "2025-01-01T00:00:00Z");
  // June comes first, then c before a on the same day in May, and the notice from 2024 last.
  EXPECT_EQ(in_force(), "bcad");
}

}  // namespace
}  // namespace moraven::tax_events
