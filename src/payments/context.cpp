/*
 * Collects what the payment dialog of one receipt needs: the receipts related to it, their
 * payments, the amounts of advances it may deduct, competing versions and the partner's IBAN. The
 * shared entry point fetches the cached settlement state and the settings, obtains lookups for the
 * receipt and hands them to the builder. Those lookups can rest on a small part of the state, cut
 * out along the ties between receipts, so whatever the builder reads must also be covered by that
 * cut. Positions in the lookups refer to the receipt list they were made for and must not be used
 * with another.
 */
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
#include "settlements/live_rows.hpp"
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
  // One head or none means the history has not diverged, so there is nothing to compare.
  if (heads == state.versions.end() || heads->second.size() < 2) return std::vector<Settlement>{};
  std::vector<records::PaymentEvent> events;
  for (const std::string& head : heads->second) {
    auto event = TRY(settlements::load_payment_event(connection, head));
    // A head whose event cannot be found fails the whole request; leaving it out would show a
    // conflict with a version missing.
    if (!event) return fail(i18n::translate("core-receipts.paymentVersionMissing"));
    events.push_back(std::move(*event));
  }
  // Two unreadable times compare as equal, so the stable sort leaves them in the order of the
  // heads. Times of 10:00, unreadable and 10:05 come out as 10:05, 10:00, unreadable.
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

// Without a profile, or without an IBAN in it, the result is an empty text and not an error.
std::string invoice_profile_iban(const workspace::WorkspaceSettings& settings) {
  if (!settings.invoiceProfile) return {};
  if (auto iban = tax::json_text_field(&*settings.invoiceProfile, "iban")) return std::string(*iban);
  return {};
}

// Turns the positions stored under an id into receipt ids. An id missing from the index adds
// nothing, and the set drops repeated ones.
void add_ids(const LiveLookups& live, const std::unordered_map<std::string_view, Places>& index,
             const std::string& id, std::set<std::string>& ids) {
  if (auto found = index.find(id); found != index.end())
    for (std::size_t at : found->second) ids.insert(live.live->receipts[at].id);
}

// The settlements of the heads of a diverged history as the shared state's
// events hold them; none when a head is not among them.
std::optional<std::vector<const Settlement*>> head_settlements(const settlements::LiveIndex& index,
                                                               const std::vector<std::string>& heads,
                                                               const std::string& receipt_id) {
  const auto events = index.eventsOf.find(receipt_id);
  if (events == index.eventsOf.end()) return std::nullopt;
  std::vector<const Settlement*> settled;
  for (const std::string& head : heads) {
    // The binary search relies on the receipt's events being sorted by event id. It lands on the
    // first id not below the head, so equality has to be checked separately. The pointers returned
    // refer into the index and are valid only as long as it is.
    const auto at =
        std::ranges::lower_bound(events->second, head, std::less<>(), &records::PaymentEvent::eventId);
    if (at == events->second.end() || at->eventId != head) return std::nullopt;
    settled.push_back(&settlements::settlement_change(*at).settlement);
  }
  return settled;
}

// The part is given up only if it holds more than 64 receipts and also more than a quarter of all.
// 65 tied out of 200 is too many, as 260 exceeds 200; 65 out of 400 is still worth cutting out,
// and up to 64 are accepted whatever the total.
constexpr std::size_t kMostTied = 64;

// The receipts of the receipt's partner that it may replace by what they
// are and that are not among `tied`: the advances it may deduct, which the
// ties need not hold.
std::set<std::string> partners_outside(const settlements::LiveSettlements& live, const std::string& receipt_id,
                                       const settlements::TiedIds& tied) {
  std::set<std::string> outside;
  const settlements::LiveIndex& index = *live.index;
  const auto own = index.placeOf.find(receipt_id);
  if (own == index.placeOf.end()) return outside;
  const Receipt& receipt = live.receipts[own->second];
  // Sharing a partner key only preselects. An id also needs a place in the live list and must pass
  // the check on whether this receipt may replace it.
  for (const std::string& id : index.partners.sharing_a_key_with(receipt_id))
    if (auto place = index.placeOf.find(id); place != index.placeOf.end() && !tied.contains(id) &&
                                             settlements::may_be_superseded_by(live.receipts[place->second], receipt))
      outside.insert(id);
  return outside;
}

// The receipts tied to the receipt or to a receipt of its partner that it
// may replace, with their part of the shared state: everything its context
// reads, as the ties of the payments join receipts that are compared or
// linked, and the advances it may deduct are of its partner. None when the
// state keeps no ties or partners, or the receipt is tied to so many that
// sharing lookups of all costs no more.
std::shared_ptr<const settlements::LiveSettlements> tied_part(const settlements::LiveSettlements& live,
                                                              const std::string& receipt_id) {
  if (!live.index || live.index->reads == nullptr || !live.index->reads->partner_keys) return nullptr;
  const settlements::LiveIndex& index = *live.index;
  const settlements::SettlementState& state = live.state;
  std::set<std::string> start{receipt_id};
  // Receipts named only in a competing version are starting points too. The builder reads offsets
  // and advances from each of those versions, and would not find these receipts in the part if the
  // walk left them out.
  if (auto heads = state.versions.find(receipt_id); heads != state.versions.end() && heads->second.size() >= 2) {
    const auto settled = head_settlements(index, heads->second, receipt_id);
    if (!settled) return nullptr;
    for (const Settlement* version : *settled) {
      for (const records::Entry& entry : version->entries)
        if (entry.offsetReceiptId) start.insert(*entry.offsetReceiptId);
      start.insert(version->advances.begin(), version->advances.end());
    }
  }
  settlements::TiedIds walked;
  const settlements::TiedIds* found = &index.lastTied;
  // If the index last walked from exactly this set, its result is used without a copy; otherwise
  // the walk is done here. From then on found points either to the index's set or to the local
  // one.
  if (start != index.lastConcerned) found = &(walked = index.ties.tied_to(start, index));
  if (const std::set<std::string> partners = partners_outside(live, receipt_id, *found); !partners.empty()) {
    settlements::TiedIds more = index.ties.tied_to(partners, index);
    // The index is shared and must not change, so its set is copied to the local one before the
    // partners' ties are merged in.
    if (found != &walked) walked = *found;
    walked.merge(more);
    found = &walked;
  }
  const settlements::TiedIds& tied = *found;
  if (tied.size() > kMostTied && tied.size() * 4 > live.receipts.size()) return nullptr;
  std::vector<std::size_t> places;
  for (const std::string& id : tied)
    if (auto place = index.placeOf.find(id); place != index.placeOf.end()) places.push_back(place->second);
  // The ids do not come in list order. Sorting the positions gives the part the same receipt order
  // as the full list, which the context passes on to the dialog.
  std::ranges::sort(places);
  auto part = std::make_shared<settlements::LiveSettlements>();
  for (std::size_t place : places) {
    const Receipt& receipt = live.receipts[place];
    part->receipts.push_back(receipt);
    // The payment rows of one receipt lie next to each other, so copying starts at its first row
    // and stops at the first row of another receipt. A receipt without rows adds none.
    for (std::size_t row = settlements::first_row_from(index, place);
         row < state.paymentSummaries.size() && state.paymentSummaries[row].receiptId == receipt.id; ++row)
      part->state.paymentSummaries.push_back(state.paymentSummaries[row]);
  }
  // This goes by id and not by place, so a tied id that has a settlement or versions but no live
  // receipt is carried over as well.
  for (const std::string& id : tied) {
    if (auto settled = state.settlements.find(id); settled != state.settlements.end())
      part->state.settlements.insert(*settled);
    if (auto heads = state.versions.find(id); heads != state.versions.end()) part->state.versions.insert(*heads);
  }
  // Taken over whole, not narrowed to the tied receipts.
  part->state.mergedPartners = state.mergedPartners;
  return part;
}

}  // namespace

Result<PaymentContext> shared_payment_context(storage::Storage& storage, database::Connection& connection,
                                              std::string_view receipt_id, const std::filesystem::path& root,
                                              const settlements::ReceiptReads& reads) {
  const auto live = TRY(settlements::cached_live_settlements(storage, connection, reads));
  const auto settings = TRY(workspace::load_workspace_state(connection, root));
  const std::string id(receipt_id);
  // The cut is passed as a function, so it is made only if the lookups ask for it. It captures the
  // state and the id by reference and must not be kept beyond this call.
  const LiveLookups lookups = kept_payment_lookups(live, id, [&] { return tied_part(*live, id); });
  return build_payment_context(connection, lookups, receipt_id, settings, reads);
}

// Gathers ids first and resolves them last: advances come from the partner's receipts and from
// settlements, related receipts from cancellations, credit notes and offsets, and both sets are
// joined before receipts and payments are picked. If the receipt is not live, the parts that need
// it stay at their defaults, while versions and payments are still filled.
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
    // The candidates share the partner; only those for which superseded_paid_cents finds a paid
    // amount to take over become advances.
    for (std::size_t at : same_partner_candidates(live, *receipt))
      if (settlements::superseded_paid_cents(context_of, receipts[at])) advances.insert(receipts[at].id);
  }

  // The issued cancellations of the receipt and the issued credit notes
  // referring to it.
  std::set<std::string> related{id};
  add_ids(live, live.lookups->cancellationsOf, id, related);
  add_ids(live, live.lookups->creditNotesOf, id, related);
  std::vector<const Settlement*> versions;
  // The current settlement and the competing versions are read alike, so the dialog can show what
  // any of them refers to. The pointers refer into conflictVersions, which must not be changed
  // until the loop is done.
  if (auto settled = state.settlements.find(id); settled != state.settlements.end()) versions.push_back(&settled->second);
  for (const Settlement& version : context.conflictVersions) versions.push_back(&version);
  for (const Settlement* version : versions) {
    for (const records::Entry& entry : version->entries)
      if (entry.offsetReceiptId) related.insert(*entry.offsetReceiptId);
    // Advances a settlement already names are added even if they no longer qualify as candidates,
    // so an existing deduction does not vanish from the dialog.
    advances.insert(version->advances.begin(), version->advances.end());
  }
  // Must come before the places and payments are collected below, or the advances would have
  // amounts but no receipts.
  related.insert(advances.begin(), advances.end());

  if (receipt != nullptr)
    for (const std::string& advance_id : advances)
      if (const Receipt* advance = live_receipt(live, advance_id))
        context.advanceCents[advance->id] = settlements::advance_amount_on_invoice(*receipt, *advance);

  // A partner id without a stored partner is no error; the IBAN just stays empty.
  if (receipt != nullptr && receipt->partnerId)
    if (auto partner = TRY(master_data::find_stored_partner(connection, *receipt->partnerId)))
      context.partnerIban = partner->iban;
  // The IBAN stated in the receipt's text is sought only when the partner supplied none, so the
  // partner has to be looked up first.
  if (receipt != nullptr && receipt->extractedText && context.partnerIban.empty())
    context.statedIban = single_iban_in_xml(*receipt->extractedText, invoice_profile_iban(settings));

  std::vector<std::size_t> places;
  // Ids without a live receipt are passed over here, though they remain in the set used for the
  // payments.
  for (const std::string& related_id : related)
    if (auto found = live.lookups->receiptAt.find(related_id); found != live.lookups->receiptAt.end())
      places.push_back(found->second);
  // The set is ordered by id; sorting the positions restores the order of the receipt list.
  std::ranges::sort(places);
  for (std::size_t at : places) context.receipts.push_back(receipts[at]);
  // Limits the payments to the related ids, so those of unrelated receipts do not reach the
  // dialog.
  context.payments = settlements::receipt_settlements_of(state, related);
  return context;
}

}  // namespace moraven::payments
