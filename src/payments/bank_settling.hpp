#pragma once
// Settling receipts from accepted bank lines: the payments, loan repayments,
// reminder charges and written-off rests a line pays, and taking linked
// entries out of the settlements again when a line decision changes. Both
// run in the transaction the bank-side command opened; a failure makes it
// roll everything back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "settlements/receipt_reads.hpp"

namespace moraven::payments {

// One payment a user's pay part of a bank line records.
struct StatementPayment {
  std::string receiptId;
  std::vector<std::string> expectedVersions;
  std::string date;                   // the part's date, else the line's booking date
  std::optional<std::string> account;  // the booking account the bank side gives
  std::int64_t amountCents = 0;       // as booked: incoming positive, outgoing negative
  std::optional<std::uint16_t> instalment;
  bool writeOffRest = false;
};

// A settlement entry that a bank line produced.
struct BankLink {
  std::string receiptId;
  std::string entryId;
};

// The id of the payment or repayment entry made for each payment, in input
// order; one payment event per receipt.
[[nodiscard]] Result<std::vector<std::string>> settle_from_bank_line(database::Connection& connection,
                                                                     const settlements::ReceiptReads& reads,
                                                                     std::span<const StatementPayment> payments);

// Takes the linked entries (and the discounts offset against them) out of
// the current settlements.
[[nodiscard]] Status strip_linked_entries_from_state(database::Connection& connection,
                                                     const settlements::ReceiptReads& reads,
                                                     std::span<const BankLink> links);

// The same over the ordered payment history of the linked receipts alone,
// for a workspace whose state cannot be built; receipts whose history is in
// conflict are skipped. `always_write` writes an event even when nothing
// was taken out.
[[nodiscard]] Status strip_linked_entries_from_history(database::Connection& connection,
                                                       std::span<const BankLink> links, bool always_write);

}  // namespace moraven::payments
