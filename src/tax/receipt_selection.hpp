#pragma once
// Selection rules over receipts that listings, settlements and sales
// documents share, so that every caller picks the same receipts the same way.
// Matches come in the order of the input.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/receipt.hpp"

namespace moraven::tax {

using records::Receipt;

// The first receipt with the id.
const Receipt* find_receipt_by_id(std::span<const Receipt> receipts, std::string_view id);

// A receipt named in `listed`, or an issued cancellation document.
bool is_listed_or_issued_cancellation(const Receipt& receipt, const std::set<std::string>& listed);

// Expenses with a negative gross that are no quotes, confirmations or delivery notes.
std::vector<const Receipt*> refund_expenses(std::span<const Receipt> receipts);

// Receipts the listing shows: neither drafts nor quotes, confirmations or delivery notes.
std::vector<const Receipt*> listable_receipts(std::span<const Receipt> receipts);

// The receipt with the id and the receipts that cancel it.
std::vector<const Receipt*> receipt_and_its_cancellations(std::span<const Receipt> receipts,
                                                          std::string_view id);

// (id, versionEventId) of each receipt.
std::vector<std::pair<std::string, std::optional<std::string>>> identity_pairs(
    std::span<const Receipt> receipts);

// Quotes with a stored document that the customer accepted.
std::vector<const Receipt*> accepted_quotes(std::span<const Receipt> receipts);

// A margin-scheme line of an issued document.
struct MarginLine {
  std::optional<std::string> description;
  double netAmount = 0;
  double quantity = 0;
  std::optional<std::string> purchaseReceiptId;
  std::int64_t purchasePriceCents = 0;
  records::Value margin;  // the line's "margin" object
  friend bool operator==(const MarginLine&, const MarginLine&) = default;
};
// The lines of `invoiceData.lines` whose "margin" is an object, in order.
std::vector<MarginLine> margin_lines_of(const Receipt& receipt);

// Receipts other than `excluded_id` invoiced on or before the bound (all without a bound).
std::vector<const Receipt*> check_receipt_in_date_range(std::span<const Receipt> receipts,
                                                        std::string_view excluded_id,
                                                        const std::optional<std::string>& bound);
// Whether a receipt is invoiced on or before the bound (always without a bound).
bool check_receipt_before_bound(const Receipt& receipt, const std::optional<std::string>& bound);

// Issued income invoices (advance invoices left out) invoiced within [from, to].
std::vector<const Receipt*> issued_income_invoices_in_range(std::span<const Receipt> receipts,
                                                            std::string_view from, std::string_view to);

// The receipt id an advance of a final invoice names.
std::optional<std::string> advance_reference(const records::Value& advance);

// Keys at least as long as the prefix that start with it.
std::vector<std::string> keys_with_prefix(std::span<const std::string> keys, std::string_view prefix);

// Year keys (four digits, or a sign and three digits) within [low, high].
std::vector<std::string> years_within_range(std::span<const std::string> keys, std::int32_t low,
                                            std::int32_t high);

// The part before the first "." of each file name that has one.
std::set<std::string> file_stems(std::span<const std::string> names);

// One recurring-invoice series with the members that are not cancelled.
struct InvoiceSeries {
  std::string seriesId;
  std::vector<const Receipt*> members;
  const Receipt* representative = nullptr;
  bool representativeCancelled = false;
};

// Steps through the recurring-invoice series of a list of receipts in
// ascending order of their series id, skipping series whose every invoice
// an issued cancellation cancels.
class InvoiceSeriesGroups {
 public:
  explicit InvoiceSeriesGroups(std::span<const Receipt> receipts);
  std::optional<InvoiceSeries> next_invoice_series();

 private:
  std::vector<std::pair<std::string, std::vector<const Receipt*>>> groups_;
  std::set<std::string> cancelled_;
  std::size_t at_ = 0;
};

}  // namespace moraven::tax
