#pragma once
// The settlement state: how receipts were paid, replayed from the payment
// events for one command call and never stored.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/json.hpp"
#include "records/settlement.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/schedule.hpp"
#include "settlements/slices.hpp"

namespace moraven::settlements {

// A payment history the program does not guess at: the user settles it in
// the payment dialog.
struct PaymentConflict {
  std::vector<std::string> receiptIds;
  std::string message;      // in the interface language
  std::string baseMessage;  // in German
  friend bool operator==(const PaymentConflict&, const PaymentConflict&) = default;
};

// Receipt id -> the head payment events of its history, by event id.
using SettlementVersions = std::map<std::string, std::vector<std::string>>;

// The payment row of one receipt.
struct ReceiptPaymentSummary {
  std::string receiptId;
  std::int64_t paidAmountCents = 0;
  std::int64_t remainingAmountCents = 0;
  std::optional<std::string> paymentDate;
  std::optional<double> paymentAmountEur;
  std::optional<std::int64_t> vatEurCents;
  std::optional<std::int64_t> financedPrincipalCents;
  std::optional<std::int64_t> financingTotalCents;
  std::optional<std::uint16_t> financingTermMonths;
  std::optional<std::string> lender;
  std::optional<std::vector<ScheduledInstalment>> instalments;
  std::uint32_t repaymentCount = 0;
  std::int64_t repaidCents = 0;
  bool conflicted = false;
  bool simple = false;
  std::vector<std::string> versions;
  std::uint32_t paymentCount = 0;
  std::int64_t reminderCents = 0;
  std::optional<std::int64_t> creditedDiscountCents;
  friend bool operator==(const ReceiptPaymentSummary&, const ReceiptPaymentSummary&) = default;
};

struct SettlementState {
  std::vector<PaymentConflict> conflicts;
  // Every receipt cut into the shares its payments settled, plus what is
  // open; contradicting settlements are cut as unpaid. Cash-basis readers
  // work on these.
  std::vector<PaymentSlice> paymentSlices;
  std::vector<ReceiptPaymentSummary> paymentSummaries;
  // The advances that final invoices, neither conflicted nor cancelled,
  // deduct: one id per deduction.
  std::vector<std::string> consumedAdvances;
  MergedPartners mergedPartners;
  // Only receipts whose history has one head, no missing parent, and whose
  // head settlement has entries or advances.
  std::map<std::string, records::Settlement> settlements;
  // Every receipt with at least one payment event, conflicted ones included.
  SettlementVersions versions;
  // The receipt each payment slice and each consumed advance came from, by
  // its place in the replayed receipts; the reminder and interest shares
  // follow the receipts' own shares from `chargeSlicesFrom` on. What a
  // replay of a few receipts is merged into the state of all by.
  std::vector<std::uint32_t> sliceOwners;
  std::size_t chargeSlicesFrom = 0;
  std::vector<std::uint32_t> consumedOwners;
};

// The published part of the state, as the payment dialog and the
// workspace snapshot carry it.
struct ReceiptSettlements {
  std::vector<ReceiptPaymentSummary> receiptPayments;
  std::map<std::string, records::Settlement> settlements;
  SettlementVersions settlementVersions;
  friend bool operator==(const ReceiptSettlements&, const ReceiptSettlements&) = default;
};

[[nodiscard]] ReceiptSettlements receipt_settlements(const SettlementState& state);
// Only what concerns the given receipts.
[[nodiscard]] ReceiptSettlements receipt_settlements_of(const SettlementState& state,
                                                        const std::set<std::string>& receipt_ids);

// Receipts that payments bind: those with a settlement, the advances those
// settlements list, and every receipt of a conflict.
[[nodiscard]] std::set<std::string> receipts_with_payments(const SettlementState& state);

// The message of the first conflict that touches one of the receipts, or
// through a settlement lists one of them as its advance.
[[nodiscard]] std::optional<std::string> conflict_message_for(const SettlementState& state,
                                                              const std::set<std::string>& receipt_ids);

// The row of a receipt, or none.
[[nodiscard]] const ReceiptPaymentSummary* payment_summary_for(const SettlementState& state,
                                                               std::string_view receipt_id);

}  // namespace moraven::settlements

namespace moraven::records {

// clang-format off
template <>
inline constexpr auto json_form<settlements::PaymentConflict> = record("PaymentConflict", Strict,
    always("receiptIds", &settlements::PaymentConflict::receiptIds),
    always("message", &settlements::PaymentConflict::message),
    always("baseMessage", &settlements::PaymentConflict::baseMessage));

template <>
inline constexpr auto json_form<settlements::ReceiptPaymentSummary> = record("ReceiptPaymentSummary", Strict,
    always("receiptId", &settlements::ReceiptPaymentSummary::receiptId),
    always("paidAmountCents", &settlements::ReceiptPaymentSummary::paidAmountCents),
    always("remainingAmountCents", &settlements::ReceiptPaymentSummary::remainingAmountCents),
    optional("paymentDate", &settlements::ReceiptPaymentSummary::paymentDate),
    optional("paymentAmountEur", &settlements::ReceiptPaymentSummary::paymentAmountEur),
    optional_left_out("vatEurCents", &settlements::ReceiptPaymentSummary::vatEurCents),
    optional("financedPrincipalCents", &settlements::ReceiptPaymentSummary::financedPrincipalCents),
    optional("financingTotalCents", &settlements::ReceiptPaymentSummary::financingTotalCents),
    optional("financingTermMonths", &settlements::ReceiptPaymentSummary::financingTermMonths),
    optional("lender", &settlements::ReceiptPaymentSummary::lender),
    optional_left_out("instalments", &settlements::ReceiptPaymentSummary::instalments),
    always("repaymentCount", &settlements::ReceiptPaymentSummary::repaymentCount),
    always("repaidCents", &settlements::ReceiptPaymentSummary::repaidCents),
    always("conflicted", &settlements::ReceiptPaymentSummary::conflicted),
    always("simple", &settlements::ReceiptPaymentSummary::simple),
    always("versions", &settlements::ReceiptPaymentSummary::versions),
    always("paymentCount", &settlements::ReceiptPaymentSummary::paymentCount),
    always("reminderCents", &settlements::ReceiptPaymentSummary::reminderCents),
    optional_left_out("creditedDiscountCents", &settlements::ReceiptPaymentSummary::creditedDiscountCents));

template <>
inline constexpr auto json_form<settlements::ReceiptSettlements> = record("ReceiptSettlements", Strict,
    always("receiptPayments", &settlements::ReceiptSettlements::receiptPayments),
    always("settlements", &settlements::ReceiptSettlements::settlements),
    always("settlementVersions", &settlements::ReceiptSettlements::settlementVersions));
// clang-format on

}  // namespace moraven::records
