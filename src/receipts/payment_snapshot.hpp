#pragma once
// The payment side of the receipts as the editor shows it: which receipts
// count as cancelled, each receipt's payment row, the locks of invoice
// groups, and the payment status a receipt gets from them and its due date.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "receipts/invoice_guards.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/state.hpp"

namespace moraven::receipts {

struct PaymentSnapshot {
  std::set<std::string> cancelledIds;
  std::map<std::string, settlements::ReceiptPaymentSummary> paymentSummaries;
  LockMap locks;
};

// Over the live receipts and their settlement state.
[[nodiscard]] Result<PaymentSnapshot> build_payment_snapshot(database::Connection& connection);
// The same from receipts and a state already at hand.
PaymentSnapshot payment_snapshot_of(std::span<const Receipt> live, const settlements::SettlementState& state,
                                    const MergeMap& merged);

struct ReceiptPaymentFacts {
  std::optional<std::string> dueDate;
  bool positiveBooked = false;
  bool finalOutgoingInvoice = false;
  bool invoiceDraft = false;
  bool withoutInvoiceData = false;
  bool nonInvoiceDocument = false;
};

// invoiceData.dueDate when it is a non-empty text, else the receipt's own.
std::optional<std::string> effective_due_date(const Receipt& receipt);
ReceiptPaymentFacts payment_facts_of(const Receipt& receipt);

struct PaymentView {
  records::PaymentStatus paymentStatus = records::PaymentStatus::none;
  bool overdue = false;
  bool remindable = false;
  const settlements::ReceiptPaymentSummary* row = nullptr;
};

// `today` as YYYY-MM-DD; a due date before it is overdue.
PaymentView payment_status_of(const PaymentSnapshot& snapshot, const std::string& receipt_id,
                              const ReceiptPaymentFacts& facts, std::string_view today);

}  // namespace moraven::receipts
