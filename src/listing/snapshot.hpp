#pragma once
// The receipt snapshot: one in-memory picture of the live receipts with what
// the list needs beyond their own rows (how far each is paid, whether it
// counts as cancelled, which dates make it count for taxes, whether it is an
// unsent issued invoice or part of a sync conflict), cached on the workspace
// connection until the database changes.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "database/read_cache.hpp"
#include "database/sqlite.hpp"
#include "receipts/payment_snapshot.hpp"
#include "records/receipt.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/replay.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::listing {

// The dates that make a receipt count for taxes, with the VAT reporting
// class of its first payment part that has one.
struct TaxDates {
  tax::TaxAttention reportingClass = tax::TaxAttention::unassigned_tax_case;
  std::set<std::string> dates;  // YYYY-MM-DD
};

// One per live receipt.
struct ListingSummary {
  // The gross amount of a receipt in euros, else the paid amount in euros
  // when the payment row knows it.
  std::optional<double> euroAmount;
  std::string vendor;
  std::string currency;
  std::string invoiceDate;
  receipts::ReceiptPaymentFacts due;
  double grossAmount = 0;
  bool income = false;
  bool noTaxPayment = false;
  bool notFiled = false;
  // An issued invoice whose last invoice delivery is not "sent", not cancelled
  // by an issued cancellation, and not the cancellation of such an invoice.
  bool unsent = false;
  bool syncConflict = false;
};

struct ReceiptSnapshot {
  // Cancelled ids, payment rows by receipt id and the invoice lock map.
  receipts::PaymentSnapshot payments;
  // Advance invoices that a final invoice's settlement deducts.
  std::set<std::string> settledAdvances;
  std::map<std::string, TaxDates> taxDates;
  std::map<std::string, ListingSummary> summaries;
};

// Adds the ids of the issued income invoices whose last invoice delivery is
// not an object with "status" "sent".
void unsent_issued_invoices(std::span<const records::Receipt> receipts, std::set<std::string>& ids);

// Only the ids that issued cancellations cancel; what the plain list needs.
[[nodiscard]] Result<ReceiptSnapshot> light_receipt_snapshot(database::Connection& connection);

// From the live receipts and their settlement state, and the receipts whose
// journal is in conflict.
[[nodiscard]] Result<ReceiptSnapshot> build_receipt_snapshot(database::Connection& connection,
                                                             const settlements::LiveSettlements& settled,
                                                             const settlements::ConflictedReceipts& conflicts);

// The snapshot through the read cache: shared while the database is unchanged.
[[nodiscard]] Result<std::shared_ptr<const ReceiptSnapshot>> cached_receipt_snapshot(
    const database::ReadCacheParts& cache, database::Connection& connection);

}  // namespace moraven::listing
