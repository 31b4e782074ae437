/*
 * Turns the parts a user accepted for bank lines into receipts, payments and line decisions, in
 * two steps. book_confirmation_parts files a receipt for each book part and puts a pay part in its
 * place. apply_confirmations then settles the pay parts of all lines in one call and decides the
 * lines one by one with the resulting payment entries. Entries are matched to parts purely by
 * position, so both passes over the parts must keep the same order.
 */
#include "bank/confirmation.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "bank/decisions.hpp"
#include "bank/lines.hpp"
#include "bank/overview.hpp"
#include "bank_statements/bank_events.hpp"
#include "i18n/translate.hpp"
#include "payments/bank_settling.hpp"
#include "receipts/saving.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/money.hpp"
#include "tax/cents.hpp"
#include "tax/dates.hpp"
#include "workspace/settings.hpp"

namespace moraven::bank {

namespace {

std::unexpected<std::string> invalid() { return fail(i18n::translate("core-receipts.bankDecisionInvalid")); }

// Whether a receipt may be filed straight from this line. The part's own amount is checked, not
// the line's, so a line can be split over several booked receipts. For -350 cents it accepts a EUR
// expense of 3.50 dated like the line, without VAT, in a category that the country's rules do not
// list as needing a receipt.
bool bookable(const records::BookInput& book, const BankLineRow& line, const CountryBankRules& rules) {
  const records::Receipt& r = book.receipt;
  const std::int64_t a = book.amountCents;
  if (a == 0 || r.kind != (a < 0 ? "expense" : "income") || r.currency != "EUR") return false;
  // The gross amount is a floating-point number in euros, so it is rounded to cents first.
  // Magnitudes are compared because an expense has a negative part but a positive gross; the extra
  // check refuses a negative gross, which the magnitudes would hide.
  if (tax::magnitude(records::round_to_cents(r.grossAmount * 100.0)) != tax::magnitude(a) || r.grossAmount < 0)
    return false;
  if (r.invoiceDate != line.date) return false;
  if (a > 0 && r.taxCase != "standard" && r.taxCase != "small-business" && r.taxCase != "tax-exempt") return false;
  if (a < 0 && (r.vatAmount != 0 || r.deductibleVatAmount != 0)) return false;
  return std::ranges::find(rules.needsReceipt, r.category) == rules.needsReceipt.end();
}

// The versions are those seen when the line was found, so apply_line_decision can refuse if it has
// changed since.
struct Counterpart {
  std::string id;
  std::vector<std::string> versions;
  std::int64_t amountCents = 0;
};

// The open line of the other account that takes the transfer, if any.
Result<std::optional<Counterpart>> find_counterpart(database::Connection& connection, const BankLineRow& line,
                                                    const std::optional<std::string>& own_iban,
                                                    const std::string& other_account, std::int64_t amount,
                                                    const std::set<std::string>& confirmed,
                                                    const std::vector<Counterpart>& taken) {
  database::SqlValue iban;
  if (own_iban) iban = *own_iban;
  // The other side has the opposite sign: -20000 here looks for 20000 there. INT64_MIN cannot be
  // negated in 64 bits, so INT64_MAX stands in instead of an overflow.
  const std::int64_t wanted = amount == INT64_MIN ? INT64_MAX : -amount;
  // Candidates are open, unconflicted lines that are not marked as duplicates, dated at most five
  // days away: for 2025-03-03 that is 2025-02-26 to 2025-03-08. A counterparty IBAN other than
  // ours, on the line or one of its duplicates, rules it out. A line naming our IBAN comes first,
  // then the nearest date, then the earlier one, then the order of being seen.
  auto statement = TRY(connection.prepare(
      "SELECT line.id, line.decision_json FROM bank_lines line\n"
      "WHERE line.account_id = ?1 AND line.same_as IS NULL AND line.conflicted = 0 AND line.state = ?2 "
      "AND line.amount_cents = ?3 AND abs(julianday(line.date) - julianday(?4)) <= ?5 "
      "AND NOT EXISTS (SELECT 1 FROM bank_lines g WHERE (g.id = line.id OR g.same_as = line.id) "
      "AND g.counterparty_iban IS NOT NULL AND (?6 IS NULL OR g.counterparty_iban <> ?6))\n"
      "ORDER BY EXISTS (SELECT 1 FROM bank_lines g WHERE (g.id = line.id OR g.same_as = line.id) "
      "AND g.counterparty_iban = ?6) DESC, abs(julianday(line.date) - julianday(?4)), line.date, "
      "line.seen_revision, line.seen_event, line.seen_index"));
  TRY(statement.bind_all({other_account, std::string("open"), wanted, line.date, std::int64_t{5}, iban}));
  std::optional<std::string> found;
  while (TRY(statement.step())) {
    std::string id = TRY(statement.text(0));
    // Lines confirmed in the same call get their own decision, so taking one as a counterpart
    // would decide it twice.
    if (confirmed.contains(id)) continue;
    // An open line can still hold an assigned decision. If that has a booked or recorded payment,
    // turning the line into a counterpart would withdraw the payment, so the line is passed over;
    // linked payments do not prevent it.
    if (const auto text = TRY(statement.optional_text(1))) {
      const auto decision = records::read_json<records::Decision>(*text);
      const auto* assigned = decision ? std::get_if<records::AssignedDecision>(&*decision) : nullptr;
      if (assigned != nullptr && std::ranges::any_of(assigned->parts, [](const records::Part& part) {
            const auto* payment = std::get_if<records::PaymentPart>(&part);
            return payment != nullptr && payment->origin != records::PartOrigin::linked;
          }))
        continue;
    }
    found = std::move(id);
    break;
  }
  // The loop may have stopped part-way through the rows, so the statement is reset before more
  // queries run.
  TRY(statement.reset());
  if (!found) return std::optional<Counterpart>();
  const auto loaded = TRY(load_bank_line(connection, *found));
  if (!loaded) return std::optional<Counterpart>();
  if (std::ranges::any_of(taken, [&](const Counterpart& c) { return c.id == loaded->id; }))
    return std::optional<Counterpart>();
  return std::optional<Counterpart>(Counterpart{loaded->id, loaded->versions, loaded->amountCents});
}

}  // namespace

Result<std::vector<PreparedConfirmation>> book_confirmation_parts(database::Connection& connection,
                                                                  const std::vector<Confirmation>& confirmations) {
  const auto profile = TRY(workspace::load_accounting_profile(connection));
  const CountryBankRules& rules = country_bank_rules(profile.country);
  std::vector<PreparedConfirmation> prepared;
  for (const Confirmation& confirmation : confirmations) {
    PreparedConfirmation out{confirmation.lineId, confirmation.expectedVersions, {}};
    for (const records::PartInput& part : confirmation.parts) {
      const auto* book = std::get_if<records::BookInput>(&part);
      if (book == nullptr) {
        out.parts.push_back(PreparedPart{part, false});
        continue;
      }
      const BankLineRow line = TRY(require_bank_line(connection, confirmation.lineId));
      if (!bookable(*book, line, rules)) return invalid();
      const records::Receipt filed = TRY(receipts::file_receipt_for_bank_line(connection, book->receipt));
      // No date is set, so apply_confirmations uses the line's date. The flag later becomes the
      // origin `booked`, which lets a withdrawal trash the receipt again.
      out.parts.push_back(PreparedPart{records::PayInput{.amountCents = book->amountCents, .receiptId = filed.id}, true});
    }
    prepared.push_back(std::move(out));
  }
  return prepared;
}

Status apply_confirmations(database::Connection& connection, const std::vector<PreparedConfirmation>& confirmations) {
  struct Loaded {
    BankLineRow line;
    bank_statements::Account account;
  };
  std::vector<Loaded> loaded;
  std::vector<payments::StatementPayment> requests;
  for (const PreparedConfirmation& confirmation : confirmations) {
    BankLineRow line = TRY(require_bank_line(connection, confirmation.lineId));
    auto account = TRY(bank_statements::load_active_bank_account(connection, line.accountId));
    if (!account) return fail(i18n::translate("core-receipts.bankAccountMissing"));
    for (const PreparedPart& prepared : confirmation.parts) {
      const auto* pay = std::get_if<records::PayInput>(&prepared.part);
      if (pay == nullptr) continue;
      // Canonical dates compare correctly as text, so `>` refuses a payment dated after the bank
      // line. The format has to be checked first for that to hold.
      if (pay->date && (!tax::is_canonical_date(*pay->date) || *pay->date > line.date)) return invalid();
      requests.push_back(payments::StatementPayment{.receiptId = pay->receiptId,
                                                    .expectedVersions = pay->expectedVersions,
                                                    .date = pay->date.value_or(line.date),
                                                    .account = account->bookingAccount,
                                                    .amountCents = pay->amountCents,
                                                    .instalment = pay->instalment,
                                                    .writeOffRest = pay->writeOffRest});
    }
    loaded.push_back(Loaded{std::move(line), std::move(*account)});
  }
  std::vector<std::string> entries;
  if (!requests.empty()) entries = TRY(payments::settle_from_bank_line(connection, receipts::settlement_reads(), requests));

  std::set<std::string> confirmed;
  for (const Loaded& l : loaded) confirmed.insert(l.line.id);
  std::size_t next_entry = 0;
  for (std::size_t i = 0; i < confirmations.size(); ++i) {
    const PreparedConfirmation& confirmation = confirmations[i];
    const Loaded& l = loaded[i];
    records::AssignedDecision decision;
    std::vector<Counterpart> counterparts;
    for (const PreparedPart& prepared : confirmation.parts) {
      const records::PartInput& part = prepared.part;
      if (const auto* pay = std::get_if<records::PayInput>(&part)) {
        // next_entry runs on across the confirmations and advances for pay parts only, in the
        // order the requests were filled. Two lines with two and one pay parts use entries 0, 1
        // and 2.
        decision.parts.push_back(records::PaymentPart{
            pay->amountCents, pay->receiptId, entries.at(next_entry++),
            prepared.booked ? records::PartOrigin::booked : records::PartOrigin::recorded});
      } else if (const auto* link = std::get_if<records::LinkInput>(&part)) {
        decision.parts.push_back(
            records::PaymentPart{link->amountCents, link->receiptId, link->entryId, records::PartOrigin::linked});
      } else if (const auto* transfer = std::get_if<records::TransferInput>(&part)) {
        records::TransferPart out{transfer->amountCents, transfer->accountId, std::nullopt};
        // A transfer without a known account or a matching line is still recorded; its lineId just
        // stays empty.
        if (transfer->accountId) {
          if (auto counterpart = TRY(find_counterpart(connection, l.line, l.account.iban, *transfer->accountId,
                                                      transfer->amountCents, confirmed, counterparts))) {
            out.lineId = counterpart->id;
            counterparts.push_back(std::move(*counterpart));
          }
        }
        decision.parts.push_back(std::move(out));
      } else if (const auto* own = std::get_if<records::PrivateInput>(&part)) {
        decision.parts.push_back(records::PrivatePart{own->amountCents});
      } else {
        // A book part ends here too: it has to pass through book_confirmation_parts first.
        return invalid();
      }
    }
    // The line is decided before its counterparts, because deciding it reopens lines that its
    // previous decision was paired with. In the reverse order, a counterpart just pointed at this
    // line could be opened again.
    TRY(apply_line_decision(connection, confirmation.lineId, confirmation.expectedVersions, decision, Forgo::no));
    // The counterpart takes its full amount as one transfer back to this line. That single part is
    // what reopen_counterparts looks for when this side changes later.
    for (const Counterpart& counterpart : counterparts)
      TRY(apply_line_decision(connection, counterpart.id, counterpart.versions,
                              records::AssignedDecision{{records::TransferPart{
                                  counterpart.amountCents, l.line.accountId, l.line.id}}},
                              Forgo::no));
  }
  return {};
}

}  // namespace moraven::bank
