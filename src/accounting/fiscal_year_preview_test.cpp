/*
 * Checks the refusal texts, the listed spans and the command that returns both. The first tests
 * compare profiles built in memory by `profile_of`, and the texts are expected in German, which
 * the `FiscalYearTexts` fixture sets. The last test sends the same kind of profiles as JSON
 * through the command dispatcher and looks at the reply text.
 */
#include "accounting/fiscal_year_preview.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "i18n/language.hpp"
#include "records/json.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"

namespace moraven::accounting {
// Declared outside the unnamed namespace, since inside it the name would mean a separate function
// local to this test.
void register_commands(app::CommandRegistry& registry);

namespace {

using records::AccountingProfile;

// `changes` maps the year of a change to its new start month. The year inputs stay at their
// defaults because the comparison looks only at their keys.
AccountingProfile profile_of(unsigned start_month, std::map<std::string, std::uint8_t> changes,
                             std::vector<std::string> years = {}) {
  AccountingProfile profile;
  profile.fiscalYearStartMonth = static_cast<std::uint8_t>(start_month);
  profile.fiscalYearChanges = std::move(changes);
  for (const auto& key : years) profile.years[key] = records::YearInputs{};
  return profile;
}

// Key and days of each span.
std::vector<std::string> spans_of(const records::FiscalYearPreview& preview) {
  std::vector<std::string> spans;
  for (const auto& span : preview.spans) spans.push_back(span.key + " " + span.from + " " + span.to);
  return spans;
}

// The language is shared state, so the destructor resets it and later tests do not inherit German.
class FiscalYearTexts : public ::testing::Test {
 protected:
  FiscalYearTexts() { i18n::set_interface_language(i18n::Language::de); }
  ~FiscalYearTexts() override { i18n::reset_interface_language(); }
};

TEST_F(FiscalYearTexts, only_a_recorded_change_can_move_year_inputs) {
  // A corrected start month without any recorded change moves nothing.
  EXPECT_EQ(year_inputs_moved_by_fiscal_year(profile_of(1, {}, {"2025"}), profile_of(7, {}, {"2025"})),
            std::nullopt);
}

TEST_F(FiscalYearTexts, a_new_change_names_each_stored_year_whose_days_move) {
  // 2024 is new, the quarter key covers no fiscal year on either side, 2023 keeps its days.
  const auto stored = profile_of(1, {}, {"2023", "2025", "2026", "2027-Q1"});
  // From the change to July on, 2025 ends on 30 June and 2026 runs from July 2025 to June 2026.
  // Both differ from the stored calendar years, so both appear in the message.
  const auto next = profile_of(1, {{"2025", 7}}, {"2023", "2024", "2025", "2026", "2027-Q1"});
  EXPECT_EQ(
      year_inputs_moved_by_fiscal_year(stored, next),
      "Die Umstellung ändert den Zeitraum vorhandener Jahresangaben (2025: 01.01.2025–31.12.2025 → "
      "01.01.2025–30.06.2025; 2026: 01.01.2026–31.12.2026 → 01.07.2025–30.06.2026). Jahresangaben 2025, 2026 "
      "zuerst löschen und danach neu erfassen.");
  // Without year inputs of those years nothing moves.
  EXPECT_EQ(year_inputs_moved_by_fiscal_year(profile_of(1, {}, {"2023"}), next), std::nullopt);
}

TEST_F(FiscalYearTexts, a_moved_start_under_the_same_changes_names_the_start) {
  const auto stored = profile_of(1, {{"2025", 7}}, {"2024"});
  // The changes are the same as in `stored` and only the start month goes from 1 to 4, which
  // selects the message about the start. The new days after the arrow are not compared.
  const auto next = profile_of(4, {{"2025", 7}}, {"2024"});
  const auto refusal = year_inputs_moved_by_fiscal_year(stored, next);
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(
      refusal->starts_with("Die Änderung des Wirtschaftsjahresbeginns ändert den Zeitraum vorhandener "
                           "Jahresangaben (2024: 01.01.2024–31.12.2024 → "))
      << *refusal;
}

TEST_F(FiscalYearTexts, a_year_that_no_longer_exists_has_no_days) {
  // The short fiscal year of a change from July back to January is gone once the change is removed.
  const auto stored = profile_of(7, {{"2025", 1}}, {"2025-R"});
  // With July as the start throughout, no gap is left for "2025-R" to fill, so its side after the
  // arrow has no range.
  const auto next = profile_of(7, {}, {"2025-R"});
  const auto refusal = year_inputs_moved_by_fiscal_year(stored, next);
  // Stops the test before the dereference below if there is no refusal.
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("→ entfällt"), std::string::npos) << *refusal;
}

TEST(FiscalYearPreview, lists_the_year_and_short_year_of_each_change_and_the_year_after) {
  // Moving to July in 2025 and back to January in 2026 leaves July to December 2026 uncovered by a
  // full year; "2026-R" fills it, and 2027 is a calendar year again.
  const auto edited = profile_of(1, {{"2025", 7}, {"2026", 1}});
  const auto preview = fiscal_year_preview(AccountingProfile{}, edited);
  // The years 2025, 2026 and 2027; the short years 2025-R and 2027-R do not exist.
  EXPECT_EQ(spans_of(preview),
            (std::vector<std::string>{"2025 2025-01-01 2025-06-30", "2026 2025-07-01 2026-06-30",
                                      "2026-R 2026-07-01 2026-12-31", "2027 2027-01-01 2027-12-31"}));
  // Each span is the period's own description under the edited settings.
  const auto settings = tax::fiscal_settings_of(edited);
  // `front()` on an empty vector is undefined, so the test has to stop here first.
  ASSERT_FALSE(preview.spans.empty());
  EXPECT_EQ(preview.spans.front(), *tax::describe_period(settings, tax::Period::of_year(2025)));
  // The base profile holds no year inputs, so no key can move.
  EXPECT_EQ(preview.refusal, std::nullopt);
}

TEST(FiscalYearPreview, without_changes_lists_nothing_and_refuses_only_what_the_stored_changes_held) {
  const auto calendar = fiscal_year_preview(AccountingProfile{}, AccountingProfile{});
  EXPECT_TRUE(calendar.spans.empty());
  EXPECT_EQ(calendar.refusal, std::nullopt);
  // The edited profile has no changes and so lists no spans, but the stored one still has one, so
  // the comparison runs. 2026 goes from July 2025 to June 2026 back to the calendar year, which is
  // refused.
  const auto undone =
      fiscal_year_preview(profile_of(1, {{"2025", 7}}, {"2026"}), profile_of(1, {}, {"2026"}));
  EXPECT_TRUE(undone.spans.empty());
  EXPECT_TRUE(undone.refusal);
}

TEST(FiscalYearPreviewCommand, answers_spans_and_refusal_or_the_argument_error) {
  app::Application application(app::RuntimeOptions{1, 2});
  // The command must be registered on this application before it is invoked by name.
  register_commands(application.commands());
  const std::string stored = records::write_json(AccountingProfile{});
  const std::string edited = records::write_json(profile_of(1, {{"2025", 7}}));
  // Both profiles are JSON already and go into the arguments as objects, without quotes.
  auto reply = app::invoke_command(application, "fiscal_year_preview",
                                   R"({"base":)" + stored + R"(,"profile":)" + edited + "}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  // Pins the order of the fields in the reply: spans first, with the key and days of the first
  // one.
  EXPECT_TRUE(reply.text().starts_with(R"({"spans":[{"key":"2025","from":"2025-01-01","to":"2025-06-30",)"))
      << reply.text();
  // An absent refusal is written as null, not left out.
  EXPECT_TRUE(reply.text().ends_with(R"(],"refusal":null})")) << reply.text();
  // Leaves out the profile; the error has to name the missing argument.
  auto refused = app::invoke_command(application, "fiscal_year_preview", R"({"base":)" + stored + "}");
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.text().find("profile"), std::string::npos) << refused.text();
  application.shutdown();
}

}  // namespace
}  // namespace moraven::accounting
