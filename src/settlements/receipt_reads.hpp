#pragma once
// What the settlement state reads of receipts and of their journal. Both
// belong to modules built on this one (the receipt rows, their delivery
// history and the vault's receipt conflicts), so the callers hand these
// readers in;
// receipts/settlement_reads.hpp has the program's own.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/master_data.hpp"
#include "records/receipt.hpp"

namespace moraven::settlements {

// Receipt ids whose receipt journal ends in heads of different content.
using ConflictedReceipts = std::vector<std::string>;

// Whether two receipts concern the same business partner, a partner merged
// into another counting as that one.
using SamePartner = std::function<bool(const records::Receipt&, const records::Receipt&)>;

// Adds keys of a receipt that tie it to receipts the projection may compare
// it with.
using LinkKeys = std::function<void(const records::Receipt&, std::vector<std::string>&)>;

// Partner id -> the id it was merged into.
using MergedPartners = std::unordered_map<std::string, std::string>;

// An invoice with the issued credit notes that correct it, in receipt order.
struct CreditNoteGroup {
  std::string invoiceId;
  std::vector<const records::Receipt*> creditNotes;
};

// The receipt in one row of the receipts table.
struct StoredRow {
  std::string id;
  std::optional<records::Receipt> live;  // when the receipt is live
  bool cancelled = false;                // whether any receipt cancels it
};

struct ReceiptReads {
  // The receipts not in the trash.
  std::function<Result<std::vector<records::Receipt>>(database::Connection&)> live_receipts;
  // The live receipts among the given ids, in the same order.
  std::function<Result<std::vector<records::Receipt>>(database::Connection&, std::span<const std::string>)>
      live_receipts_of;
  // The stored receipt of an id, one in the trash included.
  std::function<Result<std::optional<records::Receipt>>(database::Connection&, std::string_view)> stored_receipt;
  std::function<Result<ConflictedReceipts>(database::Connection&)> conflicted_receipts;
  // The same among the given receipts; without it a narrowed replay reads
  // those of all.
  std::function<Result<ConflictedReceipts>(database::Connection&, std::span<const std::string>)>
      conflicted_receipts_of;
  // The highest reminder charges of the receipt's sent reminders, in cents.
  std::function<std::optional<std::int64_t>(const records::Receipt&)> sent_reminder_charges;
  // The partner comparison over the stored partners.
  std::function<Result<SamePartner>(database::Connection&)> same_partner;
  // The stored partners; without it no partner is known.
  std::function<Result<std::vector<records::Customer>>(database::Connection&)> partners;
  // The credit notes grouped under the invoice each corrects; without it
  // no credit note is bound.
  std::function<std::vector<CreditNoteGroup>(std::span<const records::Receipt>, const MergedPartners&)>
      credit_note_groups;
  // The keys behind `credit_note_groups`: a credit note and an invoice it
  // may be bound to share one.
  std::function<Result<LinkKeys>(database::Connection&)> link_keys;
  // The keys behind `same_partner`: two receipts of the same partner share
  // at least one. Without these and the link keys no replay is narrowed to
  // the receipts a change concerns.
  std::function<Result<LinkKeys>(database::Connection&)> partner_keys;
  // The receipt of a row id, none when no row has it; without it the
  // readers' shared state is made anew after every change.
  std::function<Result<std::optional<StoredRow>>(database::Connection&, std::int64_t)> receipt_at_row;
};

}  // namespace moraven::settlements
