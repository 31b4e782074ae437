#pragma once
// Lookups over the live receipts and their shared settlement state that the
// payment dialog's context needs, so that opening the dialog of one receipt
// reads only what concerns that receipt. They are made once per shared
// state and point into it: they are valid while that state is.

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/receipt.hpp"
#include "settlements/replay.hpp"
#include "settlements/supersession.hpp"

namespace moraven::payments {

using Places = std::vector<std::size_t>;  // places in the live receipts, in list order

struct PaymentLookups {
  std::unordered_map<std::string_view, std::size_t> receiptAt;
  // Receipt id -> the issued documents with a stored document cancelling it.
  std::unordered_map<std::string_view, Places> cancellationsOf;
  // Invoice id -> the issued credit notes that refer to it.
  std::unordered_map<std::string_view, Places> creditNotesOf;
  // The partner of the receipts that name one, merges followed, and the
  // folded vendor name of every receipt: the two ways payments tell that
  // receipts concern the same partner.
  std::unordered_map<std::string, Places> byPartner;
  std::unordered_map<std::string, Places> byVendor;
  std::set<std::string> cancelled;
  std::shared_ptr<const settlements::StateLookups> state;
};

[[nodiscard]] PaymentLookups payment_lookups_of(
    const std::shared_ptr<const settlements::LiveSettlements>& live);

// Live receipts and their state with lookups over them.
struct LiveLookups {
  std::shared_ptr<const settlements::LiveSettlements> live;
  std::shared_ptr<const PaymentLookups> lookups;
};

// What the receipts tied to one receipt make of the shared live state, or
// nothing where lookups over all its receipts serve that receipt.
using TiedPart = std::function<std::shared_ptr<const settlements::LiveSettlements>()>;

// The lookups the payment context of a receipt reads over the shared live
// state `live`: over the part `tied` makes, or else over all live receipts.
// Both are kept until the shared state is replaced, so that opening the
// dialog again on unchanged books makes none anew.
[[nodiscard]] LiveLookups kept_payment_lookups(const std::shared_ptr<const settlements::LiveSettlements>& live,
                                               const std::string& receipt_id, const TiedPart& tied);

// The live receipt of an id, or nullptr.
[[nodiscard]] const records::Receipt* live_receipt(const LiveLookups& live, std::string_view id);

// Every live receipt that may concern the same partner as `receipt`.
[[nodiscard]] Places same_partner_candidates(const LiveLookups& live, const records::Receipt& receipt);

}  // namespace moraven::payments
