/*
 * Exercises the pending list against a temporary workspace, both through load and save and by
 * writing raw setting text underneath them. The raw writes cover input that a save would not
 * produce: unknown, missing and repeated keys, and a value that is not a list.
 */
#include "tax_events/pending_notices.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::tax_events {
namespace {

TEST(PendingNotices, absent_is_empty_and_a_saved_list_reads_back) {
  testing::TempWorkspace workspace;
  EXPECT_EQ(load_pending_notices(workspace.storage()).value(), std::vector<FetchedNotice>{});
  // The second entry leaves year and date unset, so one round trip covers both states of the
  // optional fields.
  const std::vector<FetchedNotice> notices{{"income", 2024, "2025-03-01", "a.pdf"}, {"vat", {}, {}, "b.pdf"}};
  ASSERT_TRUE(save_pending_notices(workspace.storage(), notices));
  EXPECT_EQ(load_pending_notices(workspace.storage()).value(), notices);
  auto guard = workspace.storage().lock_workspace_connection().value();
  // Compares the stored text itself: this form writes absent optionals as null, unlike the tax
  // event forms, which leave them out.
  EXPECT_EQ(
      database::read_setting(guard.connection(), "pending_notices").value(),
      R"([{"tax":"income","year":2024,"dated":"2025-03-01","document":"a.pdf"},)"
      R"({"tax":"vat","year":null,"dated":null,"document":"b.pdf"}])");
}

TEST(PendingNotices, other_keys_are_ignored_and_a_missing_year_or_date_reads_as_null) {
  testing::TempWorkspace workspace;
  {
    // The inner block ends this guard's lifetime before load_pending_notices takes the connection
    // itself.
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(database::write_setting(guard.connection(), "pending_notices",
                                        R"([{"tax":"income","document":"a.pdf","source":"mailbox"}])"));
  }
  EXPECT_EQ(load_pending_notices(workspace.storage()).value(),
            (std::vector<FetchedNotice>{{"income", std::nullopt, std::nullopt, "a.pdf"}}));
  {
    auto guard = workspace.storage().lock_workspace_connection().value();
    // The lenient form skips keys it does not know, but a known key given twice still makes the
    // list unreadable.
    ASSERT_TRUE(database::write_setting(guard.connection(), "pending_notices",
                                        R"([{"tax":"income","tax":"vat","document":"a.pdf"}])"));
  }
  EXPECT_FALSE(load_pending_notices(workspace.storage()));
}

TEST(PendingNotices, a_value_that_is_no_list_is_unreadable) {
  testing::TempWorkspace workspace;
  {
    auto guard = workspace.storage().lock_workspace_connection().value();
    // An empty object is valid JSON, so this reaches the check of the value's shape rather than a
    // syntax error.
    ASSERT_TRUE(database::write_setting(guard.connection(), "pending_notices", "{}"));
  }
  auto loaded = load_pending_notices(workspace.storage());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(),
            i18n::translate("core-storage.settingUnreadable",
                            {{"key", "pending_notices"},
                             {"error", "invalid type: map, expected a sequence at line 1 column 0"}}));
}

}  // namespace
}  // namespace moraven::tax_events
