#include "settlements/narrowed_replay.hpp"

#include <algorithm>
#include <array>
#include <ranges>
#include <unordered_map>
#include <unordered_set>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "settlements/amounts.hpp"
#include "settlements/event_log.hpp"
#include "settlements/history.hpp"
#include "settlements/replay.hpp"
#include "tax/receipt_class.hpp"
#include "tax/receipt_selection.hpp"

namespace moraven::settlements {

namespace {

using records::Receipt;
using records::Settlement;

// Receipts and what they share, joined into groups. Receipt and entry ids
// are looked up where they are stored: the receipts and the settlements
// outlive the ties.
class Ties {
 public:
  std::uint32_t receipt(std::string_view id) { return node(receipts_, id); }
  std::uint32_t entry(std::string_view id) { return node(entries_, id); }
  std::uint32_t key(std::string key) { return node(keys_, std::move(key)); }
  void join(std::uint32_t a, std::uint32_t b) { parent_[root(a)] = root(b); }

  // The receipts grouped with any of `ids`, sorted.
  template <class Ids>
  std::vector<std::string> groups_of(const Ids& ids) {
    std::unordered_set<std::uint32_t> wanted;
    for (std::string_view id : ids) wanted.insert(root(receipt(id)));
    std::vector<std::string> grouped;
    for (const auto& [receipt_id, at] : receipts_)
      if (wanted.contains(root(at))) grouped.emplace_back(receipt_id);
    std::ranges::sort(grouped);
    return grouped;
  }

 private:
  template <class Map, class Key>
  std::uint32_t node(Map& nodes, Key&& key) {
    auto [at, fresh] = nodes.try_emplace(std::forward<Key>(key), static_cast<std::uint32_t>(parent_.size()));
    if (fresh) parent_.push_back(at->second);
    return at->second;
  }
  std::uint32_t root(std::uint32_t at) {
    while (parent_[at] != at) {
      parent_[at] = parent_[parent_[at]];
      at = parent_[at];
    }
    return at;
  }
  std::unordered_map<std::string_view, std::uint32_t> receipts_;
  std::unordered_map<std::string_view, std::uint32_t> entries_;
  std::unordered_map<std::string, std::uint32_t> keys_;
  std::vector<std::uint32_t> parent_;
};

void tie_receipt(Ties& ties, const Receipt& r, const LinkKeys& link_keys, std::vector<std::string>& keys) {
  const std::uint32_t own = ties.receipt(r.id);
  keys.clear();
  link_keys(r, keys);
  for (std::string& key : keys) ties.join(own, ties.key("k:" + std::move(key)));
  if (r.cancelsReceiptId) ties.join(own, ties.receipt(*r.cancelsReceiptId));
  if (r.invoiceData && r.invoiceData->is_object()) {
    const records::Value* corrects = r.invoiceData->find("correctsReceiptId");
    if (corrects != nullptr && corrects->is_string()) ties.join(own, ties.receipt(corrects->as_string()));
  }
  for (const records::Value& ref : invoice_advance_refs(r))
    if (auto id = tax::json_text_field(&ref, "receiptId")) ties.join(own, ties.receipt(*id));
  const records::Value* recurrence = tax::invoice_data_field(r, "recurrence");
  if (recurrence != nullptr && recurrence->is_object())
    if (const records::Value* series = recurrence->find("seriesId"))
      ties.join(own, ties.key("s:" + records::write_json(*series)));
}

void tie_settlement(Ties& ties, std::string_view owner, const Settlement& settlement) {
  const std::uint32_t own = ties.receipt(owner);
  for (const std::string& advance : settlement.advances) ties.join(own, ties.receipt(advance));
  for (const records::Entry& entry : settlement.entries) {
    ties.join(own, ties.entry(entry.id));
    if (entry.offsetReceiptId) ties.join(own, ties.receipt(*entry.offsetReceiptId));
  }
}

// An event naming a parent of another receipt's history ties the two.
void tie_parents(Ties& ties, std::span<const records::PaymentEvent> events) {
  std::unordered_map<std::string_view, std::string_view> receipt_of;
  receipt_of.reserve(events.size());
  for (const records::PaymentEvent& event : events) receipt_of.emplace(event.eventId, settlement_change(event).receiptId);
  for (const records::PaymentEvent& event : events) {
    const records::SettlementSet& change = settlement_change(event);
    for (const std::string& parent : change.parents)
      if (auto found = receipt_of.find(parent); found != receipt_of.end() && found->second != change.receiptId)
        ties.join(ties.receipt(change.receiptId), ties.receipt(found->second));
  }
}

// The places of receipts named in order along `receipts`, or none when one
// is out of that order.
template <class Items, class IdOf>
std::optional<std::vector<std::uint32_t>> places_along(std::span<const Receipt> receipts, const Items& items,
                                                      IdOf id_of) {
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
  std::array<std::string, kConflictKeys.size()> german;
  for (std::size_t k = 0; k < kConflictKeys.size(); ++k)
    german[k] = i18n::translate(i18n::Language::de, kConflictKeys[k]);
  for (std::size_t k = 0; k < german.size(); ++k)
    for (std::size_t j = 0; j < k; ++j)
      if (german[k] == german[j]) return std::nullopt;
  std::array<std::vector<std::string>, kConflictKeys.size()> ids;
  auto take = [&](const std::vector<PaymentConflict>& conflicts, bool from_tied) {
    std::array<int, kConflictKeys.size()> counted{};
    for (const PaymentConflict& conflict : conflicts) {
      const auto kind = std::ranges::find(german, conflict.baseMessage) - german.begin();
      if (kind == static_cast<std::ptrdiff_t>(german.size())) return false;
      if (kind == 0 ? conflict.receiptIds.size() != 1 : ++counted[kind] > 1) return false;
      for (const std::string& id : conflict.receiptIds)
        if (tied.contains(id) == from_tied) ids[kind].push_back(id);
    }
    return true;
  };
  if (!take(before, false) || !take(after, true)) return std::nullopt;
  std::vector<PaymentConflict> merged;
  for (auto& group : ids) std::ranges::sort(group);
  for (std::string& id : ids[0]) merged.push_back(payment_conflict({std::move(id)}, kConflictKeys[0]));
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
  std::size_t a = 0;
  auto emit_after_until = [&](std::optional<std::uint32_t> place) {
    while (a < after.size() && (!place || less(key(after_places[a]), key(*place)))) {
      out.push_back(std::move(after[a]));
      if (out_places) out_places->push_back(after_places[a]);
      ++a;
    }
  };
  for (std::size_t b = 0; b < before.size(); ++b) {
    if (tied_place[before_places[b]]) continue;
    emit_after_until(before_places[b]);
    out.push_back(std::move(before[b]));
    if (out_places) out_places->push_back(before_places[b]);
  }
  emit_after_until(std::nullopt);
}

bool owners_sound(const SettlementState& state, std::size_t receipts) {
  auto within = [&](const std::vector<std::uint32_t>& owners) {
    return std::ranges::all_of(owners, [&](std::uint32_t owner) { return owner < receipts; });
  };
  return state.sliceOwners.size() == state.paymentSlices.size() &&
         state.consumedOwners.size() == state.consumedAdvances.size() &&
         state.chargeSlicesFrom <= state.paymentSlices.size() && within(state.sliceOwners) &&
         within(state.consumedOwners);
}

}  // namespace

Result<std::optional<std::vector<std::string>>> receipts_tied_to(
    database::Connection& connection, std::span<const Receipt> receipts, const ReceiptReads& reads,
    const SettlementState& histories, std::span<const records::PaymentEvent> events,
    std::span<const SettlementChange> changes) {
  using Tied = std::optional<std::vector<std::string>>;
  if (!reads.link_keys) return Tied();
  const LinkKeys link_keys = TRY(reads.link_keys(connection));
  Ties ties;
  std::vector<std::string> keys;
  for (const Receipt& r : receipts) tie_receipt(ties, r, link_keys, keys);
  for (const auto& [owner, settlement] : histories.settlements) tie_settlement(ties, owner, settlement);
  for (const SettlementChange& change : changes) tie_settlement(ties, change.receiptId, *change.next);
  tie_parents(ties, events);
  return Tied(ties.groups_of(changes | std::views::transform(&SettlementChange::receiptId)));
}

Result<std::optional<std::vector<std::string>>> receipts_tied_to(
    database::Connection& connection, std::span<const Receipt> receipts, const ReceiptReads& reads,
    const SettlementState& histories, std::span<const records::PaymentEvent> events,
    const std::string& receipt_id, const Settlement& next) {
  const SettlementChange change{.receiptId = receipt_id, .next = &next};
  return receipts_tied_to(connection, receipts, reads, histories, events, std::span(&change, 1));
}

Result<NarrowedReplay> replay_tied_receipts(database::Connection& connection, std::span<const Receipt> receipts,
                                            const ReceiptReads& reads, std::span<const records::PaymentEvent> events,
                                            std::span<const std::string> damaged_receipts,
                                            std::vector<std::string> tied) {
  NarrowedReplay replay{.receiptIds = std::move(tied)};
  const std::unordered_set<std::string_view> wanted(replay.receiptIds.begin(), replay.receiptIds.end());
  std::vector<Receipt> own;
  for (std::size_t at = 0; at < receipts.size(); ++at) {
    if (!wanted.contains(receipts[at].id)) continue;
    replay.places.push_back(static_cast<std::uint32_t>(at));
    own.push_back(receipts[at]);
  }
  std::vector<records::PaymentEvent> own_events;
  for (const records::PaymentEvent& event : events)
    if (wanted.contains(settlement_change(event).receiptId)) own_events.push_back(event);
  std::vector<std::string> damaged;
  for (const std::string& id : damaged_receipts)
    if (wanted.contains(id)) damaged.push_back(id);
  replay.state = TRY(replay_settlements(connection, own, reads, std::nullopt, own_events, damaged));
  return replay;
}

Result<WriterReplay> replay_for_writer(database::Connection& connection, std::span<const Receipt> receipts,
                                       const ReceiptReads& reads,
                                       std::span<const records::PaymentEvent> events,
                                       std::span<const std::string> damaged_receipts,
                                       std::optional<std::vector<std::string>> tied) {
  if (tied)
    return WriterReplay(
        TRY(replay_tied_receipts(connection, receipts, reads, events, damaged_receipts, std::move(*tied))));
  return WriterReplay(
      TRY(replay_settlements(connection, receipts, reads, std::nullopt, events, damaged_receipts)));
}

const SettlementState& replayed_state(const WriterReplay& replay) {
  if (const auto* narrowed = std::get_if<NarrowedReplay>(&replay)) return narrowed->state;
  return std::get<SettlementState>(replay);
}

std::optional<SettlementState> merge_narrowed_replay(SettlementState before, std::span<const Receipt> receipts,
                                                     NarrowedReplay tied) {
  SettlementState& after = tied.state;
  if (!owners_sound(before, receipts.size()) || !owners_sound(after, tied.places.size())) return std::nullopt;
  const std::unordered_set<std::string_view> tied_ids(tied.receiptIds.begin(), tied.receiptIds.end());
  std::vector<bool> tied_place(receipts.size(), false);
  for (std::uint32_t place : tied.places) tied_place[place] = true;
  auto to_full = [&](std::vector<std::uint32_t>& owners) {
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

  auto rows_before = places_along(receipts, before.paymentSummaries, [](const auto& row) -> const std::string& { return row.receiptId; });
  auto rows_after = places_along(receipts, after.paymentSummaries, [](const auto& row) -> const std::string& { return row.receiptId; });
  if (!rows_before || !rows_after) return std::nullopt;
  auto by_place = [](std::uint32_t place) { return place; };
  auto by_id = [&](std::uint32_t place) -> std::string_view { return receipts[place].id; };
  merge_runs(out.paymentSummaries, nullptr, std::span(before.paymentSummaries), *rows_before,
             std::span(after.paymentSummaries), *rows_after, tied_place, by_place, std::less<>());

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
  out.chargeSlicesFrom = out.paymentSlices.size();
  const auto [charges_before, charges_before_owners] = charge_shares(before);
  const auto [charges_after, charges_after_owners] = charge_shares(after);
  merge_runs(out.paymentSlices, &out.sliceOwners, charges_before, charges_before_owners, charges_after,
             charges_after_owners, tied_place, by_id, std::less<>());
  merge_runs(out.consumedAdvances, &out.consumedOwners, std::span(before.consumedAdvances), before.consumedOwners,
             std::span(after.consumedAdvances), after.consumedOwners, tied_place, by_id, std::less<>());

  out.settlements = std::move(before.settlements);
  out.versions = std::move(before.versions);
  take_tied_histories(out, after, tied.receiptIds);
  return out;
}

void take_tied_histories(SettlementState& state, SettlementState& replayed, std::span<const std::string> tied_ids) {
  for (const std::string& id : tied_ids) {
    state.settlements.erase(id);
    state.versions.erase(id);
  }
  state.settlements.merge(replayed.settlements);
  state.versions.merge(replayed.versions);
  state.mergedPartners = std::move(replayed.mergedPartners);
}

}  // namespace moraven::settlements
