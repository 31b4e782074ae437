#include "payments/context.hpp"

#include <algorithm>
#include <set>

#include "i18n/translate.hpp"
#include "master_data/tables.hpp"
#include "outbox/events.hpp"
#include "payments/stated_iban.hpp"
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

void add_ids(const LiveLookups& live, const std::unordered_map<std::string_view, Places>& index,
             const std::string& id, std::set<std::string>& ids) {
  if (auto found = index.find(id); found != index.end())
    for (std::size_t at : found->second) ids.insert(live.live->receipts[at].id);
}

}  // namespace

Result<PaymentContext> build_payment_context(database::Connection& connection, const LiveLookups& live,
                                             std::string_view receipt_id, const workspace::WorkspaceSettings& settings,
                                             const settlements::ReceiptReads& reads) {
  const std::vector<Receipt>& receipts = live.live->receipts;
  const settlements::SettlementState& state = live.live->state;
  const std::string id(receipt_id);
  PaymentContext context;
  context.conflictVersions = TRY(competing_versions(connection, state, id));
  const Receipt* receipt = live_receipt(live, id);

  std::set<std::string> advances;
  if (receipt != nullptr) {
    context.reminderChargesCents = reads.sent_reminder_charges(*receipt);
    const settlements::SamePartner same_partner = TRY(reads.same_partner(connection));
    const settlements::SupersessionContext context_of{.later = *receipt,
                                                      .state = state,
                                                      .samePartner = same_partner,
                                                      .cancelled = live.lookups->cancelled,
                                                      .partial = receipt->invoiceData.has_value(),
                                                      .lookups = live.lookups->state};
    for (std::size_t at : same_partner_candidates(live, *receipt))
      if (settlements::superseded_paid_cents(context_of, receipts[at])) advances.insert(receipts[at].id);
  }

  // The issued cancellations of the receipt and the issued credit notes
  // referring to it.
  std::set<std::string> related{id};
  add_ids(live, live.lookups->cancellationsOf, id, related);
  add_ids(live, live.lookups->creditNotesOf, id, related);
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
    for (const std::string& advance_id : advances)
      if (const Receipt* advance = live_receipt(live, advance_id))
        context.advanceCents[advance->id] = settlements::advance_amount_on_invoice(*receipt, *advance);

  if (receipt != nullptr && receipt->partnerId)
    if (auto partner = TRY(master_data::find_stored_partner(connection, *receipt->partnerId)))
      context.partnerIban = partner->iban;
  if (receipt != nullptr && receipt->extractedText && context.partnerIban.empty())
    context.statedIban = single_iban_in_xml(*receipt->extractedText, invoice_profile_iban(settings));

  std::vector<std::size_t> places;
  for (const std::string& related_id : related)
    if (auto found = live.lookups->receiptAt.find(related_id); found != live.lookups->receiptAt.end())
      places.push_back(found->second);
  std::ranges::sort(places);
  for (std::size_t at : places) context.receipts.push_back(receipts[at]);
  context.payments = settlements::receipt_settlements_of(state, related);
  return context;
}

}  // namespace moraven::payments
