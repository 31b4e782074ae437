#include "payments/lookups.hpp"

#include <algorithm>
#include <mutex>

#include "master_data/matching.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/duplicates.hpp"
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
  PaymentLookups lookups;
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

namespace {

// The lookups kept for one shared live state. The parts hold copies of what
// they need and never the shared state itself, which a reader that brings
// it up to date after a change takes over when nobody else holds it.
struct KeptLookups {
  std::weak_ptr<const settlements::LiveSettlements> source;
  std::shared_ptr<const PaymentLookups> all;
  // Receipt id -> the lookups over its tied part; empty where those of all serve.
  std::unordered_map<std::string, LiveLookups> ofReceipt;
  std::size_t partReceipts = 0;  // the receipts the parts hold, in all
};

// The parts kept hold at most as many receipts as the shared state, or this many.
constexpr std::size_t kFewestKeptReceipts = 256;

}  // namespace

LiveLookups kept_payment_lookups(const std::shared_ptr<const settlements::LiveSettlements>& live,
                                 const std::string& receipt_id, const TiedPart& tied) {
  static std::mutex mutex;
  static KeptLookups kept;
  std::lock_guard lock(mutex);
  if (kept.source.lock() != live) kept = KeptLookups{.source = live};
  auto found = kept.ofReceipt.find(receipt_id);
  if (found == kept.ofReceipt.end()) {
    LiveLookups made;
    if (auto part = tied()) {
      if (kept.partReceipts + part->receipts.size() > std::max(live->receipts.size(), kFewestKeptReceipts)) {
        kept.ofReceipt.clear();
        kept.partReceipts = 0;
      }
      kept.partReceipts += part->receipts.size();
      made = {.live = part, .lookups = std::make_shared<const PaymentLookups>(payment_lookups_of(part))};
    }
    found = kept.ofReceipt.emplace(receipt_id, std::move(made)).first;
  }
  if (found->second.live) return found->second;
  if (!kept.all) kept.all = std::make_shared<const PaymentLookups>(payment_lookups_of(live));
  return {.live = live, .lookups = kept.all};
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
