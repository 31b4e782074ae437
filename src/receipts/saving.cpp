/*
 * Takes a receipt through the checks, file work and database writes of a save. save_receipt holds
 * the workspace and the connection, checks the payments and calls persist_receipt, which prepares
 * the files and then has store_receipt_in_transaction write everything in one transaction;
 * store_receipt does the writing and leaves the transaction to its caller. A rollback doesn't
 * reach files, so persist_receipt keeps track of what it created or moved and undoes it on
 * failure. file_receipt_for_bank_line is a shorter way in that calls store_receipt directly.
 */
#include "receipts/saving.hpp"

#include <cmath>
#include <system_error>

#include "database/io_error.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "master_data/matching.hpp"
#include "receipts/duplicates.hpp"
#include "receipts/journal.hpp"
#include "receipts/logo.hpp"
#include "receipts/rows.hpp"
#include "receipts/trash.hpp"
#include "receipts/settlement_reads.hpp"
#include "receipts/validation.hpp"
#include "records/money.hpp"
#include "settlements/advance_checks.hpp"
#include "settlements/advances.hpp"
#include "settlements/guards.hpp"
#include "settlements/simple_payment.hpp"
#include "storage/files.hpp"
#include "tax/receipt_class.hpp"
#include "vault/apply.hpp"
#include "workspace/settings.hpp"

namespace moraven::receipts {

namespace fs = std::filesystem;

namespace {

// Stored in the status column and compared as this exact text by the draft condition in rows.cpp,
// so the two have to stay equal.
constexpr std::string_view kFiled = "Abgelegt";

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

bool spot_is_valid(const records::ReadingSpot& spot) {
  if (spot.page < 1 || spot.page > 30) return false;
  // NaN is neither below 0 nor above 1, so isfinite has to catch it.
  for (double v : {spot.x, spot.y, spot.width, spot.height})
    if (!std::isfinite(v) || v < 0 || v > 1) return false;
  // Each value can be in range while the spot sticks out: 0.5 plus 0.6 is refused. The small
  // allowance is for rounding, so 0.5 plus 0.5000005 passes.
  if (spot.x + spot.width > 1.000001 || spot.y + spot.height > 1.000001) return false;
  return master_data::character_count(spot.label) <= 100;
}

// The original a new receipt brings from a picked file: stored among the
// synced originals under its content name.
struct ImportedOriginal {
  fs::path path;
  std::string hash;
  // True when nothing was at the path before. Another receipt may share a file of the same
  // content, so a failed save may delete only a file that its own import made.
  bool created = false;
};

Result<ImportedOriginal> import_original(const fs::path& root, const fs::path& source, Receipt& receipt) {
  const std::string file_name = source.filename().string();
  std::string extension = original_file_extension(file_name);
  // One spelling, because the extension is part of the stored name and the same picture would
  // otherwise be kept twice.
  if (extension == "jpeg") extension = "jpg";
  const auto mime = mime_of_content_extension(extension);
  if (!mime) return fail(i18n::translate("core-receipts.fileTypeInvalid"));
  const std::string bytes = TRY(storage::read_regular_file(
      source, kMaxStoreFileBytes, i18n::translate("core-receipts.originalTooLarge")));
  if (!content_matches_file_type(extension, bytes))
    return fail(i18n::translate("core-receipts.fileTypeInvalid"));
  ImportedOriginal imported;
  imported.hash = storage::sha256_hex(bytes);
  const std::string name = imported.hash + "." + extension;
  imported.path = vault::synced_originals_dir(root) / name;
  std::error_code error;
  // Asked before the store, since afterwards the file is there either way. symlink_status doesn't
  // follow links, so a dangling link counts as present.
  imported.created = !fs::exists(fs::symlink_status(imported.path, error));
  TRY(store_synced_original(root, name, bytes));
  receipt.originalPath = imported.path.string();
  if (!receipt.originalFileName) receipt.originalFileName = file_name;
  if (!receipt.mimeType) receipt.mimeType = std::string(*mime);
  return imported;
}

void remove_quietly(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
}

}  // namespace

bool is_valid_reading(const records::ReadingTemplate& reading) {
  for (const auto* spot : {&reading.vendor, &reading.invoiceDate, &reading.invoiceNumber,
                           &reading.grossAmount, &reading.dueDate})
    if (*spot && !spot_is_valid(**spot)) return false;
  return true;
}

std::optional<std::int64_t> previous_gross_cents(const std::optional<Receipt>& stored) {
  if (!stored) return std::nullopt;
  // Rounded and not cut off, because 19.99 * 100 comes out just below 1999 in binary.
  return records::round_to_cents(stored->grossAmount * 100);
}

// Measures the length the text will have inside a JSON string: a quote, a backslash or a line
// break takes two bytes, other control characters six. With a limit of 5, `ab`, a line break and
// `cd` come to 1+1+2+1+1 = 6, so the cut falls before the d. A text that meets the limit exactly
// stays whole.
std::string cut_extracted_text(std::string_view text, std::size_t limit) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    std::size_t length = 1;
    (void)database::decode_utf8(text, i, code, length);
    std::size_t escaped = length;
    if (code == '"' || code == '\\' || code == 0x08 || code == '\t' || code == '\n' || code == 0x0C ||
        code == '\r') {
      escaped = 2;
    } else if (code < 0x20) {
      escaped = 6;
    }
    sum += escaped;
    if (sum > limit) return std::string(text.substr(0, i));
    i += length;
  }
  return std::string(text);
}

Result<FilingSettings> filing_settings_of(database::Connection& connection, const fs::path& root) {
  const auto settings = TRY(workspace::load_workspace_state(connection, root));
  FilingSettings filing;
  filing.storeRoot = settings.storageRoot.empty() ? root : fs::path(settings.storageRoot);
  filing.hierarchy = settings.hierarchy;
  return filing;
}

// A quote becomes final with its stored document; order confirmations and delivery notes count as
// final with or without one.
bool is_final_issued_document(const Receipt& receipt) {
  return tax::is_issued_invoice_with_document(receipt) ||
         (tax::is_quote(receipt) && tax::has_stored_document(receipt)) ||
         tax::is_order_confirmation(receipt) || tax::is_delivery_note(receipt);
}

// Works on copies and compares what is left after dropping the keys, so a change to a field
// outside the invoice data counts too. Keys are dropped at the top level of the invoice data
// alone; data that isn't an object is compared whole.
bool receipt_differs_except(const Receipt& a, const Receipt& b,
                            std::initializer_list<std::string_view> extra_keys) {
  Receipt left = a;
  Receipt right = b;
  auto strip = [&](Receipt& r) {
    if (!r.invoiceData || !r.invoiceData->is_object()) return;
    records::Object kept;
    for (const auto& member : r.invoiceData->as_object()) {
      const bool dropped = member.key == "deliveryHistory" ||
                           std::find(extra_keys.begin(), extra_keys.end(), member.key) != extra_keys.end();
      if (!dropped) kept.push_back(member.key, member.value);
    }
    r.invoiceData = records::Value(std::move(kept));
  };
  strip(left);
  strip(right);
  return !(left == right);
}

// Takes the file fields from the stored row, whatever the caller sent, and refuses changes to
// documents that are fixed. The fields are copied before the comparisons further down, which look
// at the whole receipt and would otherwise take a path the caller left out for a change.
Status carry_over_original_fields(database::Connection& connection, Receipt& receipt, bool issuing) {
  const auto stored = TRY(load_receipt_by_id(connection, receipt.id));
  if (!stored) {
    if (receipt.cancelsReceiptId) return refuse("core-receipts.cancellationFromIssuedInvoice");
    receipt.originalPath.reset();
    receipt.filedPath.reset();
    receipt.originalFileName.reset();
    receipt.mimeType.reset();
    return {};
  }
  if (TRY(trash_state_of(connection, receipt.id))) return refuse("core-receipts.removedFromBooks");
  receipt.originalPath = stored->originalPath;
  receipt.filedPath = stored->filedPath;
  receipt.originalFileName = stored->originalFileName;
  receipt.mimeType = stored->mimeType;
  if (receipt.cancelsReceiptId || stored->cancelsReceiptId) {
    if (receipt.cancelsReceiptId != stored->cancelsReceiptId)
      return refuse("core-receipts.cancellationLinkFixed");
    if (tax::is_invoice_draft(*stored)) {
      // Builds the one form allowed: the stored draft, with number and dates taken from the new
      // receipt when it is being issued. The due date has to equal the invoice date, and the same
      // values have to stand in the invoice data.
      Receipt copy = *stored;
      if (issuing) {
        copy.invoiceNumber = receipt.invoiceNumber;
        copy.invoiceDate = receipt.invoiceDate;
        copy.dueDate = receipt.invoiceDate;
        if (copy.invoiceData && copy.invoiceData->is_object()) {
          copy.invoiceData->as_object().set("invoiceNumber", receipt.invoiceNumber);
          copy.invoiceData->as_object().set("issueDate", receipt.invoiceDate);
          copy.invoiceData->as_object().set("dueDate", receipt.invoiceDate);
        }
      }
      if (!(copy == receipt)) return refuse("core-receipts.cancellationDraftFixed");
    }
  }
  if (is_final_issued_document(*stored)) {
    const bool invoice = tax::is_issued_invoice_with_document(*stored);
    // Issuing counts as a change by itself, so a final document can't be issued a second time. An
    // invoice may still change its recurrence; a quote, order confirmation or delivery note may
    // not.
    const bool changed = issuing || (invoice ? receipt_differs_except(*stored, receipt, {"recurrence"})
                                             : receipt_differs_except(*stored, receipt, {}));
    if (changed) {
      if (tax::is_quote(*stored)) return refuse("core-receipts.issuedQuoteFixed");
      if (tax::is_order_confirmation(*stored)) return refuse("core-receipts.orderConfirmationFixed");
      if (tax::is_delivery_note(*stored)) return refuse("core-receipts.deliveryNoteFixed");
      return refuse("core-receipts.issuedInvoiceFixed");
    }
  }
  return {};
}

Status ensure_payments_allow_change(database::Connection& connection, const Receipt& receipt,
                                    bool with_payment) {
  return settlements::ensure_payments_allow_change(connection, settlement_reads(), receipt, with_payment);
}

// Has to run inside a transaction of the caller: after an error in a later step, the rollback is
// what takes the row and the event back. The receipt is changed along the way (shortened text,
// partner, version), so a failure can leave it half changed.
Status store_receipt(database::Connection& connection, Receipt& receipt,
                     const std::optional<std::string>& content_hash,
                     const std::optional<records::Customer>& partner,
                     const std::optional<records::FullPaymentRequest>& payment) {
  if (receipt.extractedText) receipt.extractedText = cut_extracted_text(*receipt.extractedText);
  TRY(validate_receipt(receipt));
  if (receipt.vatSplits) {
    for (const auto& split : *receipt.vatSplits)
      if (records::round_to_cents(split.netAmount * 100) == 0 &&
          records::round_to_cents(split.vatAmount * 100) == 0)
        return refuse("core-receipts.vatSplitWithoutAmount");
  }
  TRY(check_possible_duplicate(connection, receipt));
  const auto stored = TRY(load_receipt_by_id(connection, receipt.id));
  std::optional<std::string> hash = content_hash;
  // The row would keep its hash without this, but the event further down is handed the hash as an
  // argument.
  if (!hash) hash = TRY(receipt_content_hash(connection, receipt.id));

  // A document of the business's own issued with this save.
  bool check_advances = false;
  std::optional<std::string> cancelled_invoice;
  // Runs for saves of drafts too, up to and including the one that stores the issued document. The
  // two variables remember what has to wait until the row is written.
  if (receipt.kind == "income" && receipt.invoiceData && !(stored && tax::is_issued_invoice_with_document(*stored))) {
    if (!receipt.cancelsReceiptId) {
      TRY(master_data::capture_invoice_catalog(connection, *receipt.invoiceData, receipt.createdAt));
      check_advances = tax::is_final_outgoing_invoice(receipt);
    } else if (tax::is_issued_invoice_with_document(receipt)) {
      cancelled_invoice = receipt.cancelsReceiptId;
    }
  }
  // Comes after the capture above, which gets the invoice data before anything is stripped from
  // it.
  if (receipt.invoiceData) master_data::strip_add_to_catalog(*receipt.invoiceData);

  if (partner) {
    if (tax::is_issued_invoice_with_document(receipt) || receipt.cancelsReceiptId)
      return refuse("core-receipts.partnerOnlyWhenCapturing");
    const auto role =
        receipt.kind == "income" ? records::PartnerRole::customer : records::PartnerRole::supplier;
    std::optional<std::string> id;
    // When the stored receipt already has this partner and an id comes back here, that id is used
    // and the partner data sent along isn't saved; otherwise the candidate is saved under its
    // role.
    if (stored && stored->partnerId == partner->id)
      id = TRY(master_data::partner_archived_state(connection, partner->id));
    if (!id) id = TRY(master_data::save_partner_candidate(connection, *partner, role)).id;
    receipt.partnerId = *id;
  }
  const std::optional<std::int64_t> previous_gross = previous_gross_cents(stored);
  TRY(write_receipt_row(connection, receipt, hash));
  // The settlement steps below run with the row already in its new form; previous_gross still
  // holds the old amount, since `stored` was read before the write.
  receipt.versionEventId = TRY(append_receipt_upsert_event(connection, receipt, hash));
  if (check_advances) TRY(settlements::check_advance_deductions(connection, settlement_reads(), receipt));
  if (cancelled_invoice) TRY(settlements::release_receipt_advances(connection, settlement_reads(), *cancelled_invoice));
  if (payment)
    TRY(settlements::apply_settlement_change(connection, settlement_reads(), receipt.id, *payment, previous_gross));
  return {};
}

Status store_receipt_in_transaction(database::Connection& connection, Receipt& receipt,
                                    const std::optional<std::string>& content_hash,
                                    const std::optional<records::Customer>& partner,
                                    const std::optional<records::FullPaymentRequest>& payment,
                                    const std::function<void(Receipt&)>& first) {
  auto transaction = TRY(database::Transaction::begin(connection));
  // Works on a copy, so that the caller's receipt changes only after the commit and a failed save
  // leaves it as it was. `first` runs inside the transaction, before the checks of store_receipt.
  Receipt working = receipt;
  if (first) first(working);
  TRY(store_receipt(connection, working, content_hash, partner, payment));
  TRY(transaction.commit());
  receipt = std::move(working);
  return {};
}

Result<Receipt> persist_receipt(database::Connection& connection, const fs::path& root,
                                const FilingSettings& settings, Receipt receipt, bool archive,
                                const std::optional<records::Customer>& partner,
                                const std::optional<records::FullPaymentRequest>& payment,
                                const std::optional<fs::path>& incoming_original) {
  if (archive && receipt.cancelsReceiptId) return refuse("core-receipts.issueCancellationThroughCancel");
  TRY(ensure_receipt_unchanged(connection, receipt.id, receipt.versionEventId));
  const auto stored = TRY(load_receipt_by_id(connection, receipt.id));
  // An order confirmation can be saved again here but not begun: the stored receipt has to be one
  // already, with its document.
  if (tax::document_type_of(receipt) == "order-confirmation" &&
      !(stored && tax::has_stored_document(*stored) && tax::is_order_confirmation(*stored)))
    return refuse("core-receipts.orderConfirmationFromQuote");
  // Has to come before the import, because it clears the file fields of a new receipt and would
  // erase the path the import sets.
  TRY(carry_over_original_fields(connection, receipt, false));

  std::optional<ImportedOriginal> imported;
  if (incoming_original) {
    if (stored) return refuse("core-receipts.originalNeverReplaced");
    imported = TRY(import_original(root, *incoming_original, receipt));
  }
  auto drop_import = [&] {
    if (imported && imported->created) remove_quietly(imported->path);
  };

  if (!receipt.purpose && receipt.status != kFiled && stored && !stored->extractedText) {
    auto suggested = suggest_purpose(connection, receipt);
    if (!suggested) {
      drop_import();
      return fail(suggested.error());
    }
    receipt.purpose = *suggested;
  }
  // store_receipt validates again; doing it here refuses a bad receipt before a copy is filed.
  if (auto valid = validate_receipt(receipt); !valid) {
    drop_import();
    return fail(valid.error());
  }

  std::optional<fs::path> filed_copy;
  if (receipt.invoiceData && !(stored && stored->invoiceData && tax::has_stored_document(*stored))) {
    if (archive || tax::has_stored_document(receipt)) {
      drop_import();
      return refuse("core-receipts.issueWithPdfOnly");
    }
  } else if (archive) {
    if (receipt.originalPath && !receipt.filedPath) {
      // The stored path may come from another device: only a file inside
      // the workspace's originals is ever copied out.
      auto source = check_original_file(root, *receipt.originalPath);
      auto target = source ? free_filing_path(receipt, settings) : Result<fs::path>(fail(source.error()));
      Status copied = target ? storage::copy_file_atomically(*source, *target) : Status(fail(target.error()));
      if (!copied) {
        drop_import();
        return fail(copied.error());
      }
      receipt.filedPath = target->string();
      filed_copy = *target;
    }
    receipt.status = std::string(kFiled);
  }
  const std::optional<std::string> hash =
      imported ? std::optional<std::string>(imported->hash) : std::nullopt;
  // Filled inside the transaction but declared out here, so that the move can be undone when a
  // later step or the commit fails.
  std::optional<FileMove> undo;
  if (auto stored_ok = store_receipt_in_transaction(
          connection, receipt, hash, partner, payment,
          [&](Receipt& working) { undo = refile_receipt_document(connection, working, settings); });
      !stored_ok) {
    if (filed_copy) remove_quietly(*filed_copy);
    apply_optional_file_move(undo);
    drop_import();
    return fail(stored_ok.error());
  }
  return receipt;
}

Result<SaveOutcome> save_receipt(storage::Storage& storage, SaveRequest request) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  const fs::path& root = guard.root();
  // Checked now although it is used last, because after the commit it could no longer stop the
  // save.
  if (request.reading && !is_valid_reading(*request.reading))
    return refuse("core-receipts.partnerDataInvalid");
  Receipt receipt =
      TRY(store_invoice_logo(connection.connection(), root, std::move(request.receipt), std::nullopt));
  TRY(ensure_payments_allow_change(connection.connection(), receipt, request.payment.has_value()));
  const FilingSettings settings = TRY(filing_settings_of(connection.connection(), root));
  SaveOutcome outcome{
      TRY(persist_receipt(connection.connection(), root, settings, std::move(receipt), request.archive,
                          request.partner, request.payment, request.incomingOriginal)),
      std::nullopt};
  // After the commit: a failure here never turns the saved receipt into a failed save.
  if (request.reading && outcome.receipt.partnerId) {
    auto remembered = master_data::merge_partner_reading(connection.connection(), *outcome.receipt.partnerId,
                                                         *request.reading);
    if (!remembered) outcome.followUpFailure = remembered.error();
  }
  inline_invoice_logo(connection.connection(), root, outcome.receipt);
  return outcome;
}

// Takes new receipts without invoice data and starts no transaction, so the caller needs one
// around it. Since the id is new, carry_over_original_fields just clears the file fields: the
// receipt counts as filed without a document.
Result<Receipt> file_receipt_for_bank_line(database::Connection& connection, Receipt receipt) {
  if (TRY(load_receipt_by_id(connection, receipt.id))) return refuse("core-receipts.bankDecisionInvalid");
  if (receipt.invoiceData || receipt.cancelsReceiptId) return refuse("core-receipts.bankDecisionInvalid");
  TRY(carry_over_original_fields(connection, receipt, false));
  receipt.status = std::string(kFiled);
  TRY(store_receipt(connection, receipt, std::nullopt, std::nullopt, std::nullopt));
  return receipt;
}

}  // namespace moraven::receipts
