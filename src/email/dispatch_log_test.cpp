/*
 * Checks which records pruning drops, how the log is stored and when a sending is refused. The
 * pruning test works on logs built in memory, while the others go through the setting in a
 * temporary workspace. The fixture can plant raw text there and read it back, and its helpers give
 * up the connection lock on return, so the log functions can take it themselves afterwards.
 */
#include "email/dispatch_log.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::email {
namespace {

const std::string key = "0f8fad5b-d9cb-469f-a165-70867728950e";
// As long as a SHA-256 in hexadecimal, though the log only compares it as text.
const std::string fingerprint(64, 'a');

class DispatchLogTest : public ::testing::Test {
 protected:
  void store(const std::string& text) {
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(database::write_setting(guard.connection(), kDispatchLogKey, text));
  }
  std::string stored() {
    auto guard = workspace.storage().lock_workspace_connection().value();
    return database::read_setting(guard.connection(), kDispatchLogKey).value().value_or("");
  }
  moraven::testing::TempWorkspace workspace;
};

// The 36 characters and the closing zero fill the buffer exactly. Padding with zeros makes the
// order of the keys follow the numbers.
std::string key_number(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "%08d-0000-4000-8000-000000000000", n);
  return text;
}

TEST(DispatchLog, PruningDropsFinishedRecordsFirstOldestAndThenByKey) {
  DispatchLog log;
  for (int n = 0; n < 200; ++n)
    log[key_number(n)] = {.fingerprint = "", .result = std::nullopt, .status = n % 2 ? "unsent" : "accepted",
                          .updatedAt = "2026-01-01T00:00:00+00:00"};
  // This record is the oldest of the 201 but open, so the one surplus record must come from the
  // finished ones. Those share one time, so the smallest key, number 0, goes.
  log["zz-open"] = {.fingerprint = fingerprint, .result = std::nullopt, .status = "sending",
                    .updatedAt = "2025-01-01T00:00:00+00:00"};
  prune_dispatch_log(log);
  EXPECT_EQ(log.size(), 200u);
  EXPECT_TRUE(log.contains("zz-open"));
  EXPECT_FALSE(log.contains(key_number(0)));
  EXPECT_TRUE(log.contains(key_number(1)));

  // With no finished record to drop, age decides among the open ones, and number 7 is the oldest.
  DispatchLog open;
  for (int n = 0; n < 201; ++n)
    open[key_number(n)] = {.fingerprint = fingerprint, .result = std::nullopt, .status = "uncertain",
                           .updatedAt = n == 7 ? "2025-01-01T00:00:00+00:00" : "2026-01-01T00:00:00+00:00"};
  prune_dispatch_log(open);
  EXPECT_EQ(open.size(), 200u);
  EXPECT_FALSE(open.contains(key_number(7)));
}

TEST_F(DispatchLogTest, TheLogIsWrittenCompactlyInByteOrderWithAnAbsentResultAsNull) {
  ASSERT_TRUE(mark_dispatch_unsent(workspace.storage(), key, false, false));
  const std::string text = stored();
  // The comparison stops where the time begins, since that value differs from run to run.
  EXPECT_TRUE(text.starts_with("{\"" + key + "\":{\"fingerprint\":\"\",\"result\":null,\"status\":\"unsent\",\"updatedAt\":\""))
      << text;
}

TEST_F(DispatchLogTest, ADamagedLogStopsEverySendingAndIsLeftAsItWas) {
  store("{not json");
  const auto started = begin_dispatch(workspace.storage(), key, fingerprint, false, false);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), i18n::translate("core-mail.dispatchesDamaged"));
  EXPECT_FALSE(mark_dispatch_unsent(workspace.storage(), key, false, false));
  // Neither call may write: a fresh log in place of the damaged text would lose whatever it still
  // holds.
  EXPECT_EQ(stored(), "{not json");
}

TEST_F(DispatchLogTest, AnAcceptedRecordWithoutItsResultIsReportedAndAStatusUpdateNeedsARecord) {
  // The record lacks its result and has an unknown member "future". Both must still be read, or
  // the error would be the one for a damaged log.
  store(R"({")" + key + R"(":{"fingerprint":"","status":"accepted","updatedAt":"2026-01-01T00:00:00+00:00","future":1}})");
  const auto started = begin_dispatch(workspace.storage(), key, fingerprint, false, false);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), i18n::translate("core-mail.dispatchResultMissing"));
  // No record exists under this key, and the update must report that instead of creating one.
  const auto missing = record_dispatch_uncertain(workspace.storage(), "1b4e28ba-2fa1-41d2-883f-0016d3cca427");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), i18n::translate("core-mail.dispatchNotFound"));
}

TEST_F(DispatchLogTest, ASendingLeftOpenBlocksTheSameContentUnderAnyKeyUntilConfirmed) {
  ASSERT_TRUE(std::holds_alternative<Proceed>(*begin_dispatch(workspace.storage(), key, fingerprint, false, false)));
  // This key has no hyphens. That it is refused as unconfirmed and not as invalid shows that this
  // form is accepted too.
  const std::string other = "1b4e28ba2fa141d2883f0016d3cca427";
  const auto blocked = begin_dispatch(workspace.storage(), other, fingerprint, false, false);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), i18n::translate("core-mail.dispatchUnconfirmed"));
  // The first key is blocked by its own "sending" record, also when the call is marked as a
  // repeat.
  EXPECT_FALSE(begin_dispatch(workspace.storage(), key, fingerprint, false, true));
  // The confirmation removes the record left open under the first key, which frees the content for
  // the second.
  ASSERT_TRUE(begin_dispatch(workspace.storage(), other, fingerprint, true, false));
  auto guard = workspace.storage().lock_workspace_connection().value();
  const auto log = load_dispatch_log(guard.connection()).value();
  EXPECT_FALSE(log.contains(key));
  EXPECT_EQ(log.at(other).status, "sending");
}

}  // namespace
}  // namespace moraven::email
