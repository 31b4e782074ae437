#pragma once
// Which assessments are in force, worked out from all tax events each time
// it is asked: the head of every chain of corrections, unless a removal
// heads it or a concurrent correction won over a link of it.

#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/storage.hpp"
#include "tax_events/tax_event.hpp"

namespace moraven::tax_events {

// Latest `dated` first, then by event id, also descending.
[[nodiscard]] Result<std::vector<RecordedAssessment>> current_assessments(database::Connection& connection);

// The same under the workspace connection, held while the events load.
[[nodiscard]] Result<std::vector<RecordedAssessment>> read_tax_assessments(storage::Storage& storage);

}  // namespace moraven::tax_events
