/*
 * Issues order confirmations for accepted quotes and cancels them again. The work has two layers:
 * issue_order_confirmation and cancel_confirmation apply the chain rules on an open connection,
 * while the two functions taking a Storage acquire the guard and connection and add filing and the
 * logo. Both paths check the caller's expected event id before they judge the stored receipt, so a
 * stale view is reported as such. A refusal is a translated message and ends the operation at that
 * step.
 */
#include "quotes/confirmations.hpp"

#include "i18n/translate.hpp"
#include "receipts/issuing.hpp"
#include "receipts/journal.hpp"
#include "receipts/logo.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "sales_documents/billed_quantities.hpp"
#include "sales_documents/confirmation_lines.hpp"
#include "sales_documents/follow_ups.hpp"
#include "sales_documents/order_confirmations.hpp"
#include "tax/dates.hpp"
#include "tax/receipt_class.hpp"
#include "tax/unicode_text.hpp"
#include "vault/conflicts.hpp"

namespace moraven::quotes {

namespace {

constexpr std::size_t kMaxCancelReasonCharacters = 2'000;

// The unexpected value converts to any Result or Status, so one helper serves functions with
// different return types.
std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// The quote is issued, accepted, not yet confirmed or billed, and not in a sync conflict.
Result<Receipt> confirmable_quote(database::Connection& connection, const std::string& quote_id) {
  // The order decides which message the user sees: existence first, then issue, decision,
  // follow-up documents and finally the sync conflict.
  auto quote = TRY(receipts::fetch_live_receipt(connection, quote_id));
  if (!quote) return refuse("core-receipts.quoteNotInBooks");
  if (!tax::is_quote(*quote) || !tax::has_stored_document(*quote))
    return refuse("core-receipts.onlyIssuedQuoteConfirms");
  if (tax::quote_decision_of(*quote) != "accepted") return refuse("core-receipts.acceptQuoteFirst");
  // TRY also passes on an error of the lookup itself, which is how a quote with several valid
  // confirmations is refused with its own message.
  if (TRY(sales_documents::valid_confirmation_of(connection, quote_id, receipts::fetch_live_receipt)))
    return refuse("core-receipts.confirmationExists");
  if (!TRY(sales_documents::billed_lines_of(connection, quote_id, "")).empty())
    return refuse("core-receipts.quoteBilledNoConfirmation");
  if (TRY(vault::receipt_in_conflict(connection, quote_id))) return refuse("core-receipts.quoteSyncConflict");
  return std::move(*quote);
}

}  // namespace

Status issue_order_confirmation(database::Connection& connection, const Receipt& confirmation,
                                const std::string& quote_id,
                                const std::optional<std::string>& expected_quote_event_id) {
  // These first three rules concern the new confirmation alone: its type, an id not yet in the
  // books and its reference to the selected quote.
  if (!tax::is_order_confirmation(confirmation)) return refuse("core-receipts.confirmationOnlyFromQuote");
  if (TRY(receipts::fetch_live_receipt(connection, confirmation.id)))
    return refuse("core-receipts.confirmationAlwaysNew");
  if (tax::receipt_reference_document_id(confirmation) != quote_id)
    return refuse("core-receipts.confirmationOfSelectedQuote");
  // Must come before the quote is judged. Otherwise a quote changed elsewhere would be refused for
  // its new state and not as changed meanwhile.
  TRY(receipts::ensure_receipt_unchanged(connection, quote_id, expected_quote_event_id));
  const Receipt quote = TRY(confirmable_quote(connection, quote_id));
  // The comparison uses the quote as stored, not anything the caller sent about it.
  return sales_documents::validate_confirmation_lines(quote, confirmation);
}

Result<Receipt> cancel_confirmation(database::Connection& connection, const std::string& id,
                                    const std::optional<std::string>& expected_event_id, const std::string& reason,
                                    const std::string& cancelled_at) {
  TRY(receipts::ensure_receipt_unchanged(connection, id, expected_event_id));
  // This is a view into reason. The limit below counts characters, not bytes, after trimming, so
  // surrounding blanks and umlauts do not use up the 2,000.
  const std::string_view trimmed = tax::trim_white_space(reason);
  if (trimmed.empty() || tax::character_count(trimmed) > kMaxCancelReasonCharacters)
    return refuse("core-receipts.cancelReasonRequired");
  if (!tax::is_canonical_date(cancelled_at)) return refuse("core-receipts.cancelDateInvalid");
  auto confirmation = TRY(receipts::fetch_live_receipt(connection, id));
  if (!confirmation) return refuse("core-receipts.confirmationGone");
  // The cancellation date doubles as the marker of a cancelled confirmation, so a second
  // cancellation is refused and cannot overwrite the first day and reason.
  if (!tax::is_order_confirmation(*confirmation) ||
      tax::invoice_data_field(*confirmation, "confirmationCancelledAt"))
    return refuse("core-receipts.onlyValidConfirmationCancels");
  // Runs before the first change to the receipt; a confirmation that invoices build on stays as it
  // is.
  TRY(sales_documents::check_confirmation_without_invoices(connection, id));
  records::Object& data = confirmation->invoiceData->as_object();
  data.set("confirmationCancelledAt", cancelled_at);
  data.set("confirmationCancelReason", std::string(trimmed));
  TRY(receipts::store_receipt_in_transaction(connection, *confirmation, std::nullopt, std::nullopt,
                                             std::nullopt));
  return std::move(*confirmation);
}

Result<Receipt> create_order_confirmation(storage::Storage& storage, const std::string& quote_id,
                                          const std::optional<std::string>& expected_quote_event_id,
                                          Receipt confirmation, std::string_view pdf) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  database::Connection& db = connection.connection();
  const auto& root = guard.root();
  // The logo step returns the confirmation that all later steps use, so the rules are checked on
  // the same content that is issued.
  confirmation = TRY(receipts::store_invoice_logo(db, root, std::move(confirmation), quote_id));
  // All checks that can refuse stand before the document is issued, since issuing files the PDF.
  TRY(issue_order_confirmation(db, confirmation, quote_id, expected_quote_event_id));
  TRY(receipts::ensure_payments_allow_change(db, confirmation, false));
  const receipts::FilingSettings settings = TRY(receipts::filing_settings_of(db, root));
  Receipt issued = TRY(receipts::issue_generated_document(db, root, settings, std::move(confirmation), pdf));
  // Works on the returned receipt after issuing, so the page gets the logo inlined.
  receipts::inline_invoice_logo(db, root, issued);
  return issued;
}

Result<Receipt> cancel_order_confirmation(storage::Storage& storage, const std::string& id,
                                          const std::optional<std::string>& expected_event_id,
                                          const std::string& reason, const std::string& cancelled_at) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  Receipt cancelled =
      TRY(cancel_confirmation(connection.connection(), id, expected_event_id, reason, cancelled_at));
  // As after issuing, the logo is inlined only once the cancellation has been stored.
  receipts::inline_invoice_logo(connection.connection(), guard.root(), cancelled);
  return cancelled;
}

}  // namespace moraven::quotes
