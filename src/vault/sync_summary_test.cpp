/*
 * Tests the summary text and the log events a finished sync leaves behind. The log test opens a
 * diagnostics log in a temporary directory, closes one operation three times with different
 * results, and reads the log back to see what was written.
 */
#include "vault/sync_summary.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::vault {
namespace {

TEST(SyncSummary, names_both_counts_in_their_plural_forms_and_nothing_when_both_are_zero) {
  EXPECT_FALSE(sync_summary_text(0, 0).has_value());
  // The expected text is built from the same keys, so the test checks which count fills which
  // place, not the wording.
  for (auto [events, files] : {std::pair<std::uint64_t, std::uint64_t>{1, 0}, {0, 2}, {3, 1}})
    EXPECT_EQ(sync_summary_text(events, files),
              i18n::translate("core-storage.syncSummary",
                              {{"events", i18n::translate_count("core-storage.syncEvents", events)},
                               {"files", i18n::translate_count("core-storage.syncFiles", files)}}));
}

TEST(SyncSummary, a_sync_closes_with_an_error_event_or_a_success_event_when_it_moved_something) {
  testing::TempDir config;
  auto log = diagnostics::open_diagnostics(config.path()).value();
  auto operation = diagnostics::new_operation(log, "cloud", "folder-sync", "folderVault");
  // The empty braces stand for a successful Status.
  finish_sync_operation(operation, {}, 0, 0);
  finish_sync_operation(operation, {}, 2, 1);
  finish_sync_operation(operation, fail("Der Ordner ist weg."), 0, 0);
  auto events = diagnostics::read_diagnostic_events(log.log_path()).value();
  // Three calls leave 2 events: the success with 0 and 0 is silent, so events[0] belongs to the
  // second call.
  ASSERT_EQ(events.size(), 2u) << "a sync that moved nothing writes no event";
  EXPECT_EQ(events[0].level, diagnostics::DiagnosticLevel::success);
  EXPECT_EQ(events[0].message, sync_summary_text(2, 1));
  EXPECT_EQ(events[0].operationId, operation.operationId);
  EXPECT_EQ(events[1].level, diagnostics::DiagnosticLevel::error);
  EXPECT_EQ(events[1].message, "Der Ordner ist weg.");
  EXPECT_EQ(events[1].provider, "folderVault");
}

}  // namespace
}  // namespace moraven::vault
