#pragma once
// Files moved inside a transaction stay in step with the database across a
// crash. Before a move is made it is written to a journal beside the
// database file, under a mark that the transaction stores as well. When the
// program stops before the transaction ends, the next opening of the
// database reads the journal: if the mark was committed the moves stay,
// otherwise the files are put back, the newest first.

#include "core/result.hpp"
#include "database/query.hpp"
#include "database/sqlite.hpp"

namespace moraven::database {

// Records a move about to be made inside the connection's open transaction;
// `undo` is the move that puts the file back. A connection without a file
// (in memory) or outside a transaction keeps no journal.
[[nodiscard]] Status journal_file_move(Connection& connection, const FileMove& undo);

// The connection's transaction has ended: a committed one drops its journal;
// after a rollback the caller puts the files back, and the journal stays
// until the next opening or the next journalled move has checked them.
void end_file_move_journal(Connection& connection, bool committed);

// At opening: finishes what a transaction stopped part-way left in the journal.
[[nodiscard]] Status recover_file_moves(Connection& connection);

}  // namespace moraven::database
