#pragma once
// A replay of only the receipts that a change of one receipt's payments can
// affect, and merging it into the state of all receipts as it was before.
// The projection ties receipts to each other only through what is followed
// here, so the narrowed replay answers for those receipts exactly what a
// replay of all would.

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
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"

namespace moraven::settlements {

// The state of a few receipts, replayed apart from the others.
struct NarrowedReplay {
  std::vector<std::string> receiptIds;  // sorted; receipts with events that are not live included
  std::vector<std::uint32_t> places;    // of the live ones among the receipts, ascending
  SettlementState state;                // its receipt places count in `places`
};

// The state of all receipts, or of the receipts a change concerns.
using WriterReplay = std::variant<SettlementState, NarrowedReplay>;

// What a writer's replay leaves: the live receipts and its replay.
struct WrittenSettlements {
  std::vector<records::Receipt> receipts;
  WriterReplay state;
};

// The receipts whose settlement results can depend on `receipt_id`'s
// payments, while its settlement is `histories`' one or `next`: the closure
// over partners and credit-note numbers (the link keys), cancellations,
// corrections, the advances an invoice states or deducts, set-offs, entry
// ids, series and parents across histories. Sorted ids; none when the reads
// have no link keys.
[[nodiscard]] Result<std::optional<std::vector<std::string>>> receipts_tied_to(
    database::Connection& connection, std::span<const records::Receipt> receipts, const ReceiptReads& reads,
    const SettlementState& histories, std::span<const records::PaymentEvent> events, const std::string& receipt_id,
    const records::Settlement& next);

// The same for changes of several receipts: the receipts tied to any of them.
struct SettlementChange {
  std::string_view receiptId;
  const records::Settlement* next = nullptr;
};
[[nodiscard]] Result<std::optional<std::vector<std::string>>> receipts_tied_to(
    database::Connection& connection, std::span<const records::Receipt> receipts, const ReceiptReads& reads,
    const SettlementState& histories, std::span<const records::PaymentEvent> events,
    std::span<const SettlementChange> changes);

// The replay of the tied receipts alone, from their own events.
[[nodiscard]] Result<NarrowedReplay> replay_tied_receipts(database::Connection& connection,
                                                          std::span<const records::Receipt> receipts,
                                                          const ReceiptReads& reads,
                                                          std::span<const records::PaymentEvent> events,
                                                          std::span<const std::string> damaged_receipts,
                                                          std::vector<std::string> tied);

// What a writer checks its change against: the replay of the `tied`
// receipts alone, or of all receipts when those cannot be told.
[[nodiscard]] Result<WriterReplay> replay_for_writer(database::Connection& connection,
                                                     std::span<const records::Receipt> receipts,
                                                     const ReceiptReads& reads,
                                                     std::span<const records::PaymentEvent> events,
                                                     std::span<const std::string> damaged_receipts,
                                                     std::optional<std::vector<std::string>> tied);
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

// The state of all receipts: `before`, the full state of the same receipts,
// with what concerns the tied receipts taken from their replay. None when
// `before` does not tell where its parts came from.
[[nodiscard]] std::optional<SettlementState> merge_narrowed_replay(SettlementState before,
                                                                   std::span<const records::Receipt> receipts,
                                                                   NarrowedReplay tied);

}  // namespace moraven::settlements
