#include "accounting/workspace_snapshot_payments.hpp"

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/read_cache.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/json.hpp"
#include "records/json_same.hpp"
#include "settlements/replay.hpp"

namespace moraven::accounting {

namespace {

using settlements::LiveSettlements;
using settlements::ReceiptPaymentSummary;

// The lengths of the slots of a text, one after the other; where a slot
// begins is found, and a length changed, in steps of the logarithm of
// their number.
class SlotLengths {
 public:
  [[nodiscard]] std::size_t size() const { return lengths_.size(); }
  [[nodiscard]] std::size_t length(std::size_t slot) const { return lengths_[slot]; }

  void push_back(std::size_t length) {
    lengths_.push_back(length);
    // The new entry of the tree sums its own slot and those it covers.
    const std::size_t at = lengths_.size();
    std::size_t sum = length;
    for (std::size_t covered = 1; covered < (at & (~at + 1)); covered <<= 1) sum += sums_[at - covered - 1];
    sums_.push_back(sum);
  }

  // The sum of the lengths of the slots before `slot`.
  [[nodiscard]] std::size_t begin(std::size_t slot) const {
    std::size_t sum = 0;
    for (std::size_t at = slot; at > 0; at &= at - 1) sum += sums_[at - 1];
    return sum;
  }

  void set_length(std::size_t slot, std::size_t length) {
    const std::size_t old = std::exchange(lengths_[slot], length);
    for (std::size_t at = slot + 1; at <= sums_.size(); at += at & (~at + 1)) sums_[at - 1] += length - old;
  }

 private:
  std::vector<std::size_t> lengths_;
  std::vector<std::size_t> sums_;  // a binary indexed tree over the lengths
};

// The pieces of one kind in the kept text: one per payment row, settlement
// or list of heads, in the order the state holds them, each with the
// receipt it is of, the place of that receipt in the live receipts (rows
// only: ascending) and the value it was written from. A piece is a comma,
// unless it is the first of its kind, and the text of its value; the
// pieces of a kind fill the slots from `firstSlot` on.
template <class T>
struct KeptPart {
  std::vector<std::string> ids;
  std::vector<std::uint32_t> places;
  std::vector<T> values;
  std::size_t firstSlot = 0;
};

// The kept text is `text` with the pieces in `rewritten` in place of their
// slots: a piece written again at another length is kept aside instead of
// moving the rest of the text, so that the text is copied once, into the
// reply. Once the pieces kept aside come to an eighth of the text they are
// folded into it, so that folding costs at most eight times the bytes
// written again, whatever the size of the text.
struct PaymentTexts {
  std::string text;
  std::string spare;  // the text before, for its room
  std::uint64_t generation = 0;  // of the state the text was written from; 0 for none
  SlotLengths slots;  // the lengths of the slots in `text`
  std::map<std::size_t, std::string> rewritten;
  std::size_t aside = 0;  // the bytes of the pieces in `rewritten`
  std::size_t size = 0;  // of the kept text, the rewritten pieces in place
  KeptPart<ReceiptPaymentSummary> rows;
  KeptPart<records::Settlement> settlements;
  KeptPart<std::vector<std::string>> heads;

  [[nodiscard]] std::string_view piece(std::size_t slot) const {
    if (const auto found = rewritten.find(slot); found != rewritten.end()) return found->second;
    return std::string_view(text).substr(slots.begin(slot), slots.length(slot));
  }

  // Appends the kept text to `out`.
  void append_to(std::string& out) const {
    std::size_t copied = 0;
    for (const auto& [slot, piece] : rewritten) {
      const std::size_t begin = slots.begin(slot);
      out.append(text, copied, begin - copied);
      out.append(piece);
      copied = begin + slots.length(slot);
    }
    out.append(text, copied);
  }

  void put(std::size_t slot, std::string piece) {
    const std::size_t length = slots.length(slot);
    const auto held = rewritten.find(slot);
    size = size - (held != rewritten.end() ? held->second.size() : length) + piece.size();
    if (held != rewritten.end()) aside -= held->second.size();
    if (piece.size() == length) {
      text.replace(slots.begin(slot), length, piece);
      if (held != rewritten.end()) rewritten.erase(held);
      return;
    }
    aside += piece.size();
    if (held != rewritten.end()) held->second = std::move(piece);
    else rewritten.emplace(slot, std::move(piece));
  }

  // Writes the rewritten pieces into the text, which is written anew into
  // the text before last, which keeps its room.
  void fold() {
    spare.clear();
    spare.reserve(size);
    append_to(spare);
    std::swap(text, spare);
    for (const auto& [slot, piece] : rewritten) slots.set_length(slot, piece.size());
    rewritten.clear();
    aside = 0;
  }
};

// The piece of a value at `index` of its kind; with `keyed`, the map entry
// `"id":value`.
template <class T>
std::string piece_text(std::size_t index, const std::string& receipt_id, const T& value, bool keyed) {
  std::string text;
  if (index > 0) text.push_back(',');
  if (keyed) {
    records::append_json(text, receipt_id);
    text.push_back(':');
  }
  records::append_json(text, value);
  return text;
}

// Finds the kept pieces for the values of a new text, which asks for them
// in much the same order: each is looked for at the place after the last
// one found first. A receipt asked for twice is written again.
template <class T>
class OldPieces {
 public:
  explicit OldPieces(KeptPart<T>& part) : part_(part), taken_(part.ids.size(), false) {}

  [[nodiscard]] std::optional<std::size_t> find(const std::string& receipt_id) {
    std::size_t at = next_;
    if (at >= part_.ids.size() || part_.ids[at] != receipt_id) {
      if (places_.empty())
        for (std::size_t i = 0; i < part_.ids.size(); ++i) places_.emplace(part_.ids[i], i);
      const auto found = places_.find(receipt_id);
      if (found == places_.end()) return std::nullopt;
      at = found->second;
    }
    next_ = at + 1;
    if (taken_[at]) return std::nullopt;
    taken_[at] = true;
    return at;
  }

  KeptPart<T>& part() { return part_; }

 private:
  KeptPart<T>& part_;
  std::vector<bool> taken_;
  std::size_t next_ = 0;
  std::unordered_map<std::string_view, std::size_t> places_;
};

// Writes a whole text anew into `made`, as records::write_json writes
// settlements::receipt_settlements(state); a piece whose value writes as its
// kept one did is copied from the kept text.
class WholeText {
 public:
  WholeText(PaymentTexts& kept, PaymentTexts& made) : kept_(kept), made_(made) {
    made_.text = std::move(kept_.spare);
    made_.text.clear();
    made_.text.reserve(kept_.size);
  }

  void fixed(std::string_view text) {
    made_.text.append(text);
    end_slot();
  }

  template <class T>
  void piece(KeptPart<T>& part, OldPieces<T>& kept, const std::string& receipt_id, std::uint32_t place,
             const T& value, bool keyed) {
    const std::size_t index = part.ids.size();
    if (index == 0) part.firstSlot = made_.slots.size();
    const auto old = kept.find(receipt_id);
    if (old && (*old == 0) == (index == 0) && records::same_json(kept.part().values[*old], value)) {
      const std::size_t slot = kept.part().firstSlot + *old;
      made_.text.append(kept_.piece(slot));
      part.values.push_back(std::move(kept.part().values[*old]));
    } else {
      made_.text.append(piece_text(index, receipt_id, value, keyed));
      part.values.push_back(value);
    }
    part.ids.push_back(receipt_id);
    part.places.push_back(place);
    end_slot();
  }

 private:
  void end_slot() {
    made_.slots.push_back(made_.text.size() - written_);
    written_ = made_.text.size();
  }

  PaymentTexts& kept_;
  PaymentTexts& made_;
  std::size_t written_ = 0;
};

// The text of all made anew from what `kept` holds; it can be brought up to
// date later when the state has an index whose places match its rows.
PaymentTexts whole_text(const LiveSettlements& live, PaymentTexts& kept) {
  const settlements::SettlementState& state = live.state;
  const settlements::LiveIndex* index = live.index.get();
  const bool placed = index != nullptr && index->rowPlaces.size() == state.paymentSummaries.size();
  PaymentTexts made{.generation = placed ? index->generation : 0};
  WholeText whole(kept, made);
  OldPieces rows(kept.rows);
  OldPieces settled(kept.settlements);
  OldPieces heads(kept.heads);
  whole.fixed(R"({"receiptPayments":[)");
  for (std::size_t row = 0; row < state.paymentSummaries.size(); ++row) {
    const ReceiptPaymentSummary& summary = state.paymentSummaries[row];
    const auto place = static_cast<std::uint32_t>(placed ? index->rowPlaces[row] : row);
    whole.piece(made.rows, rows, summary.receiptId, place, summary, false);
  }
  whole.fixed(R"(],"settlements":{)");
  for (const auto& [id, settlement] : state.settlements) whole.piece(made.settlements, settled, id, 0, settlement, true);
  whole.fixed(R"(},"settlementVersions":{)");
  for (const auto& [id, versions] : state.versions) whole.piece(made.heads, heads, id, 0, versions, true);
  whole.fixed("}}");
  made.size = made.text.size();
  return made;
}

// A piece written again: its slot, its text, and what takes its value into
// the kept part.
struct Rewrite {
  std::size_t slot = 0;
  std::string text;
  std::function<void()> take;
};

// The rewrites of the changed receipts' entries of a map; false when one of
// them has an entry on one side only.
template <class T, class Map>
bool map_rewrites(KeptPart<T>& part, const Map& map, const settlements::TiedIds& changed,
                  std::vector<Rewrite>& rewrites) {
  if (part.ids.size() != map.size()) return false;
  for (const std::string& id : changed) {
    const auto at = std::ranges::lower_bound(part.ids, id);
    const bool held = at != part.ids.end() && *at == id;
    const auto found = map.find(id);
    if (held != (found != map.end())) return false;
    if (!held) continue;
    const auto index = static_cast<std::size_t>(at - part.ids.begin());
    const T& value = found->second;
    rewrites.push_back({part.firstSlot + index, piece_text(index, id, value, true),
                        [&part, index, &value] { part.values[index] = value; }});
  }
  return true;
}

// The rewrites of the changed receipts' payment rows, which keep their
// places: the list of receipts is the same before and after a refresh.
bool row_rewrites(KeptPart<ReceiptPaymentSummary>& part, const LiveSettlements& live,
                  std::vector<Rewrite>& rewrites) {
  const settlements::LiveIndex& index = *live.index;
  const auto& rows = live.state.paymentSummaries;
  if (part.places.size() != rows.size() || index.rowPlaces.size() != rows.size()) return false;
  // A row of a receipt out of the list has no place to be found by.
  if (!rows.empty() && (part.places.back() == UINT32_MAX || index.rowPlaces.back() == UINT32_MAX)) return false;
  for (const std::string& id : index.changed) {
    const auto place = index.placeOf.find(id);
    if (place == index.placeOf.end()) continue;
    const auto held = std::ranges::equal_range(part.places, static_cast<std::uint32_t>(place->second));
    const auto made = std::ranges::equal_range(index.rowPlaces, static_cast<std::uint32_t>(place->second));
    const auto first = static_cast<std::size_t>(held.begin() - part.places.begin());
    if (held.size() != made.size() || first != static_cast<std::size_t>(made.begin() - index.rowPlaces.begin()))
      return false;
    for (std::size_t row = first; row < first + held.size(); ++row) {
      if (part.ids[row] != rows[row].receiptId) return false;
      const ReceiptPaymentSummary& value = rows[row];
      rewrites.push_back({part.firstSlot + row, piece_text(row, value.receiptId, value, false),
                          [&part, row, &value] { part.values[row] = value; }});
    }
  }
  return true;
}

// Brings the kept text from the state it was written from up to `live`,
// whose index tells the receipts that changed between the two: only their
// pieces are written again, the rest of the text stays as it is. False,
// with nothing changed, when a changed receipt has a piece on one side only.
bool rewrite_changed(const LiveSettlements& live, PaymentTexts& texts) {
  std::vector<Rewrite> rewrites;
  if (!row_rewrites(texts.rows, live, rewrites) ||
      !map_rewrites(texts.settlements, live.state.settlements, live.index->changed, rewrites) ||
      !map_rewrites(texts.heads, live.state.versions, live.index->changed, rewrites))
    return false;
  for (Rewrite& rewrite : rewrites) {
    texts.put(rewrite.slot, std::move(rewrite.text));
    rewrite.take();
  }
  if (texts.aside > texts.text.size() / 8) texts.fold();
  texts.generation = live.index->generation;
  return true;
}

// The text of the state `live`, from what `texts` kept of an earlier one.
const PaymentTexts& payments_text(const LiveSettlements& live, PaymentTexts& texts) {
  if (live.index && texts.generation != 0) {
    if (live.index->generation == texts.generation) return texts;
    if (live.index->changedFrom == texts.generation && rewrite_changed(live, texts)) return texts;
  }
  PaymentTexts made = whole_text(live, texts);
  made.spare = std::move(texts.text);
  texts = std::move(made);
  return texts;
}

}  // namespace

Status append_snapshot_payments_json(storage::Storage& storage, database::Connection& connection, std::string& out,
                                     std::size_t room_after) {
  const auto live = TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()));
  auto lock = database::lock_read_cache(storage.read_cache(), connection);
  auto append = [&](const PaymentTexts& texts) {
    out.reserve(out.size() + texts.size + room_after);
    texts.append_to(out);
  };
  if (lock.bypass()) {
    PaymentTexts none;
    append(whole_text(*live, none));
    return {};
  }
  std::any& held = lock.cache().payment_texts;
  if (!held.has_value()) held = std::make_shared<PaymentTexts>();
  append(payments_text(*live, *std::any_cast<std::shared_ptr<PaymentTexts>&>(held)));
  return {};
}

}  // namespace moraven::accounting
