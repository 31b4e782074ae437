#include "settlements/history.hpp"

#include <algorithm>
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
  return processed == events.size();
}

}  // namespace

PaymentConflict payment_conflict(std::vector<std::string> receipt_ids, std::string_view key) {
  return PaymentConflict{.receiptIds = std::move(receipt_ids),
                         .message = i18n::translate(key),
                         .baseMessage = std::string(i18n::translate(i18n::Language::de, key))};
}

Status order_payment_history(std::span<const PaymentEvent> events, SettlementState& state) {
  std::unordered_map<std::string_view, const PaymentEvent*> by_id;
  by_id.reserve(events.size());
  for (const PaymentEvent& event : events) by_id.emplace(event.eventId, &event);

  std::map<std::string_view, History> histories;
  for (const PaymentEvent& event : events) histories[settlement_change(event).receiptId].events.push_back(&event);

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
          incomplete = true;
        } else if (settlement_change(*found->second).receiptId == receipt_id &&
                   std::find(known.begin(), known.end(), parent) == known.end()) {
          known.push_back(parent);
        }
      }
    }
    if (!is_acyclic(history.events, known_parents)) return fail(i18n::translate("core-receipts.paymentHistoryCycle"));

    std::vector<const PaymentEvent*> heads;
    for (const PaymentEvent* event : history.events)
      if (!named.contains(event->eventId)) heads.push_back(event);
    auto& versions = state.versions[std::string(receipt_id)];
    for (const PaymentEvent* head : heads) versions.push_back(head->eventId);
    std::sort(versions.begin(), versions.end());

    if (incomplete || heads.size() != 1) {
      state.conflicts.push_back(payment_conflict({std::string(receipt_id)}, "core-receipts.paymentHistoryIncomplete"));
      continue;
    }
    const records::Settlement& settlement = settlement_change(*heads.front()).settlement;
    if (!settlement.entries.empty() || !settlement.advances.empty())
      state.settlements[std::string(receipt_id)] = settlement;
  }
  return {};
}

bool has_dated_item_in_range(std::span<const records::PaymentEvent> events, std::string_view receipt_id,
                             std::string_view from, std::string_view to) {
  for (const records::PaymentEvent& event : events) {
    const auto& set = std::get<records::SettlementSet>(event.change);
    if (set.receiptId != receipt_id) continue;
    for (const records::Entry& entry : set.settlement.entries) {
      if (entry.date >= from && entry.date <= to) return true;
    }
  }
  return false;
}

}  // namespace moraven::settlements
