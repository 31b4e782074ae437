#pragma once
// Finding a receipt's payment rows and slices in the shared state of the live
// receipts, whose rows follow the list of receipts.

#include <cstddef>
#include <span>
#include <vector>

#include "settlements/live_refresh.hpp"

namespace moraven::settlements {

// The first payment row of the indexed state for the receipt at `place` of
// the list or after it.
[[nodiscard]] std::size_t first_row_from(const LiveIndex& index, std::size_t place);

// The positions of the payment slices of the receipt at `place` of the
// list: its own shares, then its reminder and interest shares.
[[nodiscard]] std::vector<std::size_t> slices_at(const SettlementState& state, std::span<const records::Receipt> receipts,
                                                 std::uint32_t place);

}  // namespace moraven::settlements
