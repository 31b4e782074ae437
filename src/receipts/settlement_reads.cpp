/*
 * Fills one table of functions through which the settlement code reads receipts, their conflicts
 * and what ties them to each other. Some entries are plain queries, while same_partner,
 * partner_keys and link_keys return a closure that the caller then runs over many receipts. The
 * two partner closures read the merge map once, when they are made, so a merge stored later is
 * seen only by a new closure. The keys must stay at least as wide as the comparison: receipts that
 * same_partner finds alike have to share a key, or a replay narrowed by ties would miss one.
 */
#include "receipts/settlement_reads.hpp"

#include <memory>
#include <unordered_map>

#include "master_data/matching.hpp"
#include "master_data/tables.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/delivery.hpp"
#include "receipts/duplicates.hpp"
#include "receipts/invoice_guards.hpp"
#include "receipts/rows.hpp"
#include "receipts/validation.hpp"
#include "settlements/supersession.hpp"
#include "tax/receipt_class.hpp"
#include "vault/conflicts.hpp"

namespace moraven::receipts {

namespace {

// Keeps the order of the conflicts and drops nothing, so a receipt listed in two conflicts gives
// its id twice.
settlements::ConflictedReceipts ids_of(const std::vector<vault::ReceiptConflict>& conflicts) {
  settlements::ConflictedReceipts ids;
  for (const vault::ReceiptConflict& conflict : conflicts) ids.push_back(conflict.receiptId);
  return ids;
}

Result<settlements::ConflictedReceipts> conflicted_receipts(database::Connection& connection) {
  return ids_of(TRY(vault::list_receipt_conflicts(connection)));
}

Result<settlements::ConflictedReceipts> conflicted_receipts_of(database::Connection& connection,
                                                               std::span<const std::string> receipt_ids) {
  return ids_of(TRY(vault::list_receipt_conflicts_of(connection, receipt_ids)));
}

// Receipts of the same partner: their partners once merges are followed,
// else their vendor names compared by letters and digits.
// Each vendor name is folded once per comparison made.
Result<settlements::SamePartner> same_partner(database::Connection& connection) {
  // The returned closure outlives this call, so it shares ownership of the cache.
  auto keys = std::make_shared<std::unordered_map<std::string, std::string>>();
  auto key_of = [keys](const std::string& vendor) -> const std::string& {
    auto found = keys->find(vendor);
    if (found == keys->end()) found = keys->emplace(vendor, comparison_key(vendor)).first;
    // This reference survives a rehash of the map, which the comparison below needs: it holds the
    // key of one name while the other may still be inserted.
    return found->second;
  };
  // The merge map is read while the closure is built, so a failed read is returned from here and
  // cannot surface in a comparison.
  return [merged = TRY(partner_merge_map(connection)), key_of](const records::Receipt& a, const records::Receipt& b) {
    // Ids decide only when both receipts have one: with p1 merged into p2, the two match whatever
    // their vendor names. Otherwise the names decide, so a receipt without an id can match two
    // receipts that do not match each other.
    if (a.partnerId && b.partnerId)
      return master_data::resolve_merged_id(*a.partnerId, merged) == master_data::resolve_merged_id(*b.partnerId, merged);
    return key_of(a.vendor) == key_of(b.vendor);
  };
}

// What `same_partner` compares: the partner once merges are followed and
// the folded vendor name. Each vendor name is folded once.
Result<settlements::LinkKeys> partner_keys(database::Connection& connection) {
  auto folded = std::make_shared<std::unordered_map<std::string, std::string>>();
  return [merged = TRY(partner_merge_map(connection)), folded](const records::Receipt& r,
                                                               std::vector<std::string>& keys) {
    // The id key comes on top of the name key, since a receipt with an id may have to meet one
    // that has only a name. Different partners with the same folded name therefore share a key
    // although same_partner tells them apart. The prefixes keep an id from equalling a name.
    if (r.partnerId) keys.push_back("p:" + master_data::resolve_merged_id(*r.partnerId, merged));
    auto vendor = folded->find(r.vendor);
    if (vendor == folded->end()) vendor = folded->emplace(r.vendor, "v:" + comparison_key(r.vendor)).first;
    keys.push_back(vendor->second);
  };
}

// The invoice number a credit note is bound by.
Result<settlements::LinkKeys> link_keys(database::Connection&) {
  return [](const records::Receipt& r, std::vector<std::string>& keys) {
    // Both cases use the same prefix so that they meet: an invoice numbered 17 and a credit note
    // referring to 17 both give "n:17". A receipt that is neither adds no key.
    if (tax::is_final_outgoing_invoice(r)) keys.push_back("n:" + r.invoiceNumber);
    if (is_issued_credit_note(r)) keys.push_back("n:" + reference_invoice_number(r));
  };
}

Result<std::optional<settlements::StoredRow>> receipt_at_row(database::Connection& connection, std::int64_t rowid) {
  // The inner table needs its alias so that receipts.id means the outer row. A cancelling receipt
  // counts whatever its deleted_at says.
  auto statement = TRY(connection.prepare(
      "SELECT id, EXISTS (SELECT 1 FROM receipts later WHERE later.cancels_receipt_id = receipts.id) "
      "FROM receipts WHERE rowid = ?1"));
  TRY(statement.bind_all({rowid}));
  // A rowid without a row is an empty result, not an error.
  if (!TRY(statement.step())) return std::optional<settlements::StoredRow>();
  settlements::StoredRow row{.id = TRY(statement.text(0)), .cancelled = TRY(statement.integer(1)) != 0};
  row.live = TRY(fetch_live_receipt(connection, row.id));
  return std::optional(std::move(row));
}

}  // namespace

const settlements::ReceiptReads& settlement_reads() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const settlements::ReceiptReads reads{
      .live_receipts = list_live_receipts,
      .live_receipts_of = list_live_receipts_of,
      .stored_receipt = load_receipt_by_id,
      .conflicted_receipts = conflicted_receipts,
      .conflicted_receipts_of = conflicted_receipts_of,
      .sent_reminder_charges = sent_reminder_charges,
      .same_partner = same_partner,
      .partners = [](database::Connection& connection) { return master_data::load_partners(connection); },
      .credit_note_groups =
          [](std::span<const records::Receipt> receipts, const settlements::MergedPartners& merged) {
            // Cancellations are looked up among the receipts passed in, so a caller with a
            // narrowed list must include the cancelling ones.
            return credit_notes_by_invoice(receipts, settlements::cancelled_receipt_ids(receipts), merged);
          },
      .link_keys = link_keys,
      .partner_keys = partner_keys,
      .receipt_at_row = receipt_at_row,
  };
  return reads;
}

}  // namespace moraven::receipts
