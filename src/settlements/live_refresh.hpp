#pragma once
// Bringing the readers' shared settlements of the live receipts up to date
// after a change of a few rows. The receipts whose rows or payment events
// changed, and every receipt tied to them before or after the change, are
// replayed apart and merged into the state of all; the ties are the ones a
// replay narrowed to a payment change follows, kept per receipt so that
// finding them reads nothing but the changed rows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "database/read_cache.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "records/variants.hpp"
#include "settlements/event_log.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"

namespace moraven::settlements {

struct LiveIndex;

// Receipt ids, looked up by any text.
using TiedIds = std::set<std::string, std::less<>>;

// Receipts and the keys they are tied by: a key that two receipts hold ties
// them, and so does a key naming a receipt ("r:" and its id) or a payment
// event ("ev:" and its id) of another. A role key among a partner's
// receipts ties its holders to the holders of its counterpart alone.
class TieIndex {
 public:
  // Gives the receipt its keys, sorted and each once. True when that may tie
  // receipts otherwise than before: a key came or went that names a
  // receipt or an event, that is a role key, or that another receipt holds
  // as well.
  bool set(const std::string& receipt_id, std::vector<std::string> keys);
  // Whether some receipt holds the key.
  [[nodiscard]] bool held(std::string_view key) const { return holders_.contains(key); }
  // The receipts that hold any key the receipt holds, itself included.
  [[nodiscard]] std::set<std::string> sharing_a_key_with(std::string_view receipt_id) const;
  // `start` and every receipt tied to them, directly or through others.
  [[nodiscard]] TiedIds tied_to(const std::set<std::string>& start, const LiveIndex& index) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using ByText = std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>>;
  ByText keys_of_;
  ByText holders_;
};

// What the shared state of the live receipts is brought up to date with.
struct LiveIndex {
  std::unordered_map<std::string, std::size_t> placeOf;  // live receipt id -> its place in the list
  // The place in the list of each payment row's receipt: ascending, as the
  // rows follow the list.
  std::vector<std::uint32_t> rowPlaces;
  // Receipt id -> its readable payment events, in event id order.
  std::unordered_map<std::string, std::vector<records::PaymentEvent>> eventsOf;
  std::unordered_map<std::string, std::string> receiptOfEvent;
  std::vector<std::string> damaged;  // sorted
  std::shared_ptr<const ConflictedReceipts> conflicted;
  TieIndex ties;
  // The keys of each receipt's partner, whatever its kind: they tie nothing,
  // they find the receipts of one partner.
  TieIndex partners;
  // The receipts the last change concerned and every receipt tied to them,
  // as that change left the ties: what asking again for the same receipts
  // finds without walking the ties.
  std::set<std::string> lastConcerned;
  TiedIds lastTied;
  // Every state made or brought up to date has a number of its own, never
  // 0. After a refresh, `changedFrom` is the number of the state it was
  // brought up from, and `changed` holds the receipts whose payment rows,
  // settlements and heads may differ from that state's; every other
  // receipt's are as they were there. A state made anew has `changedFrom` 0.
  std::uint64_t generation = 0;
  std::uint64_t changedFrom = 0;
  TiedIds changed;
  const ReceiptReads* reads = nullptr;  // what the state was read with
};

// The index of the state replayed from `log` over the live receipts; `reads`
// must outlive it.
[[nodiscard]] Result<LiveIndex> index_live_settlements(database::Connection& connection,
                                                       std::span<const records::Receipt> receipts,
                                                       const SettlementState& state, PaymentLog log,
                                                       std::shared_ptr<const ConflictedReceipts> conflicted,
                                                       const ReceiptReads& reads);

// Brings the live receipts, their state and the index up to date with the
// changed rows. False when the change cannot be followed row by row (a
// receipt that came, went or moved in the list, a damaged or moved event,
// or a merge that cannot place its parts); the three are spoilt then.
[[nodiscard]] Result<bool> refresh_live_settlements(std::vector<records::Receipt>& receipts, SettlementState& state,
                                                    LiveIndex& index, const database::RowChanges& changes,
                                                    database::Connection& connection, const ReceiptReads& reads);

}  // namespace moraven::settlements
