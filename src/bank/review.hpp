#pragma once
// The review of one bank account: its undecided lines with what they most
// likely pay, lines that look like transfers between own accounts, and the
// receipts still open.

#include <optional>
#include <string>
#include <vector>

#include "bank/matching.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank {

struct ReviewLine {
  std::string lineId;
  std::vector<std::string> versions;
  Proposal state;
  std::vector<RecordedPayment> recorded;
  std::optional<std::string> transferAccountId;
  bool awaiting = false;
};

struct ReviewResult {
  std::vector<ReviewLine> lines;
  std::vector<OpenReceipt> openReceipts;
};

[[nodiscard]] Result<ReviewResult> review_bank_account(database::Connection& connection, const std::string& account_id,
                                                       const std::vector<records::Receipt>& receipts,
                                                       const settlements::SettlementState& state,
                                                       const std::vector<std::string>& receipt_conflicts);

}  // namespace moraven::bank

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<bank::ReviewLine> = record("ReviewLine", Strict,
    always("lineId", &bank::ReviewLine::lineId),
    always("versions", &bank::ReviewLine::versions),
    always("state", &bank::ReviewLine::state),
    always("recorded", &bank::ReviewLine::recorded),
    unless_absent("transferAccountId", &bank::ReviewLine::transferAccountId),
    always("awaiting", &bank::ReviewLine::awaiting));

template <>
inline constexpr auto json_form<bank::ReviewResult> = record("BankReview", Strict,
    always("lines", &bank::ReviewResult::lines),
    always("openReceipts", &bank::ReviewResult::openReceipts));
// clang-format on
}  // namespace moraven::records
