/*
 * Reviews the undecided lines of one bank account. Lines whose other side is another own account
 * are reported at once as possible transfers, and the rest go to match_bank_lines in a single
 * call. The vectors kept and lines grow together, so an index into the match result also finds the
 * id, versions and state of its line.
 */
#include "bank/review.hpp"

#include <algorithm>
#include <map>

#include "bank_statements/bank_events.hpp"
#include "database/query.hpp"
#include "i18n/translate.hpp"
#include "settlements/payment_accounts.hpp"

namespace moraven::bank {

namespace {

// Holds what the review needs about a line but MatchLine does not carry.
struct Row {
  std::string id;
  std::vector<std::string> heads;
  std::optional<std::string> groupIban;
  bool awaiting = false;
  std::optional<records::Decision> decision;
};

// Whether the decision already carries payments this program recorded.
bool records_payments(const std::optional<records::Decision>& decision) {
  const auto* assigned = decision ? std::get_if<records::AssignedDecision>(&*decision) : nullptr;
  if (assigned == nullptr) return false;
  return std::ranges::any_of(assigned->parts, [](const records::Part& part) {
    const auto* payment = std::get_if<records::PaymentPart>(&part);
    // A payment that was merely linked does not count, so a line with nothing but linked payments
    // stays in the review.
    return payment != nullptr && payment->origin != records::PartOrigin::linked;
  });
}

}  // namespace

// Fails with a translated message when no active account has the id. Possible transfers come first
// in the answer, followed by the matched lines; date order holds within either group, not across
// both.
Result<ReviewResult> review_bank_account(database::Connection& connection, const std::string& account_id,
                                         const std::vector<records::Receipt>& receipts,
                                         const settlements::SettlementState& state,
                                         const std::vector<std::string>& receipt_conflicts) {
  const auto account = TRY(bank_statements::load_active_bank_account(connection, account_id));
  if (!account) return fail(i18n::translate("core-receipts.bankAccountMissing"));
  std::map<std::string, std::string> own_ibans;
  // Leaves out the reviewed account, which could otherwise be suggested as a transfer to itself.
  // When two accounts share an IBAN, emplace keeps the first.
  for (const auto& [id, other] : TRY(bank_statements::load_bank_accounts(connection)))
    if (id != account_id && other.iban) own_ibans.emplace(*other.iban, id);

  ReviewResult review;
  std::vector<Row> kept;
  std::vector<MatchLine> lines;
  // The subquery looks at a line and its duplicates and gives an IBAN if those that have one
  // agree; two different IBANs give null, as does none. Conflicted lines are left out, and at most
  // 20000 are read.
  auto statement = TRY(connection.prepare(
      "SELECT line.id, line.date, line.amount_cents, line.counterparty, line.purpose, line.heads_json, "
      "(SELECT CASE WHEN COUNT(DISTINCT g.counterparty_iban) = 1 THEN MIN(g.counterparty_iban) END "
      "FROM bank_lines g WHERE g.id = line.id OR g.same_as = line.id), line.state, line.decision_json "
      "FROM bank_lines line WHERE line.account_id = ?1 AND line.same_as IS NULL AND line.conflicted = 0 "
      "AND line.state IN (?2, ?3) ORDER BY line.date, line.seen_revision, line.seen_event, line.seen_index LIMIT ?4"));
  TRY(statement.bind_all({account_id, std::string("open"), std::string("awaiting"), std::int64_t{20000}}));
  while (TRY(statement.step())) {
    Row row;
    row.id = TRY(statement.text(0));
    // The members are date, counterparty, purpose and amount, so the amount in column 2 is read
    // last.
    MatchLine line{TRY(statement.text(1)), TRY(statement.text(3)), TRY(statement.text(4)), TRY(statement.integer(2))};
    row.heads = records::read_json<std::vector<std::string>>(TRY(statement.text(5))).value_or(std::vector<std::string>{});
    row.groupIban = TRY(statement.optional_text(6));
    row.awaiting = TRY(statement.text(7)) == "awaiting";
    if (const auto text = TRY(statement.optional_text(8)))
      if (auto decision = records::read_json<records::Decision>(*text)) row.decision = std::move(*decision);
    // An awaiting line with payments recorded for it must not be proposed for payment again.
    if (records_payments(row.decision)) continue;
    if (row.groupIban) {
      if (const auto own = own_ibans.find(*row.groupIban); own != own_ibans.end()) {
        review.lines.push_back(ReviewLine{row.id, row.heads, Unmatched{}, {}, own->second, row.awaiting});
        continue;
      }
    }
    kept.push_back(std::move(row));
    lines.push_back(std::move(line));
  }
  TRY(statement.reset());

  const auto linked = TRY(database::query_rows(connection, "SELECT entry_id FROM bank_links"));
  // The account's own booking account wins; the profile is asked only when there is none.
  std::optional<std::string> booking = account->bookingAccount;
  if (!booking) booking = TRY(settlements::profile_payment_accounts(connection)).bankAccount;
  MatchResult match = match_bank_lines(lines, booking, receipts, state, receipt_conflicts,
                                       std::set<std::string>(linked.begin(), linked.end()));
  for (std::size_t i = 0; i < kept.size(); ++i)
    review.lines.push_back(ReviewLine{kept[i].id, kept[i].heads, std::move(match.proposals[i]),
                                      std::move(match.recorded[i]), std::nullopt, kept[i].awaiting});
  review.openReceipts = std::move(match.openReceipts);
  return review;
}

}  // namespace moraven::bank
