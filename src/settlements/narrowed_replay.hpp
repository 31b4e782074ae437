#pragma once
// A replay of only the receipts that a change of one receipt's payments can
// affect, and merging it into the state of all receipts as it was before.
// The projection ties receipts to each other only through the stored ties,
// so the narrowed replay answers for those receipts exactly what a replay of
// all would.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "records/variants.hpp"
#include "settlements/event_log.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"
#include "settlements/stored_ties.hpp"

namespace moraven::settlements {

// The state of a few receipts, replayed apart from the others.
struct NarrowedReplay {
  std::vector<std::string> receiptIds;  // sorted; receipts with events that are not live included
  std::vector<std::uint32_t> places;    // of the live ones among all live receipts, ascending
  SettlementState state;                // its receipt places count in `places`
};

// The state of all receipts, or of the receipts a change concerns.
using WriterReplay = std::variant<SettlementState, NarrowedReplay>;

// What a writer's replay leaves: the live receipts it read and its replay;
// a narrowed replay has its places among all live receipts still to be found.
struct WrittenSettlements {
  std::vector<records::Receipt> receipts;
  WriterReplay state;
};

// What a writer of payments reads: the live receipts its change can affect
// and their payment events, in the order of all live receipts, or all of
// them where the ties cannot be told (the reads have no link keys).
struct WriterBooks {
  std::vector<records::Receipt> receipts;
  PaymentLog log;
  std::optional<std::vector<std::string>> tied;  // sorted ids, when narrowed
  std::vector<std::string> tiedEvents;           // sorted ids of the events read, when narrowed
};

// The books of the receipts tied to the changes; the changes' next
// settlements may tie more receipts than their stored ones.
[[nodiscard]] Result<WriterBooks> load_writer_books(database::Connection& connection, const ReceiptReads& reads,
                                                    std::span<const SettlementChange> changes);

// What a writer checks its change against: the replay of its books. The
// events the writer stored and added to its books were not there when the
// ties were followed: where one gives its receipt a part among its
// partner's expenses that none of the receipt's events read gave it, the
// books are read again with the stored events' ties.
[[nodiscard]] Result<WriterReplay> replay_for_writer(database::Connection& connection, const ReceiptReads& reads,
                                                     WriterBooks& books);
[[nodiscard]] const SettlementState& replayed_state(const WriterReplay& replay);

// The conflicts of the state of all receipts: those of `before` that name
// no tied receipt, and those of `after`, the replay of the tied receipts;
// none when a conflict is of no kind a replay makes.
[[nodiscard]] std::optional<std::vector<PaymentConflict>> merged_conflicts(
    const std::vector<PaymentConflict>& before, const std::vector<PaymentConflict>& after,
    const std::unordered_set<std::string_view>& tied);

// The current settlements and versions of the tied receipts, and the merged
// partners, taken from their replay into `state`.
void take_tied_histories(SettlementState& state, SettlementState& replayed, std::span<const std::string> tied_ids);

// Whether the state tells whose each of its slices and consumed advances
// is: as many owners as shares, and the charges within the slices.
[[nodiscard]] bool owners_shaped(const SettlementState& state);

// The places of the writer's receipts among `live`, when they stand there
// unchanged and in that order and no other receipt of `live` is tied.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> places_among(std::span<const records::Receipt> live,
                                                                    std::span<const records::Receipt> tied_receipts,
                                                                    std::span<const std::string> tied_ids);

// The state of all receipts: `before`, the full state of the same receipts,
// with what concerns the tied receipts taken from their replay. None when
// `before` does not tell where its parts came from.
[[nodiscard]] std::optional<SettlementState> merge_narrowed_replay(SettlementState before,
                                                                   std::span<const records::Receipt> receipts,
                                                                   NarrowedReplay tied);

}  // namespace moraven::settlements
