/*
 * Moves a real file inside transactions and checks where it lies after the database is opened
 * again. Each case with a database file leaves a journal in a different state: uncommitted,
 * committed but still present, or already undone. Reopening must then settle the file's place and
 * remove the journal, while a database in memory must never create one.
 */
#include "database/file_move_journal.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "database/workspace_database.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::database {
namespace {

namespace fs = std::filesystem;

class FileMoveJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(old_place_) << "Beleg";
    fs::create_directories(new_place_.parent_path());
  }

  // Moves the document inside a transaction that journals the move first.
  void move_in_transaction(Connection& connection, bool commit) {
    // Without the commit the transaction object leaves its scope unfinished, and nothing here
    // moves the file back.
    auto transaction = Transaction::begin(connection);
    ASSERT_TRUE(transaction);
    // The move handed over is the reverse one, from the new place to the old. It is journalled
    // before the rename, so a stop in between leaves a line whose source does not exist, which
    // recovery passes over.
    ASSERT_TRUE(journal_file_move(connection, {new_place_, old_place_}));
    fs::rename(old_place_, new_place_);
    if (commit) ASSERT_TRUE(transaction->commit());
  }

  fs::path journal() const { return dir_.path() / "moraven.sqlite3-moves"; }

  // Members are initialised in the order of declaration, so the directory must stand before the
  // paths built from it.
  testing::TempDir dir_;
  fs::path database_ = dir_.path() / "moraven.sqlite3";
  fs::path old_place_ = dir_.path() / "Beleg.pdf";
  fs::path new_place_ = dir_.path() / "Belege" / "Beleg.pdf";
};

TEST_F(FileMoveJournal, a_move_whose_transaction_never_committed_is_put_back_at_the_next_opening) {
  {
    auto connection = open_workspace_database(database_);
    ASSERT_TRUE(connection) << connection.error();
    move_in_transaction(*connection, false);
  }
  ASSERT_TRUE(fs::exists(journal()));
  ASSERT_TRUE(fs::exists(new_place_));

  auto reopened = open_workspace_database(database_);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_TRUE(fs::exists(old_place_));
  EXPECT_FALSE(fs::exists(new_place_));
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(FileMoveJournal, a_committed_move_stays_even_when_its_journal_outlived_the_commit) {
  auto connection = open_workspace_database(database_);
  ASSERT_TRUE(connection) << connection.error();
  move_in_transaction(*connection, true);
  EXPECT_FALSE(fs::exists(journal()));

  // A stop right after the commit leaves the journal behind: its mark is committed.
  std::string kept;
  {
    auto transaction = Transaction::begin(*connection);
    ASSERT_TRUE(transaction);
    // This transaction moves the file the other way, so its undo leads from the old place to the
    // new one.
    ASSERT_TRUE(journal_file_move(*connection, {old_place_, new_place_}));
    std::ifstream in(journal());
    std::getline(in, kept);
    fs::rename(new_place_, old_place_);
    ASSERT_TRUE(transaction->commit());
  }
  std::ofstream(journal()) << kept << "\n";
  connection->close();

  // The line's source exists and its target is free, so the committed mark alone keeps recovery
  // from moving the file.
  ASSERT_TRUE(open_workspace_database(database_));
  EXPECT_TRUE(fs::exists(old_place_));
  EXPECT_FALSE(fs::exists(new_place_));
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(FileMoveJournal, a_move_already_undone_after_a_failed_commit_is_left_alone) {
  auto connection = open_workspace_database(database_);
  ASSERT_TRUE(connection) << connection.error();
  move_in_transaction(*connection, false);
  // Does by hand what a caller does after a failed commit; the journal stays behind.
  ASSERT_TRUE(apply_file_move({new_place_, old_place_}));
  // A new document later takes the freed place; the journal must not move it.
  std::ofstream(new_place_) << "Anderer Beleg";
  connection->close();

  // Recovery finds both the source and the target of its line occupied and therefore renames
  // nothing.
  ASSERT_TRUE(open_workspace_database(database_));
  EXPECT_TRUE(fs::exists(old_place_));
  EXPECT_TRUE(fs::exists(new_place_));
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(FileMoveJournal, a_connection_in_memory_keeps_no_journal) {
  // With no database file there is no path for a journal, so journalling succeeds without writing
  // and the move goes ahead.
  auto connection = Connection::open_in_memory();
  ASSERT_TRUE(connection);
  move_in_transaction(*connection, true);
  EXPECT_TRUE(fs::exists(new_place_));
  EXPECT_FALSE(fs::exists(journal()));
}

}  // namespace
}  // namespace moraven::database
