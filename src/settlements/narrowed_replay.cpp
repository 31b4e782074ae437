/*
 * Lets a writer of payments replay just the receipts its change can affect and splice the result
 * into the state of all receipts. load_writer_books gathers the tied receipts and events,
 * replay_for_writer turns them into a state, and merge_narrowed_replay joins that state to the
 * earlier full one. Between the last two the caller has to fill the places of the narrowed replay,
 * which places_among computes and the replay leaves empty. Where the inputs don't line up, the
 * merge answers nullopt instead of a partly merged state.
 */
#include "settlements/narrowed_replay.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_set>

#include "i18n/translate.hpp"
#include "settlements/history.hpp"
#include "settlements/partner_roles.hpp"
#include "settlements/replay.hpp"

namespace moraven::settlements {

namespace {

using records::PaymentEvent;
using records::Receipt;

// The places of receipts named in order along `receipts`, or none when one
// is out of that order.
template <class Items, class IdOf>
std::optional<std::vector<std::uint32_t>> places_along(std::span<const Receipt> receipts, const Items& items,
                                                      IdOf id_of) {
  // `at` moves only forward, so one pass serves both lists. It stays on a match, so several items
  // of one receipt get the same place. With receipts a, b, c the items a, c give 0, 2, while c, a
  // runs off the end looking for a and gives none.
  std::vector<std::uint32_t> places;
  places.reserve(items.size());
  std::size_t at = 0;
  for (const auto& item : items) {
    const std::string_view id = id_of(item);
    while (at < receipts.size() && receipts[at].id != id) ++at;
    if (at == receipts.size()) return std::nullopt;
    places.push_back(static_cast<std::uint32_t>(at));
  }
  return places;
}

// The conflicts of both states: one per incomplete history, then one each
// naming the receipts with damaged events, with a conflicted receipt
// journal, with contradicting settlements, as a replay of all makes them.
constexpr std::array<std::string_view, 4> kConflictKeys = {
    "core-receipts.paymentHistoryIncomplete", "core-receipts.paymentEventInvalid", "core-receipts.receiptConflict",
    "core-receipts.paymentsContradictory"};

}  // namespace

std::optional<std::vector<PaymentConflict>> merged_conflicts(const std::vector<PaymentConflict>& before,
                                                             const std::vector<PaymentConflict>& after,
                                                             const std::unordered_set<std::string_view>& tied) {
  // A conflict carries no key, so its kind is recognised by comparing its base message with the
  // German text of each key.
  std::array<std::string, kConflictKeys.size()> german;
  for (std::size_t k = 0; k < kConflictKeys.size(); ++k)
    german[k] = i18n::translate(i18n::Language::de, kConflictKeys[k]);
  // Two keys with the same text would make the kind ambiguous, so nothing is merged then.
  for (std::size_t k = 0; k < german.size(); ++k)
    for (std::size_t j = 0; j < k; ++j)
      if (german[k] == german[j]) return std::nullopt;
  std::array<std::vector<std::string>, kConflictKeys.size()> ids;
  auto take = [&](const std::vector<PaymentConflict>& conflicts, bool from_tied) {
    // Counted anew for each state: `before` and `after` may each hold one conflict of a grouped
    // kind.
    std::array<int, kConflictKeys.size()> counted{};
    for (const PaymentConflict& conflict : conflicts) {
      const auto kind = std::ranges::find(german, conflict.baseMessage) - german.begin();
      if (kind == static_cast<std::ptrdiff_t>(german.size())) return false;
      // Kind 0 has to name exactly one receipt and may repeat; the other kinds may occur once per
      // state. The count is raised only for those, since the condition picks one branch.
      if (kind == 0 ? conflict.receiptIds.size() != 1 : ++counted[kind] > 1) return false;
      // Untied ids are kept from `before` and tied ones from `after`. If `before` names a and b, b
      // is tied and `after` names nothing, only a remains.
      for (const std::string& id : conflict.receiptIds)
        if (tied.contains(id) == from_tied) ids[kind].push_back(id);
    }
    return true;
  };
  if (!take(before, false) || !take(after, true)) return std::nullopt;
  std::vector<PaymentConflict> merged;
  // The ids of the two states were appended one after the other; sorting brings them into one
  // order.
  for (auto& group : ids) std::ranges::sort(group);
  for (std::string& id : ids[0]) merged.push_back(payment_conflict({std::move(id)}, kConflictKeys[0]));
  // A group left without ids makes no conflict, so one that named only tied receipts disappears
  // once their replay no longer reports it.
  for (std::size_t k = 1; k < ids.size(); ++k)
    if (!ids[k].empty()) merged.push_back(payment_conflict(std::move(ids[k]), kConflictKeys[k]));
  return merged;
}

namespace {

// Two runs ordered by `before_first`, the tied items of `before` left out.
template <class T, class Key, class Less>
void merge_runs(std::vector<T>& out, std::vector<std::uint32_t>* out_places, std::span<T> before,
                std::span<const std::uint32_t> before_places, std::span<T> after,
                std::span<const std::uint32_t> after_places, const std::vector<bool>& tied_place, Key key,
                Less less) {
  // Both runs must already be ascending by `key`, and their items are moved out, so the inputs are
  // spent afterwards. With places 0, 1, 2 in `before`, place 1 tied, and 1, 1 in `after`, the
  // result is 0, 1, 1, 2.
  std::size_t a = 0;
  auto emit_after_until = [&](std::optional<std::uint32_t> place) {
    while (a < after.size() && (!place || less(key(after_places[a]), key(*place)))) {
      out.push_back(std::move(after[a]));
      if (out_places) out_places->push_back(after_places[a]);
      ++a;
    }
  };
  for (std::size_t b = 0; b < before.size(); ++b) {
    // The replay replaces everything of a tied receipt, even when it yields no item for it.
    if (tied_place[before_places[b]]) continue;
    emit_after_until(before_places[b]);
    out.push_back(std::move(before[b]));
    if (out_places) out_places->push_back(before_places[b]);
  }
  // Without a place to stop at, this appends what remains of `after`, such as items behind the
  // last untied one.
  emit_after_until(std::nullopt);
}

// The merge uses owners as indexes without further checks, so both their number and their range
// are tested here first.
bool owners_within(const SettlementState& state, std::size_t receipts) {
  auto within = [&](const std::vector<std::uint32_t>& owners) {
    return std::ranges::all_of(owners, [&](std::uint32_t owner) { return owner < receipts; });
  };
  return owners_shaped(state) && within(state.sliceOwners) && within(state.consumedOwners);
}

// The events of each receipt in the books: those read, and those the
// writer added after reading.
struct EventsOfReceipt {
  std::vector<const PaymentEvent*> read;
  std::vector<const PaymentEvent*> added;
};

// The result points into the events of `books`, so the books must stay unchanged while it is in
// use.
std::map<std::string_view, EventsOfReceipt> events_by_receipt(const WriterBooks& books) {
  std::map<std::string_view, EventsOfReceipt> of_receipt;
  for (const PaymentEvent& event : books.log.events) {
    // The binary search relies on `tiedEvents` being sorted. Books that were not narrowed leave it
    // empty, which would count every event as added; the callers ask only about narrowed books.
    EventsOfReceipt& events = of_receipt[settlement_change(event).receiptId];
    (std::ranges::binary_search(books.tiedEvents, event.eventId) ? events.read : events.added).push_back(&event);
  }
  return of_receipt;
}

std::vector<std::string> receipts_written(const WriterBooks& books) {
  std::vector<std::string> receipts;
  for (const auto& [id, events] : events_by_receipt(books))
    if (!events.added.empty()) receipts.emplace_back(id);
  return receipts;
}

// Whether an event added to the books after they were read gives its
// receipt a part among its partner's expenses that none of the heads read
// gave it: the stored ties keep the parts of heads alone.
bool gives_new_parts(const WriterBooks& books) {
  for (const auto& [id, events] : events_by_receipt(books)) {
    if (events.added.empty()) continue;
    const auto receipt = std::ranges::find(books.receipts, id, &Receipt::id);
    // The parts depend on the receipt itself, so events of one that is not live are passed over.
    if (receipt == books.receipts.end()) continue;
    // An event read is a head when no other event read names it as a parent, so all parents are
    // collected before any roles.
    std::set<std::string_view> named;
    for (const PaymentEvent* event : events.read)
      for (const std::string& parent : settlement_change(*event).parents) named.insert(parent);
    std::set<std::string_view> had;
    for (const PaymentEvent* event : events.read)
      if (!named.contains(event->eventId))
        for (std::string_view role : settlement_roles(*receipt, settlement_change(*event).settlement)) had.insert(role);
    // One new role is enough. If the head read paid the receipt in full and an added event pays
    // part of it, "~open:" may appear for the first time, and the partner's receipts with "~paid:"
    // were not followed.
    for (const PaymentEvent* event : events.added)
      for (std::string_view role : settlement_roles(*receipt, settlement_change(*event).settlement))
        if (!had.contains(role)) return true;
  }
  return false;
}

}  // namespace

bool owners_shaped(const SettlementState& state) {
  // The charges may start right at the end of the slices, which means there are none.
  return state.sliceOwners.size() == state.paymentSlices.size() &&
         state.consumedOwners.size() == state.consumedAdvances.size() &&
         state.chargeSlicesFrom <= state.paymentSlices.size();
}

Result<WriterBooks> load_writer_books(database::Connection& connection, const ReceiptReads& reads,
                                     std::span<const SettlementChange> changes) {
  // `tied` stays unset here, and replay_for_writer takes that as the sign of a full replay.
  auto all_books = [&]() -> Result<WriterBooks> {
    WriterBooks all{.receipts = TRY(reads.live_receipts(connection))};
    all.log = TRY(load_payment_log(connection));
    return all;
  };
  // Narrowing needs all three reads; without any one of them everything is loaded.
  if (!reads.link_keys || !reads.partner_keys || !reads.live_receipts_of) return all_books();
  TiedReceipts tied = TRY(stored_receipts_tied_to(connection, reads, changes));
  WriterBooks books{.receipts = TRY(reads.live_receipts_of(connection, tied.receiptIds))};
  books.log = TRY(load_payment_log_of(connection, tied));
  // The ids are moved out only now, because both loads above still read them from `tied`.
  books.tied = std::move(tied.receiptIds);
  books.tiedEvents = std::move(tied.eventIds);
  return books;
}

Result<WriterReplay> replay_for_writer(database::Connection& connection, const ReceiptReads& reads,
                                       WriterBooks& books) {
  // Checked before the replay, which would otherwise miss receipts that the added events tie in.
  // The books are read again at most once.
  if (books.tied && gives_new_parts(books)) {
    const std::vector<std::string> written = receipts_written(books);
    std::vector<SettlementChange> changes;
    for (const std::string& id : written) changes.push_back({.receiptId = id});
    // The caller's books are replaced, so they match the state returned below.
    books = TRY(load_writer_books(connection, reads, changes));
  }
  // The replay counts a journal conflict only for a receipt with payment
  // events, and it reads the events of the tied receipts alone: their
  // conflicts are all it needs.
  std::optional<ConflictedReceipts> conflicted;
  if (books.tied && reads.conflicted_receipts_of) conflicted = TRY(reads.conflicted_receipts_of(connection, *books.tied));
  SettlementState state = TRY(replay_settlements(connection, books.receipts, reads, std::move(conflicted),
                                                 books.log.events, books.log.damagedReceipts));
  if (!books.tied) return WriterReplay(std::move(state));
  // The ids are copied because the books remain the caller's. `places` stays empty until the
  // caller has the list of all live receipts.
  return WriterReplay(NarrowedReplay{.receiptIds = *books.tied, .state = std::move(state)});
}

// The reference points into `replay` and is valid only as long as that variant is unchanged.
const SettlementState& replayed_state(const WriterReplay& replay) {
  if (const auto* narrowed = std::get_if<NarrowedReplay>(&replay)) return narrowed->state;
  return std::get<SettlementState>(replay);
}

std::optional<std::vector<std::uint32_t>> places_among(std::span<const Receipt> live,
                                                      std::span<const Receipt> tied_receipts,
                                                      std::span<const std::string> tied_ids) {
  std::vector<std::uint32_t> places;
  places.reserve(tied_receipts.size());
  // Walking the live list in order makes the places ascending. Live a, b, c, d with b and d tied
  // gives 1, 3.
  for (std::uint32_t at = 0; at < live.size(); ++at) {
    if (!std::ranges::binary_search(tied_ids, live[at].id)) continue;
    // The size test comes first: it catches a tied live receipt the writer did not read and keeps
    // the comparison from running past the end.
    if (places.size() == tied_receipts.size() || live[at] != tied_receipts[places.size()]) return std::nullopt;
    places.push_back(at);
  }
  // Fewer matches mean that a receipt the writer read is no longer in the live list.
  if (places.size() != tied_receipts.size()) return std::nullopt;
  return places;
}

std::optional<SettlementState> merge_narrowed_replay(SettlementState before, std::span<const Receipt> receipts,
                                                     NarrowedReplay tied) {
  SettlementState& after = tied.state;
  // The owners of the replay count within the tied receipts, so they are measured against
  // `places`. If `places` was never filled, any owner at all fails here.
  if (!owners_within(before, receipts.size()) || !owners_within(after, tied.places.size())) return std::nullopt;
  // These are views into `tied.receiptIds`, which therefore must not be moved from while the set
  // is in use.
  const std::unordered_set<std::string_view> tied_ids(tied.receiptIds.begin(), tied.receiptIds.end());
  std::vector<bool> tied_place(receipts.size(), false);
  for (std::uint32_t place : tied.places) tied_place[place] = true;
  auto to_full = [&](std::vector<std::uint32_t>& owners) {
    // With places 1, 3 the replay's owner 1 becomes 3, its place among all receipts. This has to
    // precede the merges, which look owners up in the full list.
    for (std::uint32_t& owner : owners) owner = tied.places[owner];
  };
  to_full(after.sliceOwners);
  to_full(after.consumedOwners);

  SettlementState out;
  out.paymentSummaries.reserve(before.paymentSummaries.size() + after.paymentSummaries.size());
  out.paymentSlices.reserve(before.paymentSlices.size() + after.paymentSlices.size());
  out.sliceOwners.reserve(out.paymentSlices.capacity());
  out.consumedAdvances.reserve(before.consumedAdvances.size() + after.consumedAdvances.size());
  out.consumedOwners.reserve(out.consumedAdvances.capacity());
  auto conflicts = merged_conflicts(before.conflicts, after.conflicts, tied_ids);
  if (!conflicts) return std::nullopt;
  out.conflicts = std::move(*conflicts);

  // Summary rows carry no owners, so their places are found by id, before the merge moves the rows
  // away.
  auto rows_before = places_along(receipts, before.paymentSummaries, [](const auto& row) -> const std::string& { return row.receiptId; });
  auto rows_after = places_along(receipts, after.paymentSummaries, [](const auto& row) -> const std::string& { return row.receiptId; });
  if (!rows_before || !rows_after) return std::nullopt;
  auto by_place = [](std::uint32_t place) { return place; };
  auto by_id = [&](std::uint32_t place) -> std::string_view { return receipts[place].id; };
  merge_runs(out.paymentSummaries, nullptr, std::span(before.paymentSummaries), *rows_before,
             std::span(after.paymentSummaries), *rows_after, tied_place, by_place, std::less<>());

  // The slices are two runs in one vector, own shares and then charges, each with its own order.
  // They are merged separately to keep that split.
  auto own_shares = [](SettlementState& state) {
    return std::pair(std::span(state.paymentSlices).first(state.chargeSlicesFrom),
                     std::span<const std::uint32_t>(state.sliceOwners).first(state.chargeSlicesFrom));
  };
  auto charge_shares = [](SettlementState& state) {
    return std::pair(std::span(state.paymentSlices).subspan(state.chargeSlicesFrom),
                     std::span<const std::uint32_t>(state.sliceOwners).subspan(state.chargeSlicesFrom));
  };
  const auto [own_before, own_before_owners] = own_shares(before);
  const auto [own_after, own_after_owners] = own_shares(after);
  merge_runs(out.paymentSlices, &out.sliceOwners, own_before, own_before_owners, own_after, own_after_owners,
             tied_place, by_place, std::less<>());
  // Has to be set between the two slice merges, while the output holds the own shares alone.
  out.chargeSlicesFrom = out.paymentSlices.size();
  const auto [charges_before, charges_before_owners] = charge_shares(before);
  const auto [charges_after, charges_after_owners] = charge_shares(after);
  // Charges are ordered by receipt id instead of place, as are the consumed advances below.
  // Merging them by place would break runs that are sorted by id.
  merge_runs(out.paymentSlices, &out.sliceOwners, charges_before, charges_before_owners, charges_after,
             charges_after_owners, tied_place, by_id, std::less<>());
  merge_runs(out.consumedAdvances, &out.consumedOwners, std::span(before.consumedAdvances), before.consumedOwners,
             std::span(after.consumedAdvances), after.consumedOwners, tied_place, by_id, std::less<>());

  // The histories are taken over whole, and the tied receipts' entries are then exchanged.
  out.settlements = std::move(before.settlements);
  out.versions = std::move(before.versions);
  take_tied_histories(out, after, tied.receiptIds);
  return out;
}

void take_tied_histories(SettlementState& state, SettlementState& replayed, std::span<const std::string> tied_ids) {
  for (const std::string& id : tied_ids) {
    // Erased first because merging keeps an entry whose key already exists, so the old history
    // would win. A tied receipt without a history in the replay ends up with none.
    state.settlements.erase(id);
    state.versions.erase(id);
  }
  state.settlements.merge(replayed.settlements);
  state.versions.merge(replayed.versions);
  // Replaced as a whole, not receipt by receipt.
  state.mergedPartners = std::move(replayed.mergedPartners);
}

}  // namespace moraven::settlements
