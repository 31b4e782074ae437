#pragma once
// What the settlement state reads of receipts and of their journal. Both
// belong to modules built on this one (the receipt rows, their delivery
// history and the vault's receipt conflicts), so the callers hand these
// readers in;
// receipts/settlement_reads.hpp has the program's own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"

namespace moraven::settlements {

// Receipt ids whose receipt journal ends in heads of different content.
using ConflictedReceipts = std::vector<std::string>;

// Whether two receipts concern the same business partner, a partner merged
// into another counting as that one.
using SamePartner = std::function<bool(const records::Receipt&, const records::Receipt&)>;

struct ReceiptReads {
  // The receipts not in the trash.
  std::function<Result<std::vector<records::Receipt>>(database::Connection&)> live_receipts;
  // The stored receipt of an id, one in the trash included.
  std::function<Result<std::optional<records::Receipt>>(database::Connection&, std::string_view)> stored_receipt;
  std::function<Result<ConflictedReceipts>(database::Connection&)> conflicted_receipts;
  // The highest reminder charges of the receipt's sent reminders, in cents.
  std::function<std::optional<std::int64_t>(const records::Receipt&)> sent_reminder_charges;
  // The partner comparison over the stored partners.
  std::function<Result<SamePartner>(database::Connection&)> same_partner;
};

}  // namespace moraven::settlements
