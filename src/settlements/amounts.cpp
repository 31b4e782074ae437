/*
 * Derives cent amounts from receipts and invoice data, recognises plain one-payment settlements,
 * and compares the versions a caller saw with the current ones. The functions work on values
 * passed in and keep no state. Amounts are stored as decimal numbers, so they are multiplied by
 * 100 and rounded to whole cents.
 */
#include "settlements/amounts.hpp"

#include <algorithm>
#include <set>

#include "i18n/translate.hpp"
#include "records/money.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::settlements {

std::int64_t gross_cents(const records::Receipt& receipt) { return records::round_to_cents(receipt.grossAmount * 100.0); }

bool is_simple_settlement(const records::Settlement& settlement) {
  if (settlement.entries.size() != 1 || !settlement.advances.empty() || settlement.financingTerms ||
      !settlement.lender.empty())
    return false;
  const records::Entry& entry = settlement.entries.front();
  return entry.kind == records::EntryKind::payment && !entry.exchangeRate && !entry.reminderCents &&
         !entry.offsetReceiptId;
}

Result<std::vector<std::string>> check_expected_versions(const SettlementState& state, std::string_view receipt_id,
                                                         std::span<const std::string> expected) {
  std::vector<std::string> current;
  // A receipt without versions leaves the list empty, so an empty expectation is then the one that
  // matches.
  if (auto found = state.versions.find(std::string(receipt_id)); found != state.versions.end())
    current = found->second;
  const std::set<std::string_view> expected_set(expected.begin(), expected.end());
  const std::set<std::string_view> current_set(current.begin(), current.end());
  // The order of the ids does not matter. The sizes are compared too because sets hide repeats:
  // expected {a, a} against current {a} gives equal sets but sizes 2 and 1, and is refused.
  if (expected.size() != current.size() || expected_set != current_set)
    return fail(i18n::translate("core-receipts.paymentsChanged"));
  return current;
}

// The span owns nothing, so the receipt has to outlive it. A missing field and one that is no
// array both give an empty span.
std::span<const records::Value> invoice_advance_refs(const records::Receipt& receipt) {
  const records::Value* advances = tax::invoice_data_field(receipt, "advances");
  if (advances == nullptr || !advances->is_array()) return {};
  return advances->as_array();
}

// A recorded amount of 119.0 gives 11900 cents, whatever the advance's own gross amount is.
std::int64_t advance_amount_on_invoice(const records::Receipt& final_invoice, const records::Receipt& advance) {
  for (const records::Value& ref : invoice_advance_refs(final_invoice)) {
    if (tax::json_text_field(&ref, "receiptId") != std::string_view(advance.id)) continue;
    const records::Value* received = ref.find("received");
    if (received != nullptr && received->is_number()) return records::round_to_cents(received->as_double() * 100.0);
    // The first reference to the advance decides: when it holds no numeric amount, later ones are
    // not consulted and the gross amount is used.
    break;
  }
  return gross_cents(advance);
}

records::Receipt clone_receipt(const records::Receipt& receipt) { return receipt; }

}  // namespace moraven::settlements
