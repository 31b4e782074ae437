/*
 * Describes the outcome of matching and how it is written as JSON. match_bank_lines fills a
 * MatchResult whose proposals and recorded payments run parallel to the input lines, while its
 * open receipts form a list of their own. A proposal is one of three alternatives, and the forms
 * at the end give each its tag and field names. Those names are spelt out as strings, so renaming
 * a member does not rename the JSON field.
 */
#pragma once
// Matching the open lines of one bank account to what they most likely pay:
// a payment already recorded on a receipt, or open receipts and instalments
// with the evidence for it, and the list of everything still open. Pure: it
// reads only its inputs.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bank/match_text.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "settlements/state.hpp"

namespace moraven::bank {

// The codes for JSON further down list the same names in the same order; a new reason needs its
// code at the matching place.
enum class MatchReason { invoiceNumber, exactAmount, name, partialPayment, severalInvoices, cashDiscount };

struct ProposedPayment {
  std::string receiptId;
  // Signed as on the bank line, so money paid out is negative; the remaining amount below is
  // signed from the receipt's side instead.
  std::int64_t amountCents = 0;
  // Can be negative: an instalment of 10000 paid with 10050 leaves -50.
  std::int64_t remainingAfterCents = 0;
  std::optional<std::uint16_t> instalment;
  friend bool operator==(const ProposedPayment&, const ProposedPayment&) = default;
};

struct RecordedProposal {
  std::string label;
  friend bool operator==(const RecordedProposal&, const RecordedProposal&) = default;
};
// `safe` asks for more than good evidence: no rival option of equal rank may exist for the line or
// its receipts, and an instalment's predecessors in the list must be certain too.
struct MatchProposal {
  bool safe = false;
  std::vector<ProposedPayment> payments;
  std::vector<MatchReason> reasons;
  friend bool operator==(const MatchProposal&, const MatchProposal&) = default;
};
struct Unmatched {
  friend bool operator==(const Unmatched&, const Unmatched&) = default;
};
// A default-constructed Proposal holds the first alternative, a RecordedProposal with an empty
// label. Code that means "nothing found" has to assign Unmatched itself.
struct Proposal : std::variant<RecordedProposal, MatchProposal, Unmatched> {
  using variant::variant;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

// Ties a line to an existing entry of a receipt. The amount has the bank's sign and, in euro
// receipts, includes reminder charges; a repayment includes its interest.
struct RecordedPayment {
  std::string receiptId;
  std::string entryId;
  std::int64_t amountCents = 0;
  friend bool operator==(const RecordedPayment&, const RecordedPayment&) = default;
};

struct OpenInstalment {
  std::uint16_t number = 0;
  std::uint16_t count = 0;
  std::string lender;
  std::int64_t interestCents = 0;
  std::int64_t toleranceCents = 0;
};

// One row per candidate, so a receipt can appear several times: once for its own open amount and
// once for each unpaid instalment already due or due soon.
struct OpenReceipt {
  std::string receiptId;
  std::string vendor;
  std::string invoiceNumber;
  std::string invoiceDate;
  std::optional<std::string> dueDate;
  std::int64_t remainingCents = 0;
  std::int64_t chargesCents = 0;
  // Tells the direction of the money, not the kind of receipt: an expense with a negative open
  // amount, such as a supplier's credit, is incoming.
  bool incoming = false;
  std::vector<std::string> versions;
  std::optional<OpenInstalment> instalment;
};

// `proposals` and `recorded` have one element per input line, in input order. A line's recorded
// list is empty unless its proposal is a RecordedProposal.
struct MatchResult {
  std::vector<Proposal> proposals;
  std::vector<std::vector<RecordedPayment>> recorded;
  std::vector<OpenReceipt> openReceipts;
};

MatchResult match_bank_lines(const std::vector<MatchLine>& lines, const std::optional<std::string>& booking_account,
                             const std::vector<records::Receipt>& receipts,
                             const settlements::SettlementState& settlements,
                             const std::vector<std::string>& receipt_conflicts,
                             const std::set<std::string>& linked_entry_ids);

}  // namespace moraven::bank

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_codes<bank::MatchReason> =
    codes("invoiceNumber", "exactAmount", "name", "partialPayment", "severalInvoices", "cashDiscount");

template <>
inline constexpr auto json_form<bank::ProposedPayment> = record("ProposedPayment", Strict,
    always("receiptId", &bank::ProposedPayment::receiptId),
    always("amountCents", &bank::ProposedPayment::amountCents),
    always("remainingAfterCents", &bank::ProposedPayment::remainingAfterCents),
    unless_absent("instalment", &bank::ProposedPayment::instalment));

// The alternatives stand in the order of the variant, and `kind` tells them apart; unmatched has
// no fields of its own.
template <>
inline constexpr auto json_form<bank::Proposal> = tagged<bank::Proposal>("Proposal", "kind",
    struct_variant("recorded", "Proposal::Recorded", Strict,
                   always("label", &bank::RecordedProposal::label)),
    struct_variant("proposed", "Proposal::Proposed", Strict,
                   always("safe", &bank::MatchProposal::safe),
                   always("payments", &bank::MatchProposal::payments),
                   always("reasons", &bank::MatchProposal::reasons)),
    unit_variant<bank::Unmatched>("unmatched"));

template <>
inline constexpr auto json_form<bank::RecordedPayment> = record("RecordedPayment", Strict,
    always("receiptId", &bank::RecordedPayment::receiptId),
    always("entryId", &bank::RecordedPayment::entryId),
    always("amountCents", &bank::RecordedPayment::amountCents));

template <>
inline constexpr auto json_form<bank::OpenInstalment> = record("OpenInstalment", Strict,
    always("number", &bank::OpenInstalment::number),
    always("count", &bank::OpenInstalment::count),
    always("lender", &bank::OpenInstalment::lender),
    always("interestCents", &bank::OpenInstalment::interestCents),
    always("toleranceCents", &bank::OpenInstalment::toleranceCents));

template <>
inline constexpr auto json_form<bank::OpenReceipt> = record("OpenReceipt", Strict,
    always("receiptId", &bank::OpenReceipt::receiptId),
    always("vendor", &bank::OpenReceipt::vendor),
    always("invoiceNumber", &bank::OpenReceipt::invoiceNumber),
    always("invoiceDate", &bank::OpenReceipt::invoiceDate),
    optional("dueDate", &bank::OpenReceipt::dueDate),
    always("remainingCents", &bank::OpenReceipt::remainingCents),
    always("chargesCents", &bank::OpenReceipt::chargesCents),
    always("incoming", &bank::OpenReceipt::incoming),
    always("versions", &bank::OpenReceipt::versions),
    unless_absent("instalment", &bank::OpenReceipt::instalment));
// clang-format on
}  // namespace moraven::records
