#include "settlements/live_refresh.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <unordered_set>

#include "records/json.hpp"
#include "settlements/live_rows.hpp"
#include "settlements/narrowed_replay.hpp"
#include "settlements/partner_roles.hpp"
#include "settlements/replay.hpp"
#include "settlements/stored_ties.hpp"

namespace moraven::settlements {

namespace {

using records::PaymentEvent;
using records::Receipt;
using records::Settlement;

constexpr std::string_view kReceiptKey = "r:";
constexpr std::string_view kEventKey = "ev:";

std::string prefixed(std::string_view prefix, std::string_view id) {
  std::string key(prefix);
  key += id;
  return key;
}

// The keys of one receipt: what ties it through its own record, through
// its current settlement and the part they play among its partner's
// receipts (`partner` are its partner's keys), and through the parents its
// events name in other receipts' histories (by the event while that event
// is not there yet).
std::vector<std::string> tie_keys(const Receipt* receipt, const Settlement* current,
                                  std::span<const PaymentEvent> events, const LiveIndex& index,
                                  const LinkKeys& link_keys, std::span<const std::string> partner,
                                  const std::string& receipt_id) {
  std::vector<std::string> keys;
  if (receipt != nullptr) {
    std::vector<std::string> links;
    link_keys(*receipt, links);
    add_receipt_ties(*receipt, links, partner, keys);
    if (current != nullptr) add_settlement_role_keys(*receipt, *current, partner, keys);
  }
  if (current != nullptr) add_settlement_ties(*current, keys);
  for (const PaymentEvent& event : events)
    for (const std::string& parent : settlement_change(event).parents) {
      const auto owner = index.receiptOfEvent.find(parent);
      if (owner == index.receiptOfEvent.end()) keys.push_back(prefixed(kEventKey, parent));
      else if (owner->second != receipt_id) keys.push_back(prefixed(kReceiptKey, owner->second));
    }
  std::ranges::sort(keys);
  keys.erase(std::ranges::unique(keys).begin(), keys.end());
  return keys;
}

const std::vector<PaymentEvent>& events_of(const LiveIndex& index, const std::string& receipt_id) {
  static const std::vector<PaymentEvent> kNone;
  const auto found = index.eventsOf.find(receipt_id);
  return found == index.eventsOf.end() ? kNone : found->second;
}

const Settlement* settlement_in(const SettlementState& state, const std::string& receipt_id) {
  const auto found = state.settlements.find(receipt_id);
  return found == state.settlements.end() ? nullptr : &found->second;
}

// The current settlement of a receipt from its own events, read with the
// events of the histories its parents lie in.
Result<std::optional<Settlement>> current_settlement(const LiveIndex& index, const std::string& receipt_id) {
  std::set<std::string> histories{receipt_id};
  for (const PaymentEvent& event : events_of(index, receipt_id))
    for (const std::string& parent : settlement_change(event).parents)
      if (auto owner = index.receiptOfEvent.find(parent); owner != index.receiptOfEvent.end())
        histories.insert(owner->second);
  std::vector<PaymentEvent> events;
  std::vector<std::string> damaged;
  for (const std::string& id : histories) {
    const auto& own = events_of(index, id);
    events.insert(events.end(), own.begin(), own.end());
    if (std::ranges::binary_search(index.damaged, id)) damaged.push_back(id);
  }
  std::ranges::sort(events, std::less<>(), &PaymentEvent::eventId);
  SettlementState state = TRY(settlement_histories(events, damaged));
  const Settlement* current = settlement_in(state, receipt_id);
  return current ? std::optional<Settlement>(*current) : std::nullopt;
}

Result<std::optional<std::string>> payment_event_payload(database::Connection& connection, std::int64_t rowid) {
  auto statement = TRY(connection.prepare("SELECT payload_json FROM payment_events WHERE rowid = ?1"));
  TRY(statement.bind_all({rowid}));
  if (!TRY(statement.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(statement.text(0)));
}

std::uint64_t next_generation() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

// The index as the state brought up to date with what changed for `changed`.
void mark_changed(LiveIndex& index, TiedIds changed) {
  index.changedFrom = index.generation;
  index.generation = next_generation();
  index.changed = std::move(changed);
}

std::vector<std::int64_t> each_once(std::vector<std::int64_t> rows) {
  std::ranges::sort(rows);
  rows.erase(std::ranges::unique(rows).begin(), rows.end());
  return rows;
}

// Takes the changed receipt rows into the list, in their places. False when
// a receipt came, went, or may have moved.
Result<bool> take_receipt_rows(std::vector<Receipt>& receipts, const LiveIndex& index,
                               const database::RowChanges& changes, database::Connection& connection,
                               const ReceiptReads& reads, std::set<std::string>& touched) {
  for (std::int64_t rowid : each_once(changes.receipts)) {
    auto row = TRY(reads.receipt_at_row(connection, rowid));
    if (!row) return false;
    const auto place = index.placeOf.find(row->id);
    if (row->live && place != index.placeOf.end()) {
      Receipt& held = receipts[place->second];
      if (held.invoiceDate != row->live->invoiceDate || held.createdAt != row->live->createdAt) return false;
      held = std::move(*row->live);
    } else if (row->live || place != index.placeOf.end() || row->cancelled) {
      return false;
    }
    touched.insert(row->id);
  }
  return true;
}

// Takes the changed payment events into the index, noting the receipts
// they are of and the events it did not hold before. False for a damaged
// row, an event that moved to another receipt, or one of a receipt with a
// damaged row.
Result<bool> take_event_rows(LiveIndex& index, const database::RowChanges& changes,
                             database::Connection& connection, std::set<std::string>& touched,
                             std::vector<std::string>& new_events) {
  for (std::int64_t rowid : each_once(changes.paymentEvents)) {
    const auto payload = TRY(payment_event_payload(connection, rowid));
    if (!payload) return false;
    auto event = records::read_json<PaymentEvent>(*payload);
    if (!event) return false;
    const std::string receipt_id = settlement_change(*event).receiptId;
    if (std::ranges::binary_search(index.damaged, receipt_id)) return false;
    const auto [owner, fresh] = index.receiptOfEvent.try_emplace(event->eventId, receipt_id);
    if (!fresh && owner->second != receipt_id) return false;
    if (fresh) new_events.push_back(event->eventId);
    auto& events = index.eventsOf[receipt_id];
    const auto at = std::ranges::lower_bound(events, event->eventId, std::less<>(), &PaymentEvent::eventId);
    if (at != events.end() && at->eventId == event->eventId) *at = std::move(*event);
    else events.insert(at, std::move(*event));
    touched.insert(receipt_id);
  }
  return true;
}

// The receipts whose membership in the conflicts of the receipt journal
// changed, with the new list in the index.
Status take_journal(LiveIndex& index, database::Connection& connection, const ReceiptReads& reads,
                    std::set<std::string>& concerned) {
  auto now = std::make_shared<const ConflictedReceipts>(TRY(reads.conflicted_receipts(connection)));
  const std::set<std::string> before(index.conflicted->begin(), index.conflicted->end());
  const std::set<std::string> after(now->begin(), now->end());
  std::ranges::set_symmetric_difference(before, after, std::inserter(concerned, concerned.end()));
  index.conflicted = std::move(now);
  return {};
}

// The replay of the tied receipts alone, as a replay narrowed to a payment
// change makes it.
Result<NarrowedReplay> replay_tied(std::span<const Receipt> receipts, const LiveIndex& index,
                                   const TiedIds& tied, database::Connection& connection,
                                   const ReceiptReads& reads) {
  NarrowedReplay replay{.receiptIds = {tied.begin(), tied.end()}};
  std::vector<PaymentEvent> events;
  std::vector<std::string> damaged;
  for (const std::string& id : tied) {
    if (auto place = index.placeOf.find(id); place != index.placeOf.end())
      replay.places.push_back(static_cast<std::uint32_t>(place->second));
    const auto& own = events_of(index, id);
    events.insert(events.end(), own.begin(), own.end());
    if (std::ranges::binary_search(index.damaged, id)) damaged.push_back(id);
  }
  std::ranges::sort(replay.places);
  std::ranges::sort(events, std::less<>(), &PaymentEvent::eventId);
  std::vector<Receipt> own;
  own.reserve(replay.places.size());
  for (std::uint32_t place : replay.places) own.push_back(receipts[place]);
  replay.state = TRY(replay_settlements(connection, own, reads, *index.conflicted, events, damaged));
  return replay;
}

// The places of the items that the tied places own in a run of items
// ordered by their owners' places, in run order.
std::vector<std::size_t> items_by_place(std::span<const std::uint32_t> owners,
                                        std::span<const std::uint32_t> tied_places) {
  std::vector<std::size_t> items;
  for (std::uint32_t place : tied_places) {
    const auto [first, last] = std::ranges::equal_range(owners, place);
    for (auto at = first; at != last; ++at) items.push_back(static_cast<std::size_t>(at - owners.begin()));
  }
  return items;
}

// The same in the run from `from` on, ordered by their owners' ids; the
// tied places come in the order of their ids.
std::vector<std::size_t> items_by_id(std::span<const std::uint32_t> owners, std::size_t from,
                                     std::span<const Receipt> receipts, std::span<const std::uint32_t> tied_places) {
  const auto run = owners.subspan(from);
  auto id_of = [&](std::uint32_t owner) -> std::string_view { return receipts[owner].id; };
  std::vector<std::size_t> items;
  for (std::uint32_t place : tied_places) {
    const auto [first, last] = std::ranges::equal_range(run, std::string_view(receipts[place].id), std::less<>(), id_of);
    for (auto at = first; at != last; ++at) items.push_back(from + static_cast<std::size_t>(at - run.begin()));
  }
  return items;
}

bool same_owners(std::span<const std::uint32_t> owners, const std::vector<std::size_t>& items,
                 std::span<const std::uint32_t> replayed) {
  if (items.size() != replayed.size()) return false;
  for (std::size_t k = 0; k < items.size(); ++k)
    if (owners[items[k]] != replayed[k]) return false;
  return true;
}

template <class T>
void replace_items(std::vector<T>& held, const std::vector<std::size_t>& items, std::span<T> replayed) {
  for (std::size_t k = 0; k < items.size(); ++k) held[items[k]] = std::move(replayed[k]);
}

// The replay of the tied receipts put in place of what the state holds for
// them, where it holds as many rows, shares and consumed advances for each
// of them as the replay made: then every item keeps its place, and only the
// tied ones are touched. False, with nothing changed, otherwise.
bool replace_in_place(SettlementState& state, std::span<const Receipt> receipts, const LiveIndex& index,
                      NarrowedReplay& replay) {
  SettlementState& after = replay.state;
  if (!owners_shaped(after) || !owners_shaped(state)) return false;
  std::vector<std::uint32_t> slice_owners = after.sliceOwners;
  std::vector<std::uint32_t> consumed_owners = after.consumedOwners;
  for (auto* owners : {&slice_owners, &consumed_owners})
    for (std::uint32_t& owner : *owners) {
      if (owner >= replay.places.size()) return false;
      owner = replay.places[owner];
    }
  // The state's own shares follow the list; its charges and consumed
  // advances follow their owners' ids, as the replay of all makes them.
  std::vector<std::uint32_t> places_by_id;
  for (const std::string& id : replay.receiptIds)
    if (auto place = index.placeOf.find(id); place != index.placeOf.end())
      places_by_id.push_back(static_cast<std::uint32_t>(place->second));

  const std::span<const std::uint32_t> owners(state.sliceOwners);
  const std::span<const std::uint32_t> replayed(slice_owners);
  auto own = items_by_place(owners.first(state.chargeSlicesFrom), replay.places);
  auto charges = items_by_id(owners, state.chargeSlicesFrom, receipts, places_by_id);
  auto consumed = items_by_id(state.consumedOwners, 0, receipts, places_by_id);
  if (!same_owners(owners, own, replayed.first(after.chargeSlicesFrom)) ||
      !same_owners(owners, charges, replayed.subspan(after.chargeSlicesFrom)) ||
      !same_owners(state.consumedOwners, consumed, consumed_owners))
    return false;

  // The payment rows follow the list; each tied receipt must have a row on
  // both sides or on neither.
  std::vector<std::size_t> rows;
  std::size_t replayed_row = 0;
  for (std::uint32_t place : replay.places) {
    const auto at = state.paymentSummaries.begin() + static_cast<std::ptrdiff_t>(first_row_from(index, place));
    const bool held = at != state.paymentSummaries.end() && at->receiptId == receipts[place].id;
    const bool made = replayed_row < after.paymentSummaries.size() &&
                      after.paymentSummaries[replayed_row].receiptId == receipts[place].id;
    if (held != made) return false;
    if (held) {
      rows.push_back(static_cast<std::size_t>(at - state.paymentSummaries.begin()));
      ++replayed_row;
    }
  }
  if (replayed_row != after.paymentSummaries.size()) return false;

  const std::unordered_set<std::string_view> tied_ids(replay.receiptIds.begin(), replay.receiptIds.end());
  auto conflicts = merged_conflicts(state.conflicts, after.conflicts, tied_ids);
  if (!conflicts) return false;

  state.conflicts = std::move(*conflicts);
  replace_items(state.paymentSlices, own, std::span(after.paymentSlices).first(after.chargeSlicesFrom));
  replace_items(state.paymentSlices, charges, std::span(after.paymentSlices).subspan(after.chargeSlicesFrom));
  replace_items(state.consumedAdvances, consumed, std::span(after.consumedAdvances));
  replace_items(state.paymentSummaries, rows, std::span(after.paymentSummaries));
  take_tied_histories(state, after, replay.receiptIds);
  return true;
}

// The places of the rows' receipts; a row of a receipt not in the list
// sorts after all.
std::vector<std::uint32_t> row_places(const SettlementState& state, const LiveIndex& index) {
  std::vector<std::uint32_t> places;
  places.reserve(state.paymentSummaries.size());
  for (const ReceiptPaymentSummary& row : state.paymentSummaries) {
    const auto found = index.placeOf.find(row.receiptId);
    places.push_back(found == index.placeOf.end() ? UINT32_MAX : static_cast<std::uint32_t>(found->second));
  }
  return places;
}

}  // namespace

std::size_t first_row_from(const LiveIndex& index, std::size_t place) {
  return static_cast<std::size_t>(std::ranges::lower_bound(index.rowPlaces, place) - index.rowPlaces.begin());
}

std::vector<std::size_t> slices_at(const SettlementState& state, std::span<const Receipt> receipts,
                                   std::uint32_t place) {
  const std::span<const std::uint32_t> owners(state.sliceOwners);
  std::vector<std::size_t> slices = items_by_place(owners.first(state.chargeSlicesFrom), std::span(&place, 1));
  std::ranges::move(items_by_id(owners, state.chargeSlicesFrom, receipts, std::span(&place, 1)),
                    std::back_inserter(slices));
  return slices;
}

bool TieIndex::set(const std::string& receipt_id, std::vector<std::string> keys) {
  auto& held = keys_of_[receipt_id];
  bool regrouped = false;
  auto names = [](std::string_view key) {
    return key.starts_with(kReceiptKey) || key.starts_with(kEventKey) || counterpart_of_role(key).has_value();
  };
  std::vector<std::string> gone;
  std::ranges::set_difference(held, keys, std::back_inserter(gone));
  for (const std::string& key : gone) {
    auto& holders = holders_[key];
    regrouped = regrouped || names(key) || holders.size() > 1;
    std::erase(holders, receipt_id);
    if (holders.empty()) holders_.erase(key);
  }
  std::vector<std::string> came;
  std::ranges::set_difference(keys, held, std::back_inserter(came));
  for (const std::string& key : came) {
    auto& holders = holders_[key];
    holders.push_back(receipt_id);
    regrouped = regrouped || names(key) || holders.size() > 1;
  }
  held = std::move(keys);
  return regrouped;
}

std::set<std::string> TieIndex::sharing_a_key_with(std::string_view receipt_id) const {
  std::set<std::string> sharing{std::string(receipt_id)};
  if (auto keys = keys_of_.find(receipt_id); keys != keys_of_.end())
    for (const std::string& key : keys->second)
      if (auto holders = holders_.find(key); holders != holders_.end())
        sharing.insert(holders->second.begin(), holders->second.end());
  return sharing;
}

TiedIds TieIndex::tied_to(const std::set<std::string>& start, const LiveIndex& index) const {
  TiedIds seen;
  std::vector<const std::string*> next;  // into `seen`
  auto visit = [&](std::string_view id) {
    if (seen.contains(id)) return;
    next.push_back(&*seen.emplace(id).first);
  };
  // The holders of a key that several receipts hold are walked once.
  std::unordered_set<std::string_view> walked;
  auto visit_holders = [&](std::string_view key) {
    const auto found = holders_.find(key);
    if (found == holders_.end()) return;
    if (found->second.size() > 1 && !walked.insert(found->first).second) return;
    for (const std::string& holder : found->second) visit(holder);
  };
  std::string named_key;
  auto visit_named = [&](std::string_view prefix, std::string_view id) {
    named_key.assign(prefix);
    named_key += id;
    visit_holders(named_key);
  };
  for (const std::string& id : start) visit(id);
  while (!next.empty()) {
    const std::string& id = *next.back();
    next.pop_back();
    if (auto keys = keys_of_.find(id); keys != keys_of_.end())
      for (const std::string& key : keys->second) {
        // A role key leads to the holders of its counterpart alone.
        if (auto counterpart = counterpart_of_role(key)) {
          visit_holders(*counterpart);
          continue;
        }
        visit_holders(key);
        const std::string_view named(key);
        if (named.starts_with(kReceiptKey)) {
          visit(named.substr(kReceiptKey.size()));
        } else if (named.starts_with(kEventKey)) {
          const auto owner = index.receiptOfEvent.find(std::string(named.substr(kEventKey.size())));
          if (owner != index.receiptOfEvent.end()) visit(owner->second);
        }
      }
    visit_named(kReceiptKey, id);
    for (const PaymentEvent& event : events_of(index, id)) visit_named(kEventKey, event.eventId);
  }
  return seen;
}

Result<LiveIndex> index_live_settlements(database::Connection& connection, std::span<const Receipt> receipts,
                                         const SettlementState& state, PaymentLog log,
                                         std::shared_ptr<const ConflictedReceipts> conflicted,
                                         const ReceiptReads& reads) {
  LiveIndex index{.damaged = std::move(log.damagedReceipts),
                  .conflicted = std::move(conflicted),
                  .generation = next_generation(),
                  .reads = &reads};
  for (std::size_t at = 0; at < receipts.size(); ++at) index.placeOf.emplace(receipts[at].id, at);
  index.rowPlaces = row_places(state, index);
  for (PaymentEvent& event : log.events) {
    const std::string& receipt_id = settlement_change(event).receiptId;
    index.receiptOfEvent.emplace(event.eventId, receipt_id);
    index.eventsOf[receipt_id].push_back(std::move(event));
  }
  if (!reads.link_keys || !reads.partner_keys) return index;
  const LinkKeys link_keys = TRY(reads.link_keys(connection));
  const LinkKeys partner_keys = TRY(reads.partner_keys(connection));
  for (const Receipt& receipt : receipts) {
    std::vector<std::string> partner = partner_keys_of(partner_keys, receipt);
    index.ties.set(receipt.id, tie_keys(&receipt, settlement_in(state, receipt.id), events_of(index, receipt.id),
                                        index, link_keys, partner, receipt.id));
    index.partners.set(receipt.id, std::move(partner));
  }
  for (const auto& [receipt_id, events] : index.eventsOf)
    if (!index.placeOf.contains(receipt_id))
      index.ties.set(receipt_id,
                     tie_keys(nullptr, settlement_in(state, receipt_id), events, index, link_keys, {}, receipt_id));
  return index;
}

Result<bool> refresh_live_settlements(std::vector<Receipt>& receipts, SettlementState& state, LiveIndex& index,
                                      const database::RowChanges& changes, database::Connection& connection,
                                      const ReceiptReads& reads) {
  if (changes.unbounded || !reads.receipt_at_row || !reads.link_keys || !reads.partner_keys || !index.conflicted)
    return false;
  std::set<std::string> touched;
  if (!TRY(take_receipt_rows(receipts, index, changes, connection, reads, touched))) return false;
  std::vector<std::string> new_events;
  if (!TRY(take_event_rows(index, changes, connection, touched, new_events))) return false;
  std::set<std::string> concerned = touched;
  if (changes.journal) TRY(take_journal(index, connection, reads, concerned));
  if (concerned.empty()) {
    mark_changed(index, {});
    return true;
  }

  // The group of the receipts the last change concerned stands as that
  // change left it, unless a new event is one that a receipt waits for.
  const bool same_group = concerned == index.lastConcerned && std::ranges::none_of(new_events, [&](const auto& id) {
                            return index.ties.held(prefixed(kEventKey, id));
                          });
  TiedIds tied = same_group ? index.lastTied : index.ties.tied_to(concerned, index);
  const LinkKeys link_keys = TRY(reads.link_keys(connection));
  const LinkKeys partner_keys = TRY(reads.partner_keys(connection));
  bool regrouped = false;
  for (const std::string& id : touched) {
    const auto place = index.placeOf.find(id);
    const Receipt* receipt = place == index.placeOf.end() ? nullptr : &receipts[place->second];
    std::vector<std::string> partner =
        receipt == nullptr ? std::vector<std::string>() : partner_keys_of(partner_keys, *receipt);
    auto current = current_settlement(index, id);
    if (!current) return false;  // a cycle: the replay of all reports it
    if (index.ties.set(id, tie_keys(receipt, *current ? &**current : nullptr, events_of(index, id), index,
                                    link_keys, partner, id)))
      regrouped = true;
    index.partners.set(id, std::move(partner));
  }
  // Keys that tie nothing, changed, leave every group as it was.
  if (regrouped) {
    index.lastTied = index.ties.tied_to(concerned, index);
    tied.insert(index.lastTied.begin(), index.lastTied.end());
  } else {
    index.lastTied = tied;
  }
  index.lastConcerned = concerned;

  auto replay = replay_tied(receipts, index, tied, connection, reads);
  if (!replay) return false;  // the replay of all answers its failure
  if (!replace_in_place(state, receipts, index, *replay)) {
    auto merged = merge_narrowed_replay(std::move(state), receipts, std::move(*replay));
    if (!merged) return false;
    state = std::move(*merged);
    index.rowPlaces = row_places(state, index);
  }
  mark_changed(index, std::move(tied));
  return true;
}

}  // namespace moraven::settlements
