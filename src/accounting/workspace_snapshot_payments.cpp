#include "accounting/workspace_snapshot_payments.hpp"

#include <any>
#include <cstdint>
#include <memory>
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

// The texts of one kind of part, each with its receipt id and the value it
// was written from, in the order of the last pass. A pass asks for them in
// much the same order, so each is looked for at its old place first; what
// a pass did not ask for is forgotten at its end.
template <class T>
class KeptTexts {
 public:
  // The text of `value`, or with `keyed` of the map entry `"id":value`.
  const std::string& text_of(const std::string& receipt_id, const T& value, bool keyed) {
    Kept* old = kept_at(receipt_id);
    if (old != nullptr && records::same_json(old->value, value)) {
      next_.push_back(std::move(*old));
      old->taken = true;
    } else {
      Kept& made = next_.emplace_back(Kept{receipt_id, value, {}, false});
      if (keyed) {
        records::append_json(made.text, receipt_id);
        made.text.push_back(':');
      }
      records::append_json(made.text, value);
    }
    return next_.back().text;
  }

  void end_pass() {
    kept_ = std::exchange(next_, {});
    next_.reserve(kept_.size());
    place_ = 0;
    places_.clear();
  }

 private:
  struct Kept {
    std::string receiptId;
    T value;
    std::string text;
    bool taken = false;  // moved to the next pass
  };

  // The text kept for the receipt, at the place after the last one found or
  // else wherever it is; none when the last pass wrote none.
  Kept* kept_at(const std::string& receipt_id) {
    std::size_t at = place_;
    if (at >= kept_.size() || kept_[at].taken || kept_[at].receiptId != receipt_id) {
      if (places_.empty())
        for (std::size_t i = 0; i < kept_.size(); ++i) places_.emplace(kept_[i].receiptId, i);
      const auto found = places_.find(receipt_id);
      if (found == places_.end()) return nullptr;
      at = found->second;
    }
    place_ = at + 1;
    // A receipt asked for twice in a pass is written again.
    return kept_[at].taken ? nullptr : &kept_[at];
  }

  std::vector<Kept> kept_;
  std::vector<Kept> next_;
  std::size_t place_ = 0;
  std::unordered_map<std::string, std::size_t> places_;
};

struct PaymentTexts {
  KeptTexts<settlements::ReceiptPaymentSummary> rows;
  KeptTexts<records::Settlement> settlements;
  KeptTexts<std::vector<std::string>> heads;
  std::size_t lastSize = 0;
};

// As records::write_json writes settlements::receipt_settlements(state).
std::string payments_text(const settlements::SettlementState& state, PaymentTexts& texts) {
  std::string out;
  out.reserve(texts.lastSize);
  const auto separate = [&out](bool& first) {
    if (!first) out.push_back(',');
    first = false;
  };
  out.append(R"({"receiptPayments":[)");
  bool first = true;
  for (const settlements::ReceiptPaymentSummary& row : state.paymentSummaries) {
    separate(first);
    out.append(texts.rows.text_of(row.receiptId, row, false));
  }
  out.append(R"(],"settlements":{)");
  first = true;
  for (const auto& [id, settlement] : state.settlements) {
    separate(first);
    out.append(texts.settlements.text_of(id, settlement, true));
  }
  out.append(R"(},"settlementVersions":{)");
  first = true;
  for (const auto& [id, heads] : state.versions) {
    separate(first);
    out.append(texts.heads.text_of(id, heads, true));
  }
  out.append("}}");
  texts.rows.end_pass();
  texts.settlements.end_pass();
  texts.heads.end_pass();
  texts.lastSize = out.size();
  return out;
}

}  // namespace

Result<std::string> snapshot_payments_json(storage::Storage& storage, database::Connection& connection) {
  const auto live = TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()));
  auto lock = database::lock_read_cache(storage.read_cache(), connection);
  if (lock.bypass()) {
    PaymentTexts once;
    return payments_text(live->state, once);
  }
  std::any& held = lock.cache().payment_texts;
  if (!held.has_value()) held = std::make_shared<PaymentTexts>();
  return payments_text(live->state, *std::any_cast<std::shared_ptr<PaymentTexts>&>(held));
}

}  // namespace moraven::accounting
