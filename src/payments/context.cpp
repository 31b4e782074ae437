#include "payments/context.hpp"

#include <algorithm>
#include <set>

#include "i18n/translate.hpp"
#include "master_data/tables.hpp"
#include "outbox/events.hpp"
#include "payments/stated_iban.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/invoice_guards.hpp"
#include "settlements/advance_checks.hpp"
#include "settlements/amounts.hpp"
#include "settlements/event_log.hpp"
#include "settlements/supersession.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::payments {

namespace {

using records::Receipt;
using records::Settlement;

// The settlements of the heads of a diverged history, newest first; events
// whose time cannot be read come last.
Result<std::vector<Settlement>> competing_versions(database::Connection& connection,
                                                   const settlements::SettlementState& state,
                                                   const std::string& receipt_id) {
  auto heads = state.versions.find(receipt_id);
  if (heads == state.versions.end() || heads->second.size() < 2) return std::vector<Settlement>{};
  std::vector<records::PaymentEvent> events;
  for (const std::string& head : heads->second) {
    auto event = TRY(settlements::load_payment_event(connection, head));
    if (!event) return fail(i18n::translate("core-receipts.paymentVersionMissing"));
    events.push_back(std::move(*event));
  }
  std::ranges::stable_sort(events, [](const records::PaymentEvent& a, const records::PaymentEvent& b) {
    const auto at = outbox::parse_rfc3339_millis(a.occurredAt);
    const auto bt = outbox::parse_rfc3339_millis(b.occurredAt);
    if (at && bt) return *at > *bt;
    return at.has_value() && !bt.has_value();
  });
  std::vector<Settlement> versions;
  for (const auto& event : events) versions.push_back(settlements::settlement_change(event).settlement);
  return versions;
}

std::string invoice_profile_iban(const workspace::WorkspaceSettings& settings) {
  if (!settings.invoiceProfile) return {};
  if (auto iban = tax::json_text_field(&*settings.invoiceProfile, "iban")) return std::string(*iban);
  return {};
}

}  // namespace

Result<PaymentContext> build_payment_context(database::Connection& connection, std::span<const Receipt> receipts,
                                             const settlements::SettlementState& state, std::string_view receipt_id,
                                             const workspace::WorkspaceSettings& settings,
                                             const settlements::ReceiptReads& reads) {
  const std::string id(receipt_id);
  PaymentContext context;
  context.conflictVersions = TRY(competing_versions(connection, state, id));
  const auto live = std::ranges::find(receipts, receipt_id, &Receipt::id);
  const Receipt* receipt = live == receipts.end() ? nullptr : &*live;

  std::set<std::string> advances;
  if (receipt != nullptr) {
    context.reminderChargesCents = reads.sent_reminder_charges(*receipt);
    const settlements::SamePartner same_partner = TRY(reads.same_partner(connection));
    const auto context_of = settlements::supersession_context(receipts, state, *receipt, same_partner);
    for (const Receipt& candidate : receipts)
      if (settlements::superseded_paid_cents(context_of, candidate)) advances.insert(candidate.id);
  }

  std::set<std::string> related{id};
  const std::set<std::string> cancelled = receipts::cancelled_set_of(receipts);
  const receipts::MergeMap merged = TRY(receipts::partner_merge_map(connection));
  for (const Receipt& other : receipts) {
    if (!tax::is_issued_invoice_with_document(other)) continue;
    if (other.cancelsReceiptId == id) related.insert(other.id);
    if (other.kind == "income" && tax::document_type_of(other) == "credit-note")
      if (const Receipt* invoice = receipts::find_referenced_invoice(receipts, cancelled, other, merged);
          invoice != nullptr && invoice->id == id)
        related.insert(other.id);
  }
  std::vector<const Settlement*> versions;
  if (auto settled = state.settlements.find(id); settled != state.settlements.end()) versions.push_back(&settled->second);
  for (const Settlement& version : context.conflictVersions) versions.push_back(&version);
  for (const Settlement* version : versions) {
    for (const records::Entry& entry : version->entries)
      if (entry.offsetReceiptId) related.insert(*entry.offsetReceiptId);
    advances.insert(version->advances.begin(), version->advances.end());
  }
  related.insert(advances.begin(), advances.end());

  if (receipt != nullptr)
    for (const Receipt& advance : receipts)
      if (advances.contains(advance.id))
        context.advanceCents[advance.id] = settlements::advance_amount_on_invoice(*receipt, advance);

  if (receipt != nullptr && receipt->partnerId)
    if (auto partner = TRY(master_data::find_stored_partner(connection, *receipt->partnerId)))
      context.partnerIban = partner->iban;
  if (receipt != nullptr && receipt->extractedText && context.partnerIban.empty())
    context.statedIban = single_iban_in_xml(*receipt->extractedText, invoice_profile_iban(settings));

  for (const Receipt& other : receipts)
    if (related.contains(other.id)) context.receipts.push_back(other);
  context.payments = settlements::receipt_settlements_of(state, related);
  return context;
}

}  // namespace moraven::payments
