#pragma once
// Confirming the parts a user accepted for bank lines: receipts booked
// straight from a line are filed first, pay parts become payment entries of
// the receipts, a transfer finds the matching line of the other own account,
// and every line (with its counterpart) is decided.

#include <string>
#include <vector>

#include "bank/records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank {

// A part after booking: a book part has become a pay part of the filed receipt.
struct PreparedPart {
  records::PartInput part;
  bool booked = false;
};
struct PreparedConfirmation {
  std::string lineId;
  std::vector<std::string> expectedVersions;
  std::vector<PreparedPart> parts;
};

// Files the receipts that book parts carry. Runs in the caller's transaction.
[[nodiscard]] Result<std::vector<PreparedConfirmation>> book_confirmation_parts(
    database::Connection& connection, const std::vector<Confirmation>& confirmations);

// Records the payments and decides the lines. Runs in the caller's transaction.
[[nodiscard]] Status apply_confirmations(database::Connection& connection,
                                         const std::vector<PreparedConfirmation>& confirmations);

}  // namespace moraven::bank
