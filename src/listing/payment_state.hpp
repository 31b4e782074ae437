#pragma once
// A receipt's payment state as the lists show it: its state label, whether
// it is overdue and may be reminded, and what the snapshot knows of its
// payments and tax dates; and the row of a receipt the list query found.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "listing/snapshot.hpp"
#include "records/listing.hpp"
#include "records/payment_views.hpp"
#include "records/settlement.hpp"
#include "settlements/state.hpp"

namespace moraven::listing {

struct ListingPaymentState {
  records::PaymentStatus status = records::PaymentStatus::none;
  bool overdue = false;
  bool remindable = false;
  bool settledAdvance = false;
  const TaxDates* taxDates = nullptr;                           // borrowed from the snapshot
  const settlements::ReceiptPaymentSummary* summary = nullptr;  // borrowed from the snapshot
  std::optional<records::NextInstalment> instalment;
};

// `today` as YYYY-MM-DD.
ListingPaymentState listing_payment_state(const ReceiptSnapshot& snapshot, const std::string& receipt_id,
                                          const receipts::ReceiptPaymentFacts& due, std::string_view today);

struct ListingRow {
  std::string receiptId;
  std::vector<records::ReceiptTask> tasks;
  ListingPaymentState payment;
  const ListingSummary* summary = nullptr;  // borrowed from the snapshot
};

// The row of a receipt the list query found; "core-receipts.listOutdated"
// when the snapshot does not know it.
[[nodiscard]] Result<ListingRow> check_listing_current(const ReceiptSnapshot& snapshot, const std::string& id,
                                                       std::string_view today);

}  // namespace moraven::listing
