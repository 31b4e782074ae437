#pragma once
// Finding a receipt's payment rows in the shared state of the live
// receipts, whose rows follow the list of receipts.

#include <cstddef>

#include "settlements/live_refresh.hpp"

namespace moraven::settlements {

// The first payment row of the indexed state for the receipt at `place` of
// the list or after it.
[[nodiscard]] std::size_t first_row_from(const LiveIndex& index, std::size_t place);

}  // namespace moraven::settlements
