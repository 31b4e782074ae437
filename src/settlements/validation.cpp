/*
 * Checks a settlement in stages and returns the message of the first rule it breaks: the list
 * sizes and advances, then each entry, then the lender, and last the financing terms. The order
 * matters, because the sums and date comparisons of the later stages rely on amounts and dates the
 * entry check has already accepted. The two helpers at the end make a new entry and take entries
 * out of a history.
 */
#include "settlements/validation.hpp"

#include <cmath>
#include <optional>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "records/money.hpp"
#include "tax/cents.hpp"
#include "tax/dates.hpp"

namespace moraven::settlements {

namespace {

using records::Entry;
using records::EntryKind;

constexpr std::size_t kMaxEntries = 1000;
constexpr std::size_t kMaxAdvances = 100;
constexpr std::size_t kMaxLenderBytes = 2000;
// In cents, so 100,000,000,000.00 in whole units of the currency.
constexpr std::uint64_t kAmountLimit = 10'000'000'000'000;
constexpr double kMaxForeignUnitsPerEur = 1'000'000'000;

bool within_limit(std::int64_t cents) { return tax::magnitude(cents) <= kAmountLimit; }

int sign_of(std::int64_t value) { return (value > 0) - (value < 0); }

// A date as year-month-day with the numbers not necessarily padded.
std::optional<tax::Date> read_date(std::string_view text) {
  // "2026-3-2" reads as 2 March 2026. "2026-003-02" fails, because after two digits of the month a
  // dash must follow.
  std::size_t at = 0;
  auto number = [&](std::size_t max_digits) -> std::optional<unsigned> {
    std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && at - start < max_digits && text[at] >= '0' && text[at] <= '9')
      value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    if (at == start) return std::nullopt;
    return value;
  };
  // Moves on even when the character is no dash; that does no harm, as the callers then give up.
  auto dash = [&] { return at < text.size() && text[at++] == '-'; };
  auto year = number(4);
  if (!year || !dash()) return std::nullopt;
  auto month = number(2);
  if (!month || !dash()) return std::nullopt;
  auto day = number(2);
  if (!day || at != text.size()) return std::nullopt;
  tax::Date date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month), std::chrono::day(*day)};
  // The digits alone would let through the 30th of February or month 13.
  if (!date.ok()) return std::nullopt;
  return date;
}

// An exchange rate is only sound on a payment whose euro amount it explains
// to the cent.
bool exchange_rate_sound(const Entry& entry) {
  // The caller must have checked that the entry has a rate.
  const auto& rate = *entry.exchangeRate;
  if (entry.kind != EntryKind::payment || !entry.eurAmountCents) return false;
  auto requested = read_date(rate.requestedDate);
  // The requested date is brought into padded form before the comparison, so "2026-3-2" matches an
  // entry of "2026-03-02".
  if (!requested || tax::format_iso_date(*requested) != entry.date) return false;
  auto rate_date = read_date(rate.rateDate);
  if (!rate_date || *rate_date > *requested) return false;
  const double units = rate.foreignUnitsPerEur;
  // The finite check is needed for NaN, which would pass both comparisons after it.
  if (!std::isfinite(units) || units <= 0 || units > kMaxForeignUnitsPerEur) return false;
  // 25000 foreign cents at 1.25 per euro give 20000, so stored euro amounts from 19999 to 20001
  // pass.
  const std::int64_t expected = records::round_to_cents(static_cast<double>(entry.amountCents) / units);
  // Computed in 128 bits, since the rate is checked before the amounts are held to their limit and
  // a 64-bit difference could overflow.
  const auto distance = static_cast<__int128>(*entry.eurAmountCents) - expected;
  return distance >= -1 && distance <= 1;
}

bool bank_account_sound(const std::string& account) {
  if (account.empty() || account.size() > 16) return false;
  for (char c : account)
    if (c < '0' || c > '9') return false;
  return true;
}

bool entry_sound(const Entry& entry) {
  const bool rate_faulty = entry.exchangeRate && !exchange_rate_sound(entry);
  if (!database::parses_as_uuid(entry.id) || !tax::is_canonical_date(entry.date)) return false;
  const std::int64_t a = entry.amountCents;
  // An amount of 0 is allowed just for an entry that carries reminder charges.
  if (a == 0 ? !entry.reminderCents : !within_limit(a)) return false;
  // The euro amount must share the sign of the amount and not be 0, which also means that an entry
  // of 0 cents cannot have one.
  if (entry.eurAmountCents &&
      (*entry.eurAmountCents == 0 || !within_limit(*entry.eurAmountCents) || sign_of(*entry.eurAmountCents) != sign_of(a)))
    return false;
  if (entry.interestCents < 0 || static_cast<std::uint64_t>(entry.interestCents) > kAmountLimit) return false;
  // VAT of 0 is accepted whatever the sign of the payment.
  if (entry.vatEurCents && (!within_limit(*entry.vatEurCents) || entry.kind != EntryKind::payment ||
                            (*entry.vatEurCents != 0 && sign_of(*entry.vatEurCents) != sign_of(a))))
    return false;
  if (entry.bankAccount && (!bank_account_sound(*entry.bankAccount) || entry.kind == EntryKind::financing))
    return false;
  if (entry.reminderCents && (entry.kind != EntryKind::payment || *entry.reminderCents < 1 ||
                              static_cast<std::uint64_t>(*entry.reminderCents) > kAmountLimit))
    return false;
  if (entry.kind == EntryKind::repayment && entry.eurAmountCents) return false;
  if (entry.kind != EntryKind::repayment && (entry.interestCents != 0 || entry.specialRepayment)) return false;
  if (entry.kind == EntryKind::discount && (entry.eurAmountCents || entry.bankAccount)) return false;
  if (entry.cash && entry.kind != EntryKind::payment && entry.kind != EntryKind::repayment) return false;
  // A set-off moves no money: it must be a positive payment without cash, euro amount or reminder
  // charges. As a rate needs a euro amount, it cannot have a rate either.
  if (entry.offsetReceiptId)
    return entry.kind == EntryKind::payment && !entry.eurAmountCents && !entry.cash && a > 0 &&
           !entry.reminderCents && database::parses_as_uuid(*entry.offsetReceiptId) && !rate_faulty;
  return !rate_faulty;
}

Status refuse(std::string_view key) { return fail(i18n::translate(key)); }

Status check_financing_terms(const records::Settlement& settlement, std::int64_t financed) {
  const records::FinancingTerms& terms = *settlement.financingTerms;
  if (financed <= 0) return refuse("core-receipts.financingTermsInvalid");
  __int128 repaid = 0;
  for (const Entry& entry : settlement.entries)
    if (entry.kind == EntryKind::repayment)
      repaid += static_cast<__int128>(entry.amountCents) + entry.interestCents;
  // Tested before the other limits, so that repayments beyond the contract get their own message.
  // With a total of 110000, repayments of 60000 and 50000 plus 3000 interest make 113000 and are
  // refused.
  if (terms.totalRepaymentCents < repaid) return refuse("core-receipts.instalmentsExceedContract");
  if (terms.totalRepaymentCents > static_cast<std::int64_t>(kAmountLimit) || terms.totalRepaymentCents < financed)
    return refuse("core-receipts.financingTermsInvalid");
  if (terms.termMonths && (*terms.termMonths < 1 || *terms.termMonths > 600))
    return refuse("core-receipts.financingTermsInvalid");
  if (terms.firstDueDate) {
    std::optional<std::string_view> payout;
    for (const Entry& entry : settlement.entries)
      if (entry.kind == EntryKind::financing && (!payout || entry.date < *payout)) payout = entry.date;
    // Canonical dates sort as text in calendar order. The earliest payout counts, and an
    // instalment due on that very day passes.
    if (!tax::is_canonical_date(*terms.firstDueDate) || (payout && *terms.firstDueDate < *payout))
      return refuse("core-receipts.firstDueBeforePayout");
  }
  return {};
}

}  // namespace

Status validate_settlement(const records::Settlement& settlement) {
  bool history_sound = settlement.entries.size() <= kMaxEntries && settlement.advances.size() <= kMaxAdvances &&
                       settlement.lender.size() <= kMaxLenderBytes;
  std::set<std::string_view> advances;
  // insert reports false for an id already seen, which is how a repeated advance is found.
  for (const std::string& advance : settlement.advances)
    history_sound = history_sound && advances.insert(advance).second && database::parses_as_uuid(advance);
  if (!history_sound) return refuse("core-receipts.paymentHistoryInvalid");

  std::set<std::string_view> ids;
  // Every amount is within its limit once the entries passed, so the sum of
  // at most 1,000 of them fits.
  std::int64_t financed = 0;
  for (const Entry& entry : settlement.entries) {
    if (!ids.insert(entry.id).second || !entry_sound(entry)) return refuse("core-receipts.paymentDataInvalid");
    if (entry.kind == EntryKind::financing) financed += entry.amountCents;
  }

  // Payouts that cancel out, such as 100000 and -100000, need no lender.
  if (financed != 0) {
    const auto first = settlement.lender.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return refuse("core-receipts.financierMissing");
  }
  // Runs last, as it compares entry dates as text and adds up amounts without checking them again.
  if (settlement.financingTerms) TRY(check_financing_terms(settlement, financed));
  return {};
}

records::Entry new_settlement_entry(records::EntryKind kind, std::string date, std::int64_t amount_cents) {
  return Entry{.id = database::new_uuid_v4(), .kind = kind, .date = std::move(date), .amountCents = amount_cents};
}

std::vector<records::Entry> remove_settlement_entries(std::vector<records::Entry> entries,
                                                      const std::set<std::string>& ids) {
  std::vector<Entry> kept;
  kept.reserve(entries.size());
  std::optional<std::string> removed_date;
  for (Entry& entry : entries) {
    if (ids.contains(entry.id)) {
      // Set again by every removed entry, so a discount directly after a removed discount of the
      // same date goes too.
      removed_date = entry.date;
      continue;
    }
    const bool follows_removed =
        removed_date && entry.kind == EntryKind::discount && entry.date == *removed_date;
    // Forgotten after one entry, whether that entry is kept or dropped, so just the direct
    // neighbour can be taken along.
    removed_date.reset();
    if (!follows_removed) kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace moraven::settlements
