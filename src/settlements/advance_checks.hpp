#pragma once
// The advance invoices a final invoice deducts: which paid advances it may
// deduct, and the check that what the issued document states matches them
// before its settlement binds them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json_value.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::settlements {

// A stated advance reference as it is compared: texts only when they are
// texts, amounts in cents.
struct PriorInvoiceRefRead {
  std::optional<std::string> receiptId;
  std::optional<std::string> invoiceNumber;
  std::optional<std::string> issueDate;
  std::vector<tax::TaxGroupAmounts> taxGroups;
  std::optional<std::int64_t> received;
  friend bool operator==(const PriorInvoiceRefRead&, const PriorInvoiceRefRead&) = default;
};
[[nodiscard]] PriorInvoiceRefRead read_prior_invoice_refs(const records::Value& value);

struct DeductibleAdvance {
  const records::Receipt* advance = nullptr;
  std::int64_t paidCents = 0;
};

// The paid advances the final invoice may still deduct besides those the
// draft settlement lists, none paid beyond what is left open of it.
[[nodiscard]] std::vector<DeductibleAdvance> deductible_advances(std::span<const records::Receipt> receipts,
                                                                 const SettlementState& state,
                                                                 std::string_view final_invoice_id,
                                                                 const records::Settlement& draft,
                                                                 const SamePartner& same_partner);

// Binds the advances the final invoice's document states to its settlement,
// each checked against the advance as it is paid now; refuses with
// "core-receipts.deductedAdvanceMismatch". Runs in the caller's transaction.
[[nodiscard]] Status check_advance_deductions(database::Connection& connection, const ReceiptReads& reads,
                                              const records::Receipt& final_invoice);

}  // namespace moraven::settlements
