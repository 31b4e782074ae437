/*
 * Takes deleted receipts back into the live books. restore_receipt checks that the trash still
 * lists the receipt, then restore_from_trash finds the ids that belong together and writes their
 * rows and events in one transaction. The collision, chain and advance checks run after these
 * writes, so they see the restored receipts as live; a refusal leaves before the commit and
 * thereby undoes the writes. The snapshot is loaded only once the restore has committed.
 */
#include "trash/restore.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "i18n/translate.hpp"
#include "receipts/duplicates.hpp"
#include "receipts/issuing.hpp"
#include "receipts/journal.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "sales_documents/delivery_notes.hpp"
#include "sales_documents/document_sql.hpp"
#include "sales_documents/invoices_from_quotes.hpp"
#include "sales_documents/order_confirmations.hpp"
#include "sales_documents/quote_versions.hpp"
#include "settlements/advance_checks.hpp"
#include "tax/receipt_class.hpp"
#include "trash/listing.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::trash {

namespace {

using records::Receipt;

// The ids a restore brings back, in order: the members of the deletion group
// that the receipt's current "delete" event carries, or the receipt alone.
Result<std::vector<std::string>> restore_members(database::Connection& connection,
                                                 const std::string& receipt_id) {
  // The join runs through the row's current event, so an unknown id, a live receipt or one whose
  // current event isn't a deletion gives no row and counts as not in the trash.
  auto statement = TRY(connection.prepare(
      "SELECT e.deletion_json FROM receipts r JOIN sync_events e ON e.event_id = r.current_event_id "
      "WHERE r.id = ?1 AND e.receipt_id = r.id AND r.deleted_at IS NOT NULL AND e.kind = 'delete'"));
  TRY(statement.bind_all({receipt_id}));
  if (!TRY(statement.step())) return fail(i18n::translate("core-receipts.notInTrash"));
  const auto deletion_json = TRY(statement.optional_text(0));
  // A delete event without group data stands for this one receipt. With group data every member is
  // returned, whichever of them was asked for, so a cancellation draft brings its invoice along.
  if (!deletion_json) return std::vector<std::string>{receipt_id};
  const auto deletion = TRY(records::read_json<records::InvoiceDeletion>(*deletion_json));
  std::vector<std::string> ids;
  for (const auto& member : deletion.members) ids.push_back(member.id);
  return ids;
}

// Another live receipt already holds the same file.
Status check_same_file(database::Connection& connection, const Receipt& receipt,
                       const std::optional<std::string>& content_hash) {
  // Without a hash there is no file to compare.
  if (!content_hash) return {};
  // The receipt's own row is live again by now, so without `id <> ?1` each restore would collide
  // with itself.
  auto statement =
      TRY(connection.prepare("SELECT vendor, invoice_number FROM receipts WHERE id <> ?1 AND deleted_at IS "
                             "NULL AND content_hash = ?2 "
                             "LIMIT 1"));
  TRY(statement.bind_all({receipt.id, *content_hash}));
  if (!TRY(statement.step())) return {};
  const std::string vendor = TRY(statement.text(0));
  const std::string number = TRY(statement.text(1));
  if (number.empty()) return fail(i18n::translate("core-receipts.sameFileActive", {{"vendor", vendor}}));
  return fail(
      i18n::translate("core-receipts.sameFileActiveWithNumber", {{"vendor", vendor}, {"number", number}}));
}

// What is live now must not collide with a restored receipt.
Status check_collisions(database::Connection& connection, const Receipt& receipt,
                        const std::optional<std::string>& content_hash) {
  TRY(check_same_file(connection, receipt, content_hash));
  if (auto duplicate = receipts::check_possible_duplicate(connection, receipt); !duplicate)
    return fail(i18n::translate("core-receipts.restoreDuplicate", {{"duplicate", duplicate.error()}}));
  // Only receipts with invoice data and a stored document are held to a unique number.
  // number_in_use_by answers the vendor of the other holder, or nothing if the number is free.
  if (receipt.invoiceData && tax::has_stored_document(receipt)) {
    if (auto vendor = TRY(receipts::number_in_use_by(connection, receipt)))
      return fail(i18n::translate("core-receipts.restoreNumberTaken",
                                  {{"number", receipt.invoiceNumber}, {"vendor", *vendor}}));
  }
  return {};
}

// An issued cancellation document in the books cancels the receipt.
Result<bool> has_live_cancellation(database::Connection& connection, const std::string& receipt_id) {
  // The inserted query is a constant, so the text is built once; the id is bound for each call.
  static const std::string sql =
      fmt::format("SELECT EXISTS(SELECT 1 FROM ({}) WHERE cancels_receipt_id = ?1)",
                  sales_documents::kIssuedCancellationsSql);
  auto statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all({receipt_id}));
  // SELECT EXISTS yields exactly one row, so the result of the step needs no look.
  TRY(statement.step());
  return statement.boolean(0);
}

// The documents that follow others must still fit the chain they return to.
Status check_document_chain(database::Connection& connection, const Receipt& receipt) {
  const sales_documents::LiveReceiptLoader live_receipt = receipts::fetch_live_receipt;
  TRY(sales_documents::check_confirmation_consistency(connection, receipt, live_receipt));
  TRY(sales_documents::check_source_document(connection, receipt, live_receipt));
  TRY(sales_documents::check_quote_replacement(connection, receipt, live_receipt));
  // A cancelled invoice no longer uses up quantities of its source. With 10 confirmed, an invoice
  // over 6 may return beside a live one over 5 if a live cancellation cancels it; otherwise 11
  // would exceed the 10.
  if (tax::is_issued_invoice_with_document(receipt) && !TRY(has_live_cancellation(connection, receipt.id)))
    TRY(sales_documents::check_invoice_from_source(connection, receipt, live_receipt));
  return {};
}

// A restored final invoice still deducts the advances its document states,
// as they are paid now; that refusal is said to concern the restore.
Status check_restored_advances(database::Connection& connection, const Receipt& receipt) {
  // Other receipts deduct no advances here, and a cancelled final invoice is let through whatever
  // became of its advances.
  if (!tax::is_final_outgoing_invoice(receipt) || TRY(has_live_cancellation(connection, receipt.id)))
    return {};
  if (auto checked = settlements::check_advance_deductions(connection, receipts::settlement_reads(), receipt);
      !checked)
    return fail(i18n::translate("core-receipts.restoreAdvanceChanged", {{"error", checked.error()}}));
  return {};
}

// Carries a written member, with the hash its row was written with, from the writing loop to the
// checks.
struct Restored {
  Receipt receipt;
  std::optional<std::string> contentHash;
};

}  // namespace

Status restore_from_trash(database::Connection& connection, const std::string& receipt_id,
                          const std::optional<std::string>& expected_event_id) {
  // Turns away a caller with an outdated event id before anything is written. Only the receipt
  // asked for is compared, not the other members of its group.
  TRY(receipts::ensure_receipt_unchanged(connection, receipt_id, expected_event_id));
  const std::vector<std::string> ids = TRY(restore_members(connection, receipt_id));

  // The transaction rolls back on every early return below.
  auto transaction = TRY(database::Transaction::begin(connection));
  std::vector<Restored> restored;
  for (const auto& id : ids) {
    auto receipt = TRY(receipts::load_receipt_by_id(connection, id));
    // One lost row fails the whole group, including members this loop has already written.
    if (!receipt) return fail(i18n::translate("core-receipts.trashMemberMissing"));
    // A member that is live already gets no second upsert event and is left out of the checks
    // below.
    if (!TRY(trash_state_of(connection, id))) continue;
    // Row and event must get the same hash, so it is read once, before the row is written.
    auto content_hash = TRY(receipts::receipt_content_hash(connection, id));
    TRY(receipts::write_receipt_row(connection, *receipt, content_hash));
    TRY(receipts::append_receipt_upsert_event(connection, *receipt, content_hash));
    restored.push_back({std::move(*receipt), std::move(content_hash)});
  }
  // Starts only when every member is written: documents of one group may refer to each other and
  // must be found live.
  for (const auto& r : restored) {
    TRY(check_collisions(connection, r.receipt, r.contentHash));
    TRY(check_document_chain(connection, r.receipt));
  }
  // A loop of its own, so a collision or chain refusal of any member is reported before a changed
  // advance.
  for (const auto& r : restored) TRY(check_restored_advances(connection, r.receipt));
  return transaction.commit();
}

Result<std::string> restore_receipt(storage::Storage& storage, const std::string& receipt_id,
                                    const std::optional<std::string>& expected_event_id) {
  auto read = TRY(storage.read_workspace());
  {
    // The block gives the connection back before the snapshot is loaded, which is handed the
    // storage rather than this connection.
    auto guard = TRY(storage.lock_workspace_connection());
    auto& connection = guard.connection();
    const auto settings = TRY(workspace::load_workspace_state(connection, read.root()));
    const auto holds = TRY(cached_retention_holds(storage, connection));
    // Retention days and holds decide what is listed, so a row can still be marked deleted and yet
    // be refused here.
    const auto entries = TRY(list_trash(connection, settings.trashRetentionDays, *holds));
    // A live receipt isn't listed either, so through this path it gets this message and not the
    // "notInTrash" of restore_members.
    if (std::ranges::none_of(entries,
                             [&](const records::TrashEntry& e) { return e.receipt.id == receipt_id; }))
      return fail(i18n::translate("core-storage.receiptNotRestorable"));
    TRY(restore_from_trash(connection, receipt_id, expected_event_id));
  }
  return workspace::load_workspace_snapshot(storage, read.root());
}

}  // namespace moraven::trash
