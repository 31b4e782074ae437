#include "payments/lookups.hpp"

#include <mutex>

#include "master_data/matching.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/duplicates.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/supersession.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::payments {

namespace {

const Places kNone;

const Places& places_of(const std::unordered_map<std::string, Places>& index, const std::string& key) {
  const auto found = index.find(key);
  return found == index.end() ? kNone : found->second;
}

}  // namespace

PaymentLookups payment_lookups_of(const std::shared_ptr<const settlements::LiveSettlements>& live) {
  const auto& receipts = live->receipts;
  const auto& state = live->state;
  PaymentLookups lookups{.source = live};
  lookups.cancelled = settlements::cancelled_receipt_ids(receipts);
  std::unordered_map<std::string_view, std::string> vendor_keys;
  for (std::size_t at = 0; at < receipts.size(); ++at) {
    const records::Receipt& receipt = receipts[at];
    lookups.receiptAt.emplace(receipt.id, at);
    if (receipt.cancelsReceiptId && tax::is_issued_invoice_with_document(receipt))
      lookups.cancellationsOf[*receipt.cancelsReceiptId].push_back(at);
    if (receipt.partnerId)
      lookups.byPartner[master_data::resolve_merged_id(*receipt.partnerId, state.mergedPartners)].push_back(
          at);
    auto key = vendor_keys.find(receipt.vendor);
    if (key == vendor_keys.end())
      key = vendor_keys.emplace(receipt.vendor, receipts::comparison_key(receipt.vendor)).first;
    lookups.byVendor[key->second].push_back(at);
  }
  for (const auto& group :
       receipts::credit_notes_by_invoice(receipts, lookups.cancelled, state.mergedPartners)) {
    const auto invoice = lookups.receiptAt.find(group.invoiceId);
    if (invoice == lookups.receiptAt.end()) continue;
    Places& notes = lookups.creditNotesOf[receipts[invoice->second].id];
    for (const records::Receipt* note : group.creditNotes)
      notes.push_back(static_cast<std::size_t>(note - receipts.data()));
  }
  lookups.state = std::make_shared<const settlements::StateLookups>(settlements::state_lookups(state));
  return lookups;
}

Result<LiveLookups> shared_payment_lookups(storage::Storage& storage, database::Connection& connection) {
  LiveLookups shared{
      .live = TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()))};
  static std::mutex mutex;
  static std::shared_ptr<const PaymentLookups> made;
  std::lock_guard lock(mutex);
  if (!made || made->source.lock() != shared.live)
    made = std::make_shared<const PaymentLookups>(payment_lookups_of(shared.live));
  shared.lookups = made;
  return shared;
}

const records::Receipt* live_receipt(const LiveLookups& live, std::string_view id) {
  const auto found = live.lookups->receiptAt.find(id);
  return found == live.lookups->receiptAt.end() ? nullptr : &live.live->receipts[found->second];
}

// Receipts that both name a partner compare their partners, all others their
// vendor names, as the payment reads of the receipts compare them.
Places same_partner_candidates(const LiveLookups& live, const records::Receipt& receipt) {
  const auto& receipts = live.live->receipts;
  const std::string vendor = receipts::comparison_key(receipt.vendor);
  if (!receipt.partnerId) return places_of(live.lookups->byVendor, vendor);
  Places candidates =
      places_of(live.lookups->byPartner,
                master_data::resolve_merged_id(*receipt.partnerId, live.live->state.mergedPartners));
  for (std::size_t at : places_of(live.lookups->byVendor, vendor))
    if (!receipts[at].partnerId) candidates.push_back(at);
  return candidates;
}

}  // namespace moraven::payments
