/*
 * Records a customer's decision in the quote's own invoice data and stores the quote as a new
 * version. The outer function takes the workspace guard and the locked connection, then leaves
 * checks and storing to decide_quote. Storing comes after the checks, so a refused decision adds
 * no version. The logo is inlined last, in the receipt handed back.
 */
#include "quotes/decisions.hpp"

#include "i18n/translate.hpp"
#include "receipts/journal.hpp"
#include "receipts/logo.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "sales_documents/billed_quantities.hpp"
#include "sales_documents/follow_ups.hpp"
#include "tax/dates.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::quotes {

namespace {

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// A newer issued version, a valid order confirmation, a delivery note or
// invoices that bill the quote directly make its decision final.
Status ensure_decision_open(database::Connection& connection, const std::string& quote_id) {
  if (auto number = TRY(sales_documents::latest_replacement_number(connection, quote_id, "")))
    return fail(i18n::translate("core-receipts.quoteReplacedNoDecision", {{"number", *number}}));
  // Two valid confirmations make this lookup fail, so TRY returns its own message about several
  // confirmations instead of the binding one.
  if (TRY(sales_documents::valid_confirmation_of(connection, quote_id, receipts::fetch_live_receipt)))
    return refuse("core-receipts.decisionBinding");
  if (TRY(sales_documents::delivery_note_exists(connection, quote_id)))
    return refuse("core-receipts.decisionBinding");
  if (!TRY(sales_documents::billed_lines_of(connection, quote_id, "")).empty())
    return refuse("core-receipts.decisionBinding");
  return {};
}

}  // namespace

Result<Receipt> decide_quote(database::Connection& connection, const std::string& quote_id,
                             const std::optional<std::string>& expected_event_id, const std::string& decision,
                             const std::string& decided_at) {
  // Runs first so that a caller holding an outdated version learns that before hearing about a
  // wrong decision or date.
  TRY(receipts::ensure_receipt_unchanged(connection, quote_id, expected_event_id));
  if (decision != "accepted" && decision != "rejected") return refuse("core-receipts.quoteDecisionInvalid");
  // Refuses days that don't exist, such as 2026-02-30, and unpadded ones, such as 2026-9-01.
  if (!tax::is_canonical_date(decided_at)) return refuse("core-receipts.decisionDateInvalid");
  auto quote = TRY(receipts::fetch_live_receipt(connection, quote_id));
  if (!quote) return refuse("core-receipts.quoteNotInBooks");
  if (!tax::is_quote(*quote) || !tax::has_stored_document(*quote))
    return refuse("core-receipts.onlyIssuedQuoteDecides");
  TRY(ensure_decision_open(connection, quote_id));
  // A reference into the quote, so both values below land in the receipt that is stored and
  // returned.
  records::Object& data = quote->invoiceData->as_object();
  data.set("quoteDecision", decision);
  data.set("quoteDecidedAt", decided_at);
  TRY(receipts::store_receipt_in_transaction(connection, *quote, std::nullopt, std::nullopt, std::nullopt));
  return std::move(*quote);
}

Result<Receipt> record_quote_decision(storage::Storage& storage, const std::string& quote_id,
                                      const std::optional<std::string>& expected_event_id,
                                      const std::string& decision, const std::string& decided_at) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  Receipt quote = TRY(decide_quote(connection.connection(), quote_id, expected_event_id, decision, decided_at));
  // Must follow storing, otherwise the inlined image would become part of the stored version.
  receipts::inline_invoice_logo(connection.connection(), guard.root(), quote);
  return quote;
}

}  // namespace moraven::quotes
