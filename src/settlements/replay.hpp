#pragma once
// Building the settlement state of receipts from all payment events, once
// per command call.

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "records/variants.hpp"
#include "settlements/live_refresh.hpp"
#include "settlements/narrowed_replay.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"
#include "storage/storage.hpp"

namespace moraven::settlements {

// The state of the receipts from the given events. Without `conflict_cache`
// the receipt-journal conflicts are read, and only when some receipt has
// payment events. Receipts with a damaged stored event are a conflict: bound
// by payments, with no current settlement and a conflicted payment row.
[[nodiscard]] Result<SettlementState> replay_settlements(database::Connection& connection,
                                                         std::span<const records::Receipt> receipts,
                                                         const ReceiptReads& reads,
                                                         std::optional<ConflictedReceipts> conflict_cache,
                                                         std::span<const records::PaymentEvent> events,
                                                         std::span<const std::string> damaged_receipts = {});

// The histories alone, without the projection: the current settlements, the
// versions, and the conflicts of the histories and of damaged events. What a
// writer checks before it writes.
[[nodiscard]] Result<SettlementState> settlement_histories(std::span<const records::PaymentEvent> events,
                                                           std::span<const std::string> damaged_receipts);

// The same from every stored payment event.
[[nodiscard]] Result<SettlementState> build_settlement_state(database::Connection& connection,
                                                             std::span<const records::Receipt> receipts,
                                                             const ReceiptReads& reads,
                                                             std::optional<ConflictedReceipts> conflict_cache = {});

// For callers without the storage state at hand.
[[nodiscard]] Result<SettlementState> settlement_state_for(database::Connection& connection,
                                                           std::span<const records::Receipt> receipts,
                                                           const ReceiptReads& reads);

// For command bodies: the receipt-journal conflicts come from the storage
// state's read cache while no transaction is open.
[[nodiscard]] Result<SettlementState> cached_settlement_state(storage::Storage& storage,
                                                              database::Connection& connection,
                                                              std::span<const records::Receipt> receipts,
                                                              const ReceiptReads& reads);

// The live receipts and their settlement state, as readers share them.
struct LiveSettlements {
  std::vector<records::Receipt> receipts;
  SettlementState state;
  // What they are brought up to date with after a change; absent when they
  // were made without it.
  std::shared_ptr<const LiveIndex> index;
};

// For readers: the live receipts and their state are built once and shared
// until the workspace database changes (any write to the receipts, their
// journal, the payment events or the partners, and every rollback). After a
// change of a few rows of the receipts, their journal or the payment events
// only the receipts these concern are read and replayed again, with what is
// tied to them; other changes make them anew. Inside a transaction they are
// built afresh and not kept, so a writer always sees its own changes.
[[nodiscard]] Result<std::shared_ptr<const LiveSettlements>> cached_live_settlements(storage::Storage& storage,
                                                                                    database::Connection& connection,
                                                                                    const ReceiptReads& reads);

// The live settlements held in `held`, made and kept there when missing;
// without a cache (inside a transaction) they are made afresh.
[[nodiscard]] Result<std::shared_ptr<const LiveSettlements>> live_settlements_in(database::ReadCache* held,
                                                                                database::Connection& connection,
                                                                                const ReceiptReads& reads);

// The live settlements the read cache holds now, without making them; none
// when it holds none or a transaction is open.
[[nodiscard]] std::shared_ptr<const LiveSettlements> held_live_settlements(storage::Storage& storage,
                                                                           database::Connection& connection);

// For a writer after its commit, with the connection still held: the live
// settlements its transaction left are what a reader would make now, so
// readers share them instead of replaying again. When the cache can bring
// what it held up to date with the rows the write changed, it does so and
// `written` is not needed. Otherwise a replay narrowed to the receipts the
// write concerns is merged into `before`, what the cache held before the
// write; without it, or for other receipts, nothing is kept and the next
// reader replays.
void keep_written_settlements(storage::Storage& storage, database::Connection& connection,
                              std::shared_ptr<const LiveSettlements> before, WrittenSettlements written);

// The current settlement of one receipt among the live receipts, or none.
[[nodiscard]] Result<std::optional<records::Settlement>> settlement_of_receipt(database::Connection& connection,
                                                                                std::string_view receipt_id,
                                                                                const ReceiptReads& reads);

}  // namespace moraven::settlements
