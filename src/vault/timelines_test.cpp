/*
 * Tests the timelines against a real temporary workspace, by writing event rows straight into its
 * table and reading them back through the functions under test. The fixture empties the table
 * before each test and fixes the clock in June 2026, so the results do not depend on the day of
 * the run. `store` inserts rows and `history` returns one field's timeline; tests of the other
 * functions take the connection themselves. The plain lookup test needs no database.
 */
#include "vault/timelines.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::vault {
namespace {

using namespace std::chrono;

// Events are dated in mid-year, so the local year is the same everywhere.
struct Change {
  std::int64_t revision;
  std::string id;
  std::string occurred_at;
  std::string payload;
  // The empty list makes an event count as a change of every field, so tests name paths only where
  // the effect depends on them.
  std::string changed = "[]";
  std::string device = "11111111-1111-4111-8111-111111111111";
};

class Timelines : public ::testing::Test {
 protected:
  // Also called directly inside loops, to clear the rows of the previous case.
  void SetUp() override {
    auto guard = workspace.storage().lock_connection_for_swap();
    ASSERT_TRUE(guard.connection().run("DELETE FROM workspace_events WHERE 1").has_value());
  }

  void store(const std::vector<Change>& changes) {
    auto guard = workspace.storage().lock_connection_for_swap();
    for (const auto& c : changes)
      ASSERT_TRUE(guard.connection()
                      .run("INSERT INTO workspace_events(event_id, revision, occurred_at, device_id, payload_json, "
                           "format_version, changed_json) VALUES(?1, ?2, ?3, ?4, ?5, 41, ?6)",
                           {c.id, c.revision, c.occurred_at, c.device, c.payload, c.changed})
                      .has_value());
  }

  Timeline history(std::string_view field, std::string_view fallback) {
    auto guard = workspace.storage().lock_connection_for_swap();
    auto timeline = accounting_profile_field_history(guard.connection(), field, fallback);
    // The error is only evaluated when the check fails, since the streamed text belongs to the
    // failure branch. The test then goes on with an empty timeline.
    EXPECT_TRUE(timeline.has_value()) << timeline.error();
    return timeline.value_or(Timeline{});
  }

  testing::TempWorkspace workspace;
  // Makes 2026 the current year and 2016 to 2026 the eleven years of the status maps.
  Clock clock = Clock::fixed(sys_days{2026y / June / 15});
};

// Doubled braces are literal ones in a format string, so `"taxModel":"small"` becomes
// `{"accountingProfile":{"taxModel":"small"}}`.
std::string profile(std::string_view members) { return fmt::format(R"({{"accountingProfile":{{{}}}}})", members); }

// Without events there is no starting year, so not even the fallback gets an entry. Each year then
// takes the given value, equals it, and stays out of the status.
TEST_F(Timelines, a_workspace_without_events_answers_empty_timelines_and_the_given_values) {
  auto guard = workspace.storage().lock_connection_for_swap();
  auto models = tax_model_timeline(guard.connection(), "small", clock);
  ASSERT_TRUE(models.has_value()) << models.error();
  EXPECT_TRUE(models->timeline.empty());
  EXPECT_EQ(models->current, "small");
  auto periods = vat_period_timeline(guard.connection(), std::nullopt, clock);
  ASSERT_TRUE(periods.has_value());
  EXPECT_EQ(periods->current, "monthly");
  EXPECT_TRUE(tax_model_status(guard.connection(), "small", clock).value().empty());
}

// Traced in order: 2022 starts with `standard`; in 2023 `small` is replaced by `standard`; c1 adds
// 2027; c2 is raised from 2023 to its own year 2025 and removes 2027 again. The last event names a
// path three keys deep and leaves the list alone, so `other` never shows up.
TEST_F(Timelines, changes_replace_their_year_and_later_and_the_last_of_a_year_wins) {
  store({
      {0, "a0", "2022-06-01T10:00:00Z", profile(R"("taxModel":"standard")")},
      {1654000000000, "b1", "2023-06-01T10:00:00Z", profile(R"("taxModel":"small")"),
       R"([["accountingProfile","taxModel"]])"},
      {1654000000001, "b2", "2023-07-01T10:00:00Z", profile(R"("taxModel":"standard")"),
       R"([["accountingProfile","taxModel"]])"},
      // dated forward: 2027 and later only
      {1654000000002, "c1", "2025-06-01T10:00:00Z", profile(R"("taxModel":"small","taxModelFrom":2027)"),
       R"([["accountingProfile","taxModel"]])"},
      // dated backwards: never before the event's own year
      {1654000000003, "c2", "2025-07-01T10:00:00Z", profile(R"("taxModel":"small","taxModelFrom":2023)"),
       R"([["accountingProfile","taxModel"]])"},
      // deep inside other members: no change of the model
      {1654000000004, "d1", "2026-06-01T10:00:00Z", profile(R"("taxModel":"other")"),
       R"([["accountingProfile","years","2026","x"]])"},
  });
  EXPECT_EQ(history("taxModel", "standard"),
            (Timeline{{"2022", "standard"}, {"2023", "standard"}, {"2025", "small"}}));
}

// The second event names only the `From` member, so `small` is taken from the previous entry and
// its own `ignored` is not read. The entry of 2024 stays, as it lies before 2026.
TEST_F(Timelines, a_change_of_the_from_year_alone_moves_the_previous_value) {
  store({
      {1, "a", "2024-06-01T10:00:00Z", profile(R"("taxModel":"small")"), R"([["accountingProfile","taxModel"]])"},
      {2, "b", "2024-07-01T10:00:00Z", profile(R"("taxModel":"ignored","taxModelFrom":2026)"),
       R"([["accountingProfile","taxModelFrom"]])"},
  });
  EXPECT_EQ(history("taxModel", "standard"), (Timeline{{"2024", "small"}, {"2026", "small"}}));
}

// The second event changes only the hierarchy, so the setup event alone decides the model. From
// the same device the setup counts and gives `small`. From another device, with a revision no
// later than the setup time in milliseconds, the setup is dropped and 2024 keeps the fallback
// `standard`.
TEST_F(Timelines, the_setup_event_counts_only_before_changes_of_other_devices) {
  struct Case {
    std::string other_device;
    Timeline expected;
  };
  for (const Case& c : {Case{"11111111-1111-4111-8111-111111111111", {{"2024", "small"}}},
                        Case{"22222222-2222-4222-8222-222222222222", {{"2024", "standard"}}}}) {
    SetUp();
    store({
        {0, "setup", "2024-06-01T10:00:00Z", profile(R"("taxModel":"small")")},
        // an unrelated change, made one second before the setup
        {1717236000000 - 1000, "x", "2024-06-01T09:59:59Z", profile(R"("taxModel":"small")"),
         R"([["hierarchy"]])", c.other_device},
    });
    EXPECT_EQ(history("taxModel", "standard"), c.expected) << c.other_device;
  }
}

// The first case has a path list that is not valid JSON, the second a time that cannot be parsed.
// Both expect an error rather than a timeline that leaves the row out.
TEST_F(Timelines, an_unreadable_row_fails_the_whole_history) {
  for (const auto& [changed, occurred] : std::vector<std::pair<std::string, std::string>>{
           {"[", "2024-06-01T10:00:00Z"}, {"[]", "yesterday"}}) {
    SetUp();
    store({{1, "a", occurred, profile(R"("taxModel":"small")"), changed}});
    auto guard = workspace.storage().lock_connection_for_swap();
    EXPECT_FALSE(accounting_profile_field_history(guard.connection(), "taxModel", "standard").has_value()) << changed;
  }
}

// The case `2024-12-31` shows that a date late in a year does not reach the next entry, and
// `2025-01-01` that the first day already does. Before 2023 there is no value at all.
TEST(TimelineLookup, value_on_date_takes_years_and_full_dates_as_keys) {
  Timeline timeline{{"2023", "a"}, {"2025", "b"}};
  struct Case {
    std::string key;
    std::optional<std::string> value;
  };
  for (const Case& c : {Case{"2022", std::nullopt}, Case{"2023", "a"}, Case{"2024-12-31", "a"}, Case{"2025", "b"},
                        Case{"2025-01-01", "b"}, Case{"2030", "b"}})
    EXPECT_EQ(value_on_date(timeline, c.key), c.value) << c.key;
}

// The first event has no paths and the second names the whole profile, so both change all three
// fields. The values of 2010 hold until 2019, but only 2016 to 2019 fall into the eleven years,
// and from 2020 on the values equal the current ones.
TEST_F(Timelines, year_status_lists_only_the_last_eleven_years_that_differ) {
  store({
      {1, "a", "2010-06-01T10:00:00Z",
       profile(R"("taxModel":"small","vatBasis":"agreed","vatPeriod":"quarterly")")},
      {2, "b", "2020-06-01T10:00:00Z",
       profile(R"("taxModel":"standard","vatBasis":"received","vatPeriod":"monthly")"),
       R"([["accountingProfile"]])"},
  });
  auto guard = workspace.storage().lock_connection_for_swap();
  YearStatus small, agreed, quarterly;
  for (int year = 2016; year <= 2019; ++year) {
    small[std::to_string(year)] = "small";
    agreed[std::to_string(year)] = "agreed";
    quarterly[std::to_string(year)] = "quarterly";
  }
  EXPECT_EQ(tax_model_status(guard.connection(), "standard", clock).value(), small);
  // No stored period counts as `monthly`, which is also the value since 2020.
  EXPECT_EQ(vat_period_status(guard.connection(), std::nullopt, clock).value(), quarterly);
  records::AccountingProfile stored = workspace::default_accounting_profile();
  stored.vatBasis = "received";
  EXPECT_EQ(profile_timeline_status(guard.connection(), stored, clock).value(), agreed);
}

TEST_F(Timelines, profile_timelines_carry_bases_models_and_numeric_extensions) {
  store({{1, "a", "2024-06-01T10:00:00Z", profile(R"("taxModel":"small","vatBasis":"agreed")")}});
  records::AccountingProfile stored = workspace::default_accounting_profile();
  stored.foundingYear = 2019;
  // Covers each way a key is read: plain, negative and with a plus are kept, while a letter among
  // the digits and a number beyond 32 bits are skipped. The keys are given out of order to show
  // the sorting by number.
  stored.vatExtensions = {{"2025", 3}, {"-1", 1}, {"+2024", 2}, {"20x5", 9}, {"99999999999", 9}};
  auto guard = workspace.storage().lock_connection_for_swap();
  auto timelines = accounting_profile_timelines(guard.connection(), stored, clock);
  ASSERT_TRUE(timelines.has_value()) << timelines.error();
  EXPECT_EQ(timelines->vat_bases, (std::vector<std::pair<std::string, bool>>{{"2024", true}}));
  EXPECT_EQ(timelines->current_tax_model, "small");
  EXPECT_TRUE(timelines->agreed_now);
  EXPECT_EQ(timelines->founding_year, 2019);
  EXPECT_EQ(timelines->vat_extensions,
            (std::vector<std::pair<std::int32_t, std::optional<std::int64_t>>>{{-1, 1}, {2024, 2}, {2025, 3}}));
}

}  // namespace
}  // namespace moraven::vault
