// The count of waiting events against the rows it stands for, after every
// kind of write the outbox tables can see.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "database/uuid.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/events.hpp"
#include "vault/publishing.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

// Counts the rows without an export time table by table, as the independent figure that
// count_pending_events is held against.
std::int64_t counted_pending(database::Connection& connection) {
  std::int64_t total = 0;
  for (EventKind kind : kEventKinds) {
    auto statement =
        connection.prepare(fmt::format("SELECT COUNT(*) FROM {} WHERE exported_at IS NULL", kind_info(kind).table));
    EXPECT_TRUE(statement && statement->step().value_or(false));
    // An unreadable number adds -1 instead of 0, so it does not pass for an empty table.
    total += statement->integer(0).value_or(-1);
  }
  return total;
}

// A random stored event id of a table, or an empty text when it has none.
std::string some_event(database::Connection& connection, std::string_view table, std::mt19937& random) {
  // The sorted order ties an index to the ids themselves and not to the order in which rows happen
  // to lie in the table.
  auto statement = connection.prepare(fmt::format("SELECT event_id FROM {} ORDER BY event_id", table));
  std::vector<std::string> ids;
  while (statement && statement->step().value_or(false)) ids.push_back(statement->text(0).value());
  // Without this return, size() - 1 would wrap on an empty list and the index would be out of
  // range.
  if (ids.empty()) return {};
  return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
}

TEST(PendingCount, stays_the_number_of_waiting_rows_through_random_writes_of_every_kind) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  database::Connection& connection = guard.connection();
  // The fixed seed repeats the draws from run to run, though the event ids come from new_uuid_v4
  // and differ.
  std::mt19937 random(20261220);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // A failed assertion in a lambda leaves the lambda only, so the test goes on to the comparison
  // at the end of the step.
  const auto sql = [&](const std::string& text, database::SqlValues values = {}) {
    ASSERT_TRUE(connection.run(text, values)) << text << ": " << connection.last_error();
  };
  const std::string exported = "2026-12-20T10:00:00+00:00";
  for (int step = 0; step < 600; ++step) {
    const EventKind kind = kEventKinds[static_cast<std::size_t>(pick(static_cast<int>(kEventKinds.size())))];
    const std::string table(kind_info(kind).table);
    const std::string id = some_event(connection, table, random);
    // Drawn separately from id, so the two may be the same row. It is empty only when the table
    // is.
    const std::string other = some_event(connection, table, random);
    std::string done;
    // An empty table can only be inserted into. Otherwise the draw runs from 0 to 8, and 8 falls
    // to the default branch.
    switch (id.empty() ? 0 : pick(9)) {
      case 0: {
        const std::string fresh = database::new_uuid_v4();
        const auto value = test::parse(fmt::format(R"({{"eventId":"{}","formatVersion":1}})", fresh));
        // One insert in three arrives already exported and must leave the count alone.
        const std::optional<std::string> at = pick(3) == 0 ? std::optional(exported) : std::nullopt;
        ASSERT_TRUE(store_event(connection, Event{kind, fresh, value}, at));
        done = "insert";
        break;
      }
      case 1:
        // The row may have been exported earlier, in which case nothing changes.
        ASSERT_TRUE(mark_events_exported(workspace.storage(), connection,
                                         {"manifest.json", std::string(kind_info(kind).folder) + "/" + id + ".json"},
                                         std::nullopt));
        done = "publish";
        break;
      case 2:
        // The unset value writes NULL, which turns a published event back into a waiting one.
        sql(fmt::format("UPDATE {} SET exported_at = ?2 WHERE event_id = ?1", table),
            {id, pick(2) == 0 ? database::SqlValue(exported) : database::SqlValue()});
        done = "mark";
        break;
      case 3:
        // The stored row again, published or waiting, in place of itself.
        sql("CREATE TEMP TABLE copied AS SELECT * FROM " + table + " WHERE event_id = ?1", {id});
        // The copy's state is drawn anew before it goes back, so the replacement can turn waiting
        // into published or the reverse.
        sql("UPDATE copied SET exported_at = ?1", {pick(2) == 0 ? database::SqlValue(exported) : database::SqlValue()});
        sql("INSERT OR REPLACE INTO " + table + " SELECT * FROM copied");
        sql("DROP TABLE copied");
        done = "replace";
        break;
      case 4:
        // Taking over another row's id removes that row without a DELETE statement, so two rows
        // become one. With equal ids nothing is removed.
        sql(fmt::format("UPDATE OR REPLACE {} SET event_id = ?2 WHERE event_id = ?1", table), {id, other});
        done = "replace by update";
        break;
      case 5:
        sql(fmt::format("DELETE FROM {} WHERE event_id = ?1", table), {id});
        done = "delete";
        break;
      case 6:
        // The condition keeps SQLite from clearing the table in one go, so rows are deleted one by
        // one.
        sql(fmt::format("DELETE FROM {} WHERE event_id IS NOT NULL", table));
        done = "delete all";
        break;
      case 7: {
        // Never committed, so leaving the block undoes both statements and the count has to return
        // to its earlier value.
        auto transaction = database::Transaction::begin(connection);
        ASSERT_TRUE(transaction);
        sql(fmt::format("UPDATE {} SET exported_at = NULL", table));
        sql(fmt::format("DELETE FROM {} WHERE event_id = ?1", table), {other});
        done = "rolled back";
        break;
      }
      default: {
        auto transaction = database::Transaction::begin(connection);
        ASSERT_TRUE(transaction);
        sql(fmt::format("UPDATE {} SET exported_at = ?1 WHERE exported_at IS NULL", table), {exported});
        ASSERT_TRUE(transaction->commit());
        done = "publish all";
        break;
      }
    }
    // Compared after each step, so a mismatch is reported with the operation that caused it.
    ASSERT_EQ(count_pending_events(connection), Result<std::int64_t>(counted_pending(connection)))
        << "step " << step << ": " << done << " in " << table;
  }
}

}  // namespace
}  // namespace moraven::vault
