/*
 * Moves an issued invoice, together with the receipts that cancel it, to the trash as one group.
 * The checks come first and compare the request with what is stored: payments, the confirmed
 * number, locks, sent invoices and the exact members with their versions. Only then does a
 * transaction release the invoice's advances, mark the members as deleted and append a delete
 * event for each.
 */
#include "trash/issued_deletion.hpp"

#include <map>
#include <optional>

#include "i18n/translate.hpp"
#include "receipts/cancellation.hpp"
#include "receipts/invoice_guards.hpp"
#include "receipts/journal.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "receipts/trash.hpp"
#include "settlements/advances.hpp"
#include "tax/receipt_class.hpp"
#include "vault/events.hpp"

namespace moraven::trash {

namespace {

using records::Receipt;
using records::ReceiptVersion;
using VersionMap = std::map<std::string, std::optional<std::string>>;

// The group as it stands must be the group the user saw: the same members,
// each at the same version, none named twice.
Status ensure_group_as_expected(const std::vector<Receipt>& group,
                                const std::vector<ReceiptVersion>& expected) {
  // Comparing the maps catches a missing, added or changed member. A map holds each id once, so
  // the size check is what finds duplicates: A named twice gives one entry against two expected
  // members.
  VersionMap stored, seen;
  for (const auto& member : group) stored[member.id] = member.versionEventId;
  for (const auto& member : expected) seen[member.id] = member.versionEventId;
  if (stored != seen || seen.size() != expected.size())
    return fail(i18n::translate("core-receipts.invoiceGroupChanged"));
  return {};
}

}  // namespace

Status delete_issued_invoice(storage::Storage& storage, const IssuedDeletionRequest& request) {
  auto read = TRY(storage.read_workspace());
  // The guard lives until the function returns, so the checks and the writes run under the same
  // hold on the connection.
  auto guard = TRY(storage.lock_workspace_connection());
  auto& connection = guard.connection();

  // The payment check uses the ids from the request, since the stored group is not known yet;
  // ensure_group_as_expected later requires both to be the same.
  std::vector<std::string> expected_ids;
  for (const auto& member : request.expectedMembers) expected_ids.push_back(member.id);
  TRY(receipts::ensure_no_payments_before_deletion(connection, expected_ids));

  const Receipt original = TRY(receipts::load_booked_receipt(connection, request.id));
  // A cancellation is refused as the starting point because the group is found through its
  // original.
  if (!tax::is_issued_invoice_with_document(original) || original.cancelsReceiptId)
    return fail(i18n::translate("core-receipts.selectWholeGroup"));
  if (request.confirmationInvoiceNumber != original.invoiceNumber)
    return fail(i18n::translate("core-receipts.confirmOriginalNumber"));

  const std::vector<Receipt> live = TRY(receipts::list_live_receipts(connection));
  TRY(receipts::ensure_invoice_unlocked(connection, live, request.id));
  // With invoice A and a cancellation B whose cancelsReceiptId is A, the group is A and B.
  std::vector<Receipt> group;
  for (const auto& r : live)
    if (r.id == request.id || r.cancelsReceiptId == request.id) group.push_back(r);
  if (auto kept = receipts::kept_sent_reason(group)) return fail(*kept);
  TRY(ensure_group_as_expected(group, request.expectedMembers));
  std::vector<std::string> ids;
  for (const auto& member : group) ids.push_back(member.id);
  TRY(receipts::ensure_no_group_conflict(connection, ids));

  // Records the members at the versions they had before the deletion; the same record goes into
  // each member's delete event.
  records::InvoiceDeletion deletion{request.id, request.reason, {}};
  for (const auto& member : group) deletion.members.push_back({member.id, member.versionEventId});

  auto transaction = TRY(database::Transaction::begin(connection));
  // Taken once, so that the rows and events of the whole group carry the same time.
  const std::string deleted_at = vault::utc_now_text();
  TRY(settlements::release_receipt_advances(connection, receipts::settlement_reads(), request.id));
  for (const auto& id : ids) {
    TRY(connection.run("UPDATE receipts SET deleted_at = ?1 WHERE id = ?2", {deleted_at, id}));
    TRY(receipts::append_receipt_delete_event(connection, id, deleted_at, deletion));
  }
  // A failing step above returns early and never gets here, so no part of the group is committed
  // without the rest.
  return transaction.commit();
}

}  // namespace moraven::trash
