/*
 * Checks how a connection reuses prepared statements, on an in-memory table holding 1, 2 and 3.
 * The raw sqlite3_stmt pointer tells the cases apart: an equal handle means the same statement was
 * handed out again, a different one means a second preparation. A statement goes back to the cache
 * when its Statement object ends, so scopes and temporaries in the tests decide when reuse can
 * happen.
 */
#include "database/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace moraven::database {
namespace {

Connection table_with_rows() {
  auto connection = Connection::open_in_memory().value();
  EXPECT_TRUE(connection.execute("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  return connection;
}

TEST(StatementCache, a_statement_used_again_comes_back_reset_and_unbound) {
  auto connection = table_with_rows();
  sqlite3_stmt* first_handle = nullptr;
  {
    // The inner scope ends `first` before the same text is prepared again; while it lived, the
    // second prepare would get another statement.
    auto first = connection.prepare("SELECT n FROM t WHERE n >= ?1 ORDER BY n").value();
    ASSERT_TRUE(first.bind_all({std::int64_t{2}}));
    ASSERT_TRUE(first.step().value());  // left in the middle of its rows
    first_handle = first.handle();
  }
  auto again = connection.prepare("SELECT n FROM t WHERE n >= ?1 ORDER BY n").value();
  EXPECT_EQ(again.handle(), first_handle);
  // Unbound, ?1 is NULL and matches nothing; bound again, it starts over.
  EXPECT_FALSE(again.step().value());
  ASSERT_TRUE(again.reset());
  ASSERT_TRUE(again.bind_all({std::int64_t{1}}));
  ASSERT_TRUE(again.step().value());
  EXPECT_EQ(again.integer(0).value(), 1);
}

TEST(StatementCache, the_same_text_in_use_twice_gets_two_statements) {
  auto connection = table_with_rows();
  auto outer = connection.prepare("SELECT count(*) FROM t").value();
  auto inner = connection.prepare("SELECT count(*) FROM t").value();
  EXPECT_NE(outer.handle(), inner.handle());
  ASSERT_TRUE(outer.step().value());
  ASSERT_TRUE(inner.step().value());
  EXPECT_EQ(outer.integer(0).value(), inner.integer(0).value());
}

// Asks SQLite itself, so a statement that left the cache without being finalized would be counted
// as well.
int statements_alive(const Connection& connection) {
  int count = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(connection.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(connection.handle(), s))
    ++count;
  return count;
}

TEST(StatementCache, keeps_only_the_most_recent_sixty_four_texts) {
  auto connection = table_with_rows();
  sqlite3_stmt* last = nullptr;
  // Each temporary Statement ends within its own iteration, so the texts enter the cache one by
  // one: 0 to 35 drop out, 36 to 99 stay.
  for (int i = 0; i < 100; ++i) last = connection.prepare("SELECT " + std::to_string(i)).value().handle();
  EXPECT_EQ(statements_alive(connection), 64);
  EXPECT_EQ(connection.prepare("SELECT 99").value().handle(), last);
}

TEST(StatementCache, a_statement_may_outlive_its_connection) {
  auto connection = table_with_rows();
  auto statement = connection.prepare("SELECT n FROM t").value();
  connection.close();
  // Finalized on its own when it ends; nothing is kept for the closed connection.
  SUCCEED();
}

}  // namespace
}  // namespace moraven::database
