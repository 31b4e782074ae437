#pragma once
// The payments of the workspace snapshot as JSON text: the published part of
// the readers' shared settlement state, one row per receipt, written as the
// JSON writer writes it. The read cache keeps the text of every payment row,
// settlement and list of heads with the value it was written from, so after
// a change only what changed is written again.

#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "settlements/state.hpp"
#include "storage/storage.hpp"

namespace moraven::accounting {

[[nodiscard]] Result<std::string> snapshot_payments_json(storage::Storage& storage, database::Connection& connection);

}  // namespace moraven::accounting
