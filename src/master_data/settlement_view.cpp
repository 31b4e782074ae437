#include "master_data/settlement_view.hpp"

#include <algorithm>
#include <set>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "records/money.hpp"
#include "records/variants.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::master_data {

namespace {

std::optional<double> paid_euros(const records::Entry& entry) {
  if (entry.eurAmountCents) return static_cast<double>(*entry.eurAmountCents) / 100.0;
  if (entry.exchangeRate && entry.exchangeRate->foreignUnitsPerEur > 0)
    return static_cast<double>(records::round_to_cents(static_cast<double>(entry.amountCents) /
                                                       entry.exchangeRate->foreignUnitsPerEur)) /
           100.0;
  return std::nullopt;
}

}  // namespace

bool records_payment(const records::Entry& entry) {
  switch (entry.kind) {
    case records::EntryKind::payment:
    case records::EntryKind::financing:
      return true;
    case records::EntryKind::repayment:
    case records::EntryKind::discount:
      return false;
  }
  return false;
}

SettlementState settlement_state_of(std::span<const records::Receipt> receipts,
                                    std::map<std::string, records::Settlement> settlements) {
  SettlementState state;
  for (const records::Receipt& receipt : receipts) {
    auto found = settlements.find(receipt.id);
    const std::int64_t whole = tax::euro_cents(receipt.grossAmount);
    if (found == settlements.end()) {
      state.entries.push_back(tax::SettledReceipt{.receipt = receipt, .rowKey = receipt.id});
      continue;
    }
    std::int64_t paid = 0;
    std::int64_t settled = 0;
    bool any_payment = false;
    for (const records::Entry& entry : found->second.entries) {
      if (entry.kind != records::EntryKind::repayment)
        settled = records::add_cents(settled, entry.amountCents).value_or(settled);
      if (!records_payment(entry)) continue;
      const std::int64_t to = records::add_cents(paid, entry.amountCents).value_or(paid);
      records::Receipt part = tax::prorate_receipt_for_payment(receipt, paid, to);
      part.grossAmount = static_cast<double>(to - paid) / 100.0;
      paid = to;
      any_payment = true;
      state.entries.push_back(tax::SettledReceipt{.receipt = std::move(part),
                                                  .paidAmountEur = paid_euros(entry),
                                                  .paymentDate = entry.date,
                                                  .financingRepayment = false,
                                                  .rowKey = receipt.id + "/" + entry.id});
    }
    if (!any_payment) state.entries.push_back(tax::SettledReceipt{.receipt = receipt, .rowKey = receipt.id});
    std::int64_t open = records::sub_cents(whole, settled).value_or(0);
    if (whole >= 0) open = std::max<std::int64_t>(open, 0);
    state.openCents[receipt.id] = open;
  }
  state.settlements = std::move(settlements);
  return state;
}

Result<std::map<std::string, records::Settlement>> load_current_settlements(
    database::Connection& connection) {
  auto statement = TRY(connection.prepare("SELECT payload_json FROM payment_events ORDER BY event_id"));
  std::map<std::string, std::vector<records::PaymentEvent>> by_receipt;
  while (TRY(statement.step())) {
    const std::string text = TRY(statement.text(0));
    auto event = records::read_json<records::PaymentEvent>(text);
    if (!event) return fail(i18n::translate("core-receipts.paymentEventInvalid"));
    const auto& set = std::get<records::SettlementSet>(event->change);
    by_receipt[set.receiptId].push_back(std::move(*event));
  }
  std::map<std::string, records::Settlement> current;
  for (auto& [receipt_id, events] : by_receipt) {
    std::set<std::string> parents;
    for (const auto& event : events)
      for (const auto& parent : std::get<records::SettlementSet>(event.change).parents)
        parents.insert(parent);
    const records::PaymentEvent* head = nullptr;
    for (const auto& event : events) {
      if (parents.contains(event.eventId)) continue;
      if (head == nullptr ||
          std::tie(event.occurredAt, event.eventId) > std::tie(head->occurredAt, head->eventId))
        head = &event;
    }
    if (head != nullptr) current[receipt_id] = std::get<records::SettlementSet>(head->change).settlement;
  }
  return current;
}

Result<SettlementState> settlement_state(database::Connection& connection,
                                         std::span<const records::Receipt> receipts) {
  auto settlements = TRY(load_current_settlements(connection));
  return settlement_state_of(receipts, std::move(settlements));
}

}  // namespace moraven::master_data
