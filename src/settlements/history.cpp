/*
 * Turns a flat list of payment events into the current settlement, versions and conflicts of each
 * receipt. order_payment_history groups the events by receipt and gives each group to
 * UniqueIdWalk; if an event id repeats, the whole list goes to order_with_repeated_ids instead,
 * which works by id lookups. Both link events to their parents, reject cycles, collect the events
 * no other names as heads and leave the outcome to add_history_result. Receipts are taken in
 * ascending id order, which suits the insertions at the end of the state's maps. The walks hold
 * views and pointers into the events, so these must outlive them.
 */
#include "settlements/history.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "i18n/translate.hpp"
#include "settlements/event_log.hpp"

namespace moraven::settlements {

namespace {

using records::PaymentEvent;

struct History {
  std::vector<const PaymentEvent*> events;  // in input order
};

// Kahn's walk over the known parent links; false when some event is never
// reached, which only a cycle causes.
bool is_acyclic(const std::vector<const PaymentEvent*>& events,
                const std::unordered_map<std::string_view, std::vector<std::string_view>>& known_parents) {
  // Holds for each event how many parents are still unprocessed; at 0 the event is ready. In a
  // chain a, b, c first a is ready, then b, then c, which makes 3 processed. If a and b name each
  // other, neither count reaches 0 and none is processed.
  std::unordered_map<std::string_view, std::size_t> waiting;
  std::unordered_map<std::string_view, std::vector<std::string_view>> children;
  std::vector<std::string_view> ready;
  for (const PaymentEvent* event : events) {
    const auto& parents = known_parents.at(event->eventId);
    waiting[event->eventId] = parents.size();
    for (std::string_view parent : parents) children[parent].push_back(event->eventId);
    if (parents.empty()) ready.push_back(event->eventId);
  }
  std::size_t processed = 0;
  while (!ready.empty()) {
    std::string_view id = ready.back();
    ready.pop_back();
    ++processed;
    if (auto found = children.find(id); found != children.end())
      for (std::string_view child : found->second)
        if (--waiting[child] == 0) ready.push_back(child);
  }
  // Compares with the number of events, not of distinct ids. If b with parent a is listed twice
  // after a, the walk processes a and b once each, 2 of 3, and the history is reported like a
  // cycle.
  return processed == events.size();
}

// What the order of one receipt's history leaves in the state.
void add_history_result(SettlementState& state, std::string_view receipt_id,
                        std::span<const PaymentEvent* const> heads, bool incomplete) {
  // The versions are recorded for conflicts too, because the event that settles a diverged history
  // has to name all its heads.
  auto& versions =
      state.versions.emplace_hint(state.versions.end(), std::string(receipt_id), std::vector<std::string>())
          ->second;
  for (const PaymentEvent* head : heads) versions.push_back(head->eventId);
  // Sorting makes the versions independent of the input order: heads found as c, b are stored as
  // b, c.
  std::sort(versions.begin(), versions.end());
  if (incomplete || heads.size() != 1) {
    state.conflicts.push_back(
        payment_conflict({std::string(receipt_id)}, "core-receipts.paymentHistoryIncomplete"));
    return;
  }
  const records::Settlement& settlement = settlement_change(*heads.front()).settlement;
  // A head with neither entries nor advances leaves no settlement, so a receipt whose payments
  // were all removed looks like one that never had any, apart from its version.
  if (!settlement.entries.empty() || !settlement.advances.empty())
    state.settlements.insert_or_assign(state.settlements.end(), std::string(receipt_id), settlement);
}

// The walk by event ids, for lists in which an id repeats (only damaged
// stored rows or a vault's events can bring that).
Status order_with_repeated_ids(std::span<const PaymentEvent> events, SettlementState& state) {
  std::unordered_map<std::string_view, const PaymentEvent*> by_id;
  by_id.reserve(events.size());
  // emplace keeps the first event under a repeated id, and parent links are resolved to that one.
  for (const PaymentEvent& event : events) by_id.emplace(event.eventId, &event);

  // The ordered map yields the receipts in ascending id order, as add_history_result expects with
  // its hint at the end.
  std::map<std::string_view, History> histories;
  for (const PaymentEvent& event : events)
    histories[settlement_change(event).receiptId].events.push_back(&event);

  for (const auto& [receipt_id, history] : histories) {
    bool incomplete = false;
    std::unordered_set<std::string_view> named;
    std::unordered_map<std::string_view, std::vector<std::string_view>> known_parents;
    for (const PaymentEvent* event : history.events) {
      auto& known = known_parents[event->eventId];
      for (const std::string& parent : settlement_change(*event).parents) {
        named.insert(parent);
        auto found = by_id.find(parent);
        if (found == by_id.end()) {
          // A parent that is not loaded makes the history incomplete, a parent of another receipt
          // is passed over, and one named twice is linked once.
          incomplete = true;
        } else if (settlement_change(*found->second).receiptId == receipt_id &&
                   std::find(known.begin(), known.end(), parent) == known.end()) {
          known.push_back(parent);
        }
      }
    }
    if (!is_acyclic(history.events, known_parents))
      return fail(i18n::translate("core-receipts.paymentHistoryCycle"));

    std::vector<const PaymentEvent*> heads;
    for (const PaymentEvent* event : history.events)
      if (!named.contains(event->eventId)) heads.push_back(event);
    add_history_result(state, receipt_id, heads, incomplete);
  }
  return {};
}

// The same walk when every id names one event: the events of a history are
// numbered in input order and linked by those numbers.
class UniqueIdWalk {
 public:
  UniqueIdWalk(std::span<const PaymentEvent> events,
               std::unordered_map<std::string_view, std::uint32_t> place_of)
      : events_(events), place_of_(std::move(place_of)), local_of_(events.size()) {}

  // The events of one receipt, by their places in input order.
  Status walk(std::string_view receipt_id, std::span<const std::uint32_t> places, SettlementState& state) {
    const std::size_t n = places.size();
    // Translates a place in the whole list into a number within this history: places 2 and 5
    // become 0 and 1. Slots of other receipts' events hold numbers from other walks or none yet,
    // so they must not be read here.
    for (std::uint32_t at = 0; at < n; ++at) local_of_[places[at]] = at;
    // The lists only grow and are reused for the next receipt. Just the first n are cleared; those
    // beyond may hold links of an earlier, longer history.
    if (known_.size() < n) known_.resize(n);
    if (children_.size() < n) children_.resize(n);
    for (std::size_t at = 0; at < n; ++at) {
      known_[at].clear();
      children_[at].clear();
    }
    named_.assign(n, false);
    bool incomplete = false;
    for (std::uint32_t child = 0; child < n; ++child) {
      for (const std::string& parent : settlement_change(events_[places[child]]).parents) {
        const auto found = place_of_.find(parent);
        if (found == place_of_.end()) {
          incomplete = true;
          continue;
        }
        // Has to come before the lookup in `local_of_`, whose number for another receipt's event
        // would point at an unrelated event of this history or past its end.
        if (settlement_change(events_[found->second]).receiptId != receipt_id) continue;
        const std::uint32_t local = local_of_[found->second];
        named_[local] = true;
        if (std::ranges::find(known_[child], local) == known_[child].end()) {
          known_[child].push_back(local);
          children_[local].push_back(child);
        }
      }
    }
    // Checked before the heads are collected, since a cycle below a proper head would not show in
    // the heads: with a and b naming each other and c naming a, c is still a single head.
    if (!acyclic(n)) return fail(i18n::translate("core-receipts.paymentHistoryCycle"));
    heads_.clear();
    for (std::uint32_t at = 0; at < n; ++at)
      if (!named_[at]) heads_.push_back(&events_[places[at]]);
    add_history_result(state, receipt_id, heads_, incomplete);
    return {};
  }

 private:
  // Needs `known_` and `children_` filled for the first n events. The order in which ready events
  // are taken does not matter, as only their count is used.
  bool acyclic(std::size_t n) {
    waiting_.resize(n);
    ready_.clear();
    for (std::uint32_t at = 0; at < n; ++at) {
      waiting_[at] = known_[at].size();
      if (waiting_[at] == 0) ready_.push_back(at);
    }
    std::size_t processed = 0;
    while (!ready_.empty()) {
      const std::uint32_t at = ready_.back();
      ready_.pop_back();
      ++processed;
      for (std::uint32_t child : children_[at])
        if (--waiting_[child] == 0) ready_.push_back(child);
    }
    return processed == n;
  }

  std::span<const PaymentEvent> events_;
  std::unordered_map<std::string_view, std::uint32_t> place_of_;
  std::vector<std::uint32_t> local_of_;
  // From here on the members are working storage of one walk, kept between receipts to save
  // allocations. The numbers in them are local to the history being walked.
  std::vector<std::vector<std::uint32_t>> known_;
  std::vector<std::vector<std::uint32_t>> children_;
  std::vector<bool> named_;
  std::vector<std::size_t> waiting_;
  std::vector<std::uint32_t> ready_;
  std::vector<const PaymentEvent*> heads_;
};

}  // namespace

PaymentConflict payment_conflict(std::vector<std::string> receipt_ids, std::string_view key) {
  return PaymentConflict{.receiptIds = std::move(receipt_ids),
                         .message = i18n::translate(key),
                         .baseMessage = std::string(i18n::translate(i18n::Language::de, key))};
}

Status order_payment_history(std::span<const PaymentEvent> events, SettlementState& state) {
  std::unordered_map<std::string_view, std::uint32_t> place_of;
  place_of.reserve(events.size());
  // Building the lookup also finds repeated ids. The first one switches the whole list to the
  // other walk, at a point where nothing has been written to the state.
  for (std::uint32_t at = 0; at < events.size(); ++at)
    if (!place_of.emplace(events[at].eventId, at).second) return order_with_repeated_ids(events, state);

  // The places grouped by receipt in ascending receipt id order, each group in input order.
  std::vector<std::uint32_t> places(events.size());
  for (std::uint32_t at = 0; at < places.size(); ++at) places[at] = at;
  const auto receipt_at = [&](std::uint32_t at) -> std::string_view {
    return settlement_change(events[at]).receiptId;
  };
  // Ordering places instead of events leaves the input untouched. With receipts O, K, O at places
  // 0, 1, 2 and K before O, the result is 1, 0, 2, and the loop below walks the runs 1 and then 0,
  // 2.
  std::ranges::stable_sort(places, std::less<>(), receipt_at);

  UniqueIdWalk walk(events, std::move(place_of));
  for (std::size_t from = 0; from < places.size();) {
    const std::string_view receipt_id = receipt_at(places[from]);
    std::size_t to = from + 1;
    while (to < places.size() && receipt_at(places[to]) == receipt_id) ++to;
    // A cycle returns at once, with the results of the receipts before it already in the state, so
    // callers must not use the state after a failure.
    TRY(walk.walk(receipt_id, std::span(places).subspan(from, to - from), state));
    from = to;
  }
  return {};
}

bool has_dated_item_in_range(std::span<const records::PaymentEvent> events, std::string_view receipt_id,
                             std::string_view from, std::string_view to) {
  for (const records::PaymentEvent& event : events) {
    // std::get throws if the event holds another kind of change, so the list may contain
    // settlement events only.
    const auto& set = std::get<records::SettlementSet>(event.change);
    if (set.receiptId != receipt_id) continue;
    for (const records::Entry& entry : set.settlement.entries) {
      if (entry.date >= from && entry.date <= to) return true;
    }
  }
  return false;
}

}  // namespace moraven::settlements
