/*
 * Builds the counter-document of an issued invoice, stores it as a draft and later issues it.
 * `build_cancellation_draft` alone decides what a cancellation contains: preparing stores its
 * result, and issuing runs it again on the current invoice and refuses a stored draft that no
 * longer agrees. Issuing loads the draft by id, so preparing has to come first. Both entry points
 * take the workspace guard, then the connection, and keep both until they return, so checks and
 * writes see the same books.
 */
#include "receipts/cancellation.hpp"

#include <chrono>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/change_count.hpp"
#include "receipts/invoice_guards.hpp"
#include "receipts/issuing.hpp"
#include "receipts/journal.hpp"
#include "receipts/logo.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "receipts/validation.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::receipts {

namespace {

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// The opposite sign; a zero stays a plain zero.
double negated(double amount) { return amount == 0 ? 0.0 : -amount; }

// "2025-11-12" becomes "12/11/2025", day first. The fixed offsets are only valid after the ISO
// check; other text comes back unchanged.
std::string english_date(const std::string& iso) {
  if (!is_iso_date(iso)) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

// German is the fallback: a missing, non-text or different language all lead there. The text uses
// the invoice's date and not the cancellation's, so giving the draft a new date at issue leaves it
// valid.
std::string intro_text(const Receipt& original, const std::string& reason) {
  const records::Value* language = tax::invoice_data_field(original, "language");
  if (language != nullptr && language->is_string() && language->as_string() == "en")
    return "Cancellation of invoice " + original.invoiceNumber + " of " + english_date(original.invoiceDate) +
           ".\nReason: " + reason;
  return "Stornierung der Rechnung " + original.invoiceNumber + " vom " +
         i18n::format_date(i18n::Language::de, original.invoiceDate) + ".\nGrund: " + reason;
}

// Builds a new object because the source is const; the remaining members keep their order.
records::Object without_member(const records::Object& object, std::string_view key) {
  records::Object kept;
  for (const auto& member : object)
    if (member.key != key) kept.push_back(member.key, member.value);
  return kept;
}

}  // namespace

Result<Receipt> build_cancellation_draft(const Receipt& original, std::string_view number,
                                         std::string_view date, std::string_view reason) {
  // Trimming comes before the limits. The number is measured in bytes, the reason in characters.
  // An empty number passes, because a prepared draft has none yet.
  const std::string trimmed_number = master_data::trim_text(number);
  const std::string trimmed_reason = master_data::trim_text(reason);
  if (trimmed_number.size() > kMaxCancellationNumberBytes)
    return refuse("core-receipts.cancellationNumberTooLong");
  // ISO dates sort as text, so a plain comparison works: for an invoice of 2025-11-12 the same day
  // passes and 2025-11-11 is refused.
  if (!is_iso_date(date) || date < std::string_view(original.invoiceDate))
    return refuse("core-receipts.cancellationDateInvalid");
  if (trimmed_reason.empty() ||
      master_data::character_count(trimmed_reason) > kMaxCancellationReasonCharacters ||
      trimmed_reason.find('\0') != std::string::npos)
    return refuse("core-receipts.cancelReasonRequired");

  // Every field not set below keeps the invoice's value, currency and category for example. A new
  // receipt field that belongs to the invoice alone must be reset here.
  Receipt draft = original;
  // The id follows from the invoice's id, so a second cancellation of the same invoice meets the
  // first one under the same id.
  draft.id = cancellation_receipt_id(original.id);
  draft.versionEventId.reset();
  draft.cancelsReceiptId = original.id;
  draft.invoiceNumber = trimmed_number;
  draft.invoiceDate = std::string(date);
  draft.dueDate = std::string(date);
  draft.netAmount = negated(original.netAmount);
  draft.vatAmount = negated(original.vatAmount);
  draft.grossAmount = negated(original.grossAmount);
  // An absent euro amount stays absent instead of turning into zero; 19.0 becomes -19.0.
  draft.vatAmountEur =
      original.vatAmountEur ? std::optional<double>(negated(*original.vatAmountEur)) : std::nullopt;
  draft.deductibleVatAmount = 0;
  draft.notes = trimmed_reason;
  draft.status = "Zu prüfen";
  draft.createdAt = master_data::rfc3339_text(std::chrono::system_clock::now());
  // These fields describe the invoice's own file and its reading. Copied along, they would tie the
  // cancellation to the invoice's PDF.
  draft.originalFileName.reset();
  draft.originalPath.reset();
  draft.mimeType.reset();
  draft.filedPath.reset();
  draft.extractedText.reset();
  draft.extractionStatus.reset();
  draft.extractionSource.reset();
  draft.extractionConfidence.reset();

  if (!original.invoiceData || !original.invoiceData->is_object())
    return refuse("core-receipts.originalInvoiceDataMissing");
  // The series and, further down, the delivery history belong to the invoice. Number and dates are
  // held both on the receipt and in this data, so both places must be written together.
  records::Object data = without_member(original.invoiceData->as_object(), "recurrence");
  data.set("documentType", "cancellation");
  data.set("referenceInvoiceNumber", original.invoiceNumber);
  data.set("invoiceNumber", trimmed_number);
  data.set("issueDate", std::string(date));
  data.set("dueDate", std::string(date));
  data.set("introText", intro_text(original, trimmed_reason));
  data.set("closingText", "");
  data.set("deliveryHistory", records::Array{});
  if (original.vatAmountEur) data.set("vatAmountEur", negated(*original.vatAmountEur));
  draft.invoiceData = records::Value(std::move(data));

  TRY(validate_receipt(draft));
  return draft;
}

// Rebuilds the cancellation from the draft's own number, date and notes and compares the two. If
// the invoice's gross amount went from 119 to 120, the rebuilt one has -120 against the draft's
// -119 and the draft is refused. Limits broken by the number or date return the builder's own
// refusal.
Status check_cancellation_matches(const Receipt& draft, const Receipt& original) {
  Receipt expected =
      TRY(build_cancellation_draft(original, draft.invoiceNumber, draft.invoiceDate, draft.notes));
  // The builder stamps the current time, which would make each comparison fail.
  expected.createdAt = draft.createdAt;
  Receipt travelling = receipt_event_payload(draft);
  travelling.status = "Zu prüfen";
  travelling.originalFileName.reset();
  travelling.mimeType.reset();
  if (receipt_differs_except(travelling, expected, {})) return refuse("core-receipts.cancellationMismatch");
  return {};
}

Result<Receipt> load_booked_receipt(database::Connection& connection, std::string_view id) {
  auto receipt = TRY(fetch_live_receipt(connection, id));
  if (!receipt) return refuse("core-receipts.invoiceNotInBooks");
  return std::move(*receipt);
}

// The version check runs first, so an outdated view is reported as such before the kind of receipt
// is judged. A cancellation cannot itself be cancelled.
Result<Receipt> load_cancellable_original(database::Connection& connection, const std::string& id,
                                          const std::optional<std::string>& expected_event_id) {
  TRY(ensure_receipt_unchanged(connection, id, expected_event_id));
  Receipt original = TRY(load_booked_receipt(connection, id));
  if (!tax::is_final_outgoing_invoice(original) || original.cancelsReceiptId)
    return refuse("core-receipts.onlyIssuedInvoiceCancels");
  const auto live = TRY(list_live_receipts(connection));
  TRY(ensure_invoice_unlocked(connection, live, original.id));
  return original;
}

Result<Receipt> prepare_invoice_cancellation(storage::Storage& storage, const std::string& original_id,
                                             const std::optional<std::string>& expected_original_event_id,
                                             std::string_view issue_date, std::string_view reason) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  const Receipt original =
      TRY(load_cancellable_original(connection.connection(), original_id, expected_original_event_id));
  const std::string cancellation_id = cancellation_receipt_id(original_id);
  const std::string group[] = {original_id, cancellation_id};
  TRY(ensure_no_group_conflict(connection.connection(), group));
  // Looks at live receipts only, so a trashed draft does not block a new one.
  if (TRY(fetch_live_receipt(connection.connection(), cancellation_id)))
    return refuse("core-receipts.cancellationExists");
  Receipt draft = TRY(build_cancellation_draft(original, "", issue_date, reason));
  TRY(store_receipt_in_transaction(connection.connection(), draft, std::nullopt, std::nullopt, std::nullopt));
  // Runs after storing, so the inlined logo goes into the returned copy and not into the stored
  // row.
  inline_invoice_logo(connection.connection(), guard.root(), draft);
  return draft;
}

Result<Receipt> issue_invoice_cancellation(storage::Storage& storage, const CancellationIssue& issue,
                                           std::string_view pdf) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  database::Connection& db = connection.connection();
  const FilingSettings settings = TRY(filing_settings_of(db, guard.root()));
  // From here on each exit counts one change, refusals included. Being declared after the guard
  // and the connection, it is destroyed, and counts, before they are released.
  const CountedChange counted(storage);

  TRY(ensure_receipt_unchanged(db, issue.id, issue.expectedEventId));
  Receipt draft = TRY(load_booked_receipt(db, issue.id));
  if (!draft.cancelsReceiptId) return refuse("core-receipts.notLinkedCancellationDraft");
  const std::string original_id = *draft.cancelsReceiptId;
  // The invoice is checked again in full, since it may have changed or become locked after the
  // draft was prepared.
  const Receipt original = TRY(load_cancellable_original(db, original_id, issue.expectedOriginalEventId));
  const std::string group[] = {issue.id, original_id};
  TRY(ensure_no_group_conflict(db, group));
  if (!tax::is_invoice_draft(draft)) return refuse("core-receipts.cancellationIssued");

  // The number is taken over untrimmed. The check below compares it with the trimmed one, so "
  // ST-3" is refused instead of being quietly corrected.
  draft.invoiceNumber = issue.invoiceNumber;
  draft.invoiceDate = issue.issueDate;
  draft.dueDate = issue.issueDate;
  if (draft.invoiceData && draft.invoiceData->is_object()) {
    auto& data = draft.invoiceData->as_object();
    data.set("invoiceNumber", issue.invoiceNumber);
    data.set("issueDate", issue.issueDate);
    data.set("dueDate", issue.issueDate);
  }
  // Has to follow the assignments above, because it rebuilds from the number and date set there,
  // and has to precede issuing, which takes the draft over.
  TRY(check_cancellation_matches(draft, original));
  Receipt issued = TRY(issue_generated_document(db, guard.root(), settings, std::move(draft), pdf));
  inline_invoice_logo(db, guard.root(), issued);
  return issued;
}

}  // namespace moraven::receipts
