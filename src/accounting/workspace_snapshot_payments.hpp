#pragma once
// The payments of the workspace snapshot as JSON text: the published part of
// the readers' shared settlement state, one row per receipt, written as the
// JSON writer writes it. The read cache keeps the last text with the value
// every payment row, settlement and list of heads in it was written from.
// When the shared state was brought up to date from the one the text was
// written from, only the pieces of the receipts that refresh replaced are
// written again and the rest stays as it is; otherwise every value is
// compared with its kept one and only what would write differently is
// written again.

#include <cstddef>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "settlements/state.hpp"
#include "storage/storage.hpp"

namespace moraven::accounting {

// Appends the text to `out`, with room for `room_after` more bytes, so that
// the whole snapshot is written with one copy of it.
[[nodiscard]] Status append_snapshot_payments_json(storage::Storage& storage, database::Connection& connection,
                                                   std::string& out, std::size_t room_after);

}  // namespace moraven::accounting
