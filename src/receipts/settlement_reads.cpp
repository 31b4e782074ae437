#include "receipts/settlement_reads.hpp"

#include "receipts/delivery.hpp"
#include "receipts/rows.hpp"
#include "vault/conflicts.hpp"

namespace moraven::receipts {

namespace {

Result<settlements::ConflictedReceipts> conflicted_receipts(database::Connection& connection) {
  settlements::ConflictedReceipts ids;
  for (const vault::ReceiptConflict& conflict : TRY(vault::list_receipt_conflicts(connection)))
    ids.push_back(conflict.receiptId);
  return ids;
}

}  // namespace

const settlements::ReceiptReads& settlement_reads() {
  static const settlements::ReceiptReads reads{
      .live_receipts = list_live_receipts,
      .stored_receipt = load_receipt_by_id,
      .conflicted_receipts = conflicted_receipts,
      .sent_reminder_charges = sent_reminder_charges,
  };
  return reads;
}

}  // namespace moraven::receipts
