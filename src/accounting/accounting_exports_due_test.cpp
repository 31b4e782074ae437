/*
 * Checks the choice of the due period, the coverage walk and the whole query against a temporary
 * workspace. The first two are tested as plain functions with fixed dates. The fixture stores a
 * quarterly profile and asks as of 2025-04-15, so the period in question is the first quarter of
 * 2025. Its helpers take the connection lock for their own duration and release it before
 * accounting_package_due takes its own.
 */
#include "accounting/accounting_exports_due.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "listing/test_support.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {
namespace {

tax::Date day(std::string_view text) { return tax::parse_iso_date(text).value(); }

// Only the rhythm and the first month of the fiscal year differ from the default profile.
records::AccountingProfile profile_with(std::optional<std::string> rhythm, unsigned start_month = 1) {
  records::AccountingProfile profile = workspace::default_accounting_profile();
  profile.advisorRhythm = std::move(rhythm);
  profile.fiscalYearStartMonth = static_cast<std::uint8_t>(start_month);
  return profile;
}

TEST(PackageDue, the_last_completed_period_of_the_advisor_rhythm) {
  struct Case {
    std::optional<std::string> rhythm;
    unsigned startMonth;
    std::string_view today;
    std::optional<std::string_view> key;
  };
  // The dates sit on the edges: the first day of a period already yields the one before it, while
  // its last day, such as 2025-06-30, does not yet complete it.
  const Case cases[] = {
      {"quarterly", 1, "2025-04-15", "2025-Q1"},  {"quarterly", 1, "2025-01-01", "2024-Q4"},
      {"quarterly", 1, "2025-06-30", "2025-Q1"},  {"monthly", 1, "2025-03-01", "2025-02"},
      {"monthly", 1, "2025-01-31", "2024-12"},    {"yearly", 1, "2025-06-01", "2024"},
      // A fiscal year is keyed by the year of the January it contains: "2024"
      // runs from July 2023 to June 2024.
      {"", 1, "2025-01-01", "2024"},              {"yearly", 7, "2025-03-01", "2024"},
      {"yearly", 7, "2025-07-01", "2025"},        {std::nullopt, 1, "2025-04-15", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto period = due_advisor_period(profile_with(c.rhythm, c.startMonth), day(c.today));
    // Compares presence first and stops on a mismatch, so the key is read only where both sides
    // have one.
    ASSERT_EQ(period.has_value(), c.key.has_value()) << c.today;
    if (period) {
      EXPECT_EQ(tax::period_key(*period), *c.key) << c.rhythm.value_or("none") << " " << c.today;
    }
  }
}

TEST(PackageDue, exports_cover_a_period_only_without_a_gap) {
  const tax::TextRange quarter{"2025-01-01", "2025-03-31"};
  using Ranges = std::vector<tax::TextRange>;
  EXPECT_TRUE(exports_cover(Ranges{quarter}, quarter));
  EXPECT_TRUE(exports_cover(Ranges{{"2025-01-01", "2025-02-15"}, {"2025-02-16", "2025-03-31"}}, quarter));
  // The second range lies inside the first and must not pull the cursor back from 2025-03-01,
  // where the third one takes over. Exports may also reach past both ends of the period.
  EXPECT_TRUE(exports_cover(Ranges{{"2024-07-01", "2025-02-28"}, {"2025-01-01", "2025-01-31"},
                                   {"2025-03-01", "2025-12-31"}},
                            quarter));
  // February is open: after January the cursor stands at 2025-02-01, and the next range starts
  // only in March.
  EXPECT_FALSE(exports_cover(Ranges{{"2025-01-01", "2025-01-31"}, {"2025-03-01", "2025-03-31"}}, quarter));
  // One missing day at the start or, in the next check, at the end is enough to fail.
  EXPECT_FALSE(exports_cover(Ranges{{"2025-01-02", "2025-03-31"}}, quarter));
  EXPECT_FALSE(exports_cover(Ranges{{"2025-01-01", "2025-03-30"}}, quarter));
  EXPECT_FALSE(exports_cover(Ranges{}, quarter));
}

class PackageDueBody : public ::testing::Test {
 protected:
  void SetUp() override {
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(database::write_setting(guard.connection(), "accounting_profile",
                                        records::write_json(profile_with("quarterly"))));
  }

  // The assertion leaves only this helper when it fails, not the calling test, which goes on with
  // its next line.
  void run(const std::string& sql, const database::SqlValues& values = {}) {
    auto guard = workspace.storage().lock_workspace_connection().value();
    const Status done = guard.connection().run(sql, values);
    ASSERT_TRUE(done) << done.error();
  }

  void record_export(const std::string& id, const std::string& created, const tax::TextRange& range) {
    // The due check reads only the range and the creation day of a row, so the fixed hash, path
    // and version have no bearing on the result.
    run("INSERT INTO accounting_exports(id, created_at, tax_year, archive_hash, path, receipt_count, "
        "format_version, period_start, period_end, rows_hash) VALUES(?1, ?2, '2025', 'h', 'p', 1, 51, ?3, ?4, 'r')",
        {id, created, range.from, range.to});
  }

  std::optional<records::DueAccountingPeriod> due() {
    auto answer = accounting_package_due(workspace.storage(), day("2025-04-15"));
    // An ASSERT needs a function returning void, so this one uses EXPECT and falls back to an
    // empty answer.
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(std::nullopt);
  }

  testing::TempWorkspace workspace;
};

// The exports build up in one table, so each check sees the rows of the earlier steps as well.
TEST_F(PackageDueBody, a_quarter_with_activity_is_due_until_exported_after_its_end) {
  EXPECT_FALSE(due().has_value()) << "a quarter without payments or filed invoices";

  {
    // The inner block ends the lock before due() asks for it again.
    auto guard = workspace.storage().lock_workspace_connection().value();
    listing::test::store(guard.connection(),
                         listing::test::issued("dddddddd-0000-4000-8000-000000000001", "Kunde", "2025-02-10"));
  }
  const auto open = due();
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->period, "2025-Q1");
  EXPECT_EQ(open->periodLabel, "1. Quartal 2025");

  // The range fits, but the row's day 2025-03-30 lies before the quarter's last day, so the query
  // leaves it out.
  record_export("early", "2025-03-30T23:00:00Z", {"2025-01-01", "2025-03-31"});
  EXPECT_TRUE(due().has_value()) << "an export made before the quarter ended";
  record_export("january", "2025-04-01T08:00:00Z", {"2025-01-01", "2025-01-31"});
  record_export("march", "2025-04-01T09:00:00Z", {"2025-03-01", "2025-03-31"});
  EXPECT_TRUE(due().has_value()) << "February is missing";
  // An export made on the last day itself counts, since the query compares with >=. This one
  // covers the quarter alone, whichever of the two ranges starting on January 1 comes first.
  record_export("on-time", "2025-03-31T18:00:00Z", {"2025-01-01", "2025-03-31"});
  EXPECT_FALSE(due().has_value());
}

TEST_F(PackageDueBody, no_rhythm_means_nothing_is_due) {
  // Overwrites the profile that SetUp stored. The invoice below gives the quarter activity, so the
  // missing rhythm is the sole reason for the empty answer.
  run("UPDATE settings SET value = ?1 WHERE key = 'accounting_profile'",
      {records::write_json(profile_with(std::nullopt))});
  {
    auto guard = workspace.storage().lock_workspace_connection().value();
    listing::test::store(guard.connection(),
                         listing::test::issued("dddddddd-0000-4000-8000-000000000001", "Kunde", "2025-02-10"));
  }
  EXPECT_FALSE(due().has_value());
}

}  // namespace
}  // namespace moraven::accounting
