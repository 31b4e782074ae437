/*
 * Tests the settlement check through a table of cases, then the two helpers for entries. Most
 * refused cases start from a settlement that would pass and change one thing, so that the expected
 * message can be traced to a single rule. Expected messages are given as translation keys and
 * compared in translated form.
 */
#include "settlements/validation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

// The rate is fixed at 1.1, so 10000 foreign cents come to 9090.9, rounded to 9091. Euro amounts
// of 9090 and 9092 are one cent off and pass; 9093 is two off and fails.
Entry with_rate(std::int64_t cents, std::int64_t eur, std::string rate_date = "2026-03-02") {
  Entry e = payment("2026-03-02", cents);
  e.eurAmountCents = eur;
  e.exchangeRate = records::ExchangeRateReference{.source = records::ExchangeRateSource::ecb,
                                                  .requestedDate = "2026-03-02",
                                                  .rateDate = std::move(rate_date),
                                                  .foreignUnitsPerEur = 1.1};
  return e;
}

// One payout on 1 March 2026 with a lender and terms. With a total of at least the payout it is
// valid as it stands, so the cases below can break one part of it.
Settlement financed(std::int64_t payout, std::int64_t total) {
  Settlement s{.entries = {entry(EntryKind::financing, "2026-03-01", payout)}, .lender = "Hausbank"};
  s.financingTerms = records::FinancingTerms{.totalRepaymentCents = total};
  return s;
}

struct Case {
  std::string name;
  // A function, so that each settlement is built when its case runs.
  std::function<Settlement()> settlement;
  std::string key;  // empty: valid
};

Settlement one(Entry e) { return paid_by({std::move(e)}); }

template <class F>
Settlement one_changed(F change) {
  // Starts from a sound payment of 10000 cents, so whatever `change` does decides the result.
  Entry e = payment("2026-03-02", 10000);
  change(e);
  return one(std::move(e));
}

TEST(ValidateSettlement, refuses_each_broken_rule_with_its_message) {
  const std::string history = "core-receipts.paymentHistoryInvalid";
  const std::string data = "core-receipts.paymentDataInvalid";
  const std::string terms = "core-receipts.financingTermsInvalid";
  // Where a limit is tested, there is often a case on it and one just beyond, such as lenders of
  // 2,000 and 2,001 bytes.
  const std::vector<Case> cases = {
      {"an empty settlement", [] { return Settlement{}; }, ""},
      {"1,000 entries", [] { return paid_by(std::vector<Entry>(1000, payment("2026-03-02", 1))); }, data},
      {"1,000 entries with their own ids",
       [] {
         Settlement s;
         // Every call draws a new id. The case above copies one payment 1,000 times and is refused
         // for the repeated id, not for the count.
         for (int i = 0; i < 1000; ++i) s.entries.push_back(payment("2026-03-02", 1));
         return s;
       },
       ""},
      {"1,001 entries",
       [] {
         Settlement s;
         // The entries are sound in themselves; one too many is enough, and the count is checked
         // before any entry, hence the history message.
         for (int i = 0; i < 1001; ++i) s.entries.push_back(payment("2026-03-02", 1));
         return s;
       },
       history},
      {"101 advances",
       [] {
         Settlement s;
         // Distinct valid ids, so that just the count above 100 can be the reason.
         for (int i = 0; i < 101; ++i) s.advances.push_back(database::new_uuid_v4());
         return s;
       },
       history},
      {"a lender of 2,001 bytes", [] { return Settlement{.lender = std::string(2001, 'x')}; }, history},
      {"a lender of 2,000 bytes", [] { return Settlement{.lender = std::string(2000, 'x')}; }, ""},
      {"two equal advances",
       [] {
         // The id itself is valid; it is refused because it is listed twice.
         const std::string id = database::new_uuid_v4();
         return Settlement{.advances = {id, id}};
       },
       history},
      {"an advance that is no UUID", [] { return Settlement{.advances = {"abc"}}; }, history},
      {"an advance in braces", [] { return Settlement{.advances = {"{0b6f3f0a-1d5e-4c1f-9a61-3a3d2b1c0d01}"}}; }, ""},
      {"an entry id that is no UUID", [] { return one_changed([](Entry& e) { e.id = "x"; }); }, data},
      {"a one-digit month", [] { return one_changed([](Entry& e) { e.date = "2026-3-02"; }); }, data},
      {"the 30th of February", [] { return one_changed([](Entry& e) { e.date = "2026-02-30"; }); }, data},
      {"0 cents with reminder charges",
       [] { return one_changed([](Entry& e) { e.amountCents = 0, e.reminderCents = 500; }); }, ""},
      {"0 cents without reminder charges", [] { return one_changed([](Entry& e) { e.amountCents = 0; }); }, data},
      {"an amount above the limit",
       [] { return one_changed([](Entry& e) { e.amountCents = 10'000'000'000'001; }); }, data},
      {"a euro amount of the other sign",
       [] { return one_changed([](Entry& e) { e.eurAmountCents = -5; }); }, data},
      {"foreign payment at 9,090", [] { return one(with_rate(10000, 9090)); }, ""},
      {"foreign payment at 9,091", [] { return one(with_rate(10000, 9091)); }, ""},
      {"foreign payment at 9,092", [] { return one(with_rate(10000, 9092)); }, ""},
      {"foreign payment at 9,093", [] { return one(with_rate(10000, 9093)); }, data},
      {"a rate date after the payment", [] { return one(with_rate(10000, 9091, "2026-03-03")); }, data},
      {"a rate requested for another day",
       [] {
         Entry e = with_rate(10000, 9091);
         // The rate date stays at 2 March, but the check already stops at the requested date,
         // which differs from the date of the entry.
         e.exchangeRate->requestedDate = "2026-03-01";
         return one(std::move(e));
       },
       data},
      {"a rate without euro amount",
       [] {
         Entry e = with_rate(10000, 9091);
         // Without a euro amount there is nothing for the rate to explain, so the rate makes the
         // entry faulty.
         e.eurAmountCents.reset();
         return one(std::move(e));
       },
       data},
      {"bank account 1200", [] { return one_changed([](Entry& e) { e.bankAccount = "1200"; }); }, ""},
      {"bank account 12a0", [] { return one_changed([](Entry& e) { e.bankAccount = "12a0"; }); }, data},
      {"an empty bank account", [] { return one_changed([](Entry& e) { e.bankAccount = ""; }); }, data},
      {"a bank account of 17 digits",
       [] { return one_changed([](Entry& e) { e.bankAccount = std::string(17, '1'); }); }, data},
      {"a bank account on a financing",
       [] {
         Settlement s = financed(100000, 110000);
         // The same account number passes on a payment above; here the kind of entry is what rules
         // it out.
         s.entries[0].bankAccount = "1200";
         return s;
       },
       data},
      {"interest on a payment", [] { return one_changed([](Entry& e) { e.interestCents = 10; }); }, data},
      {"interest on a repayment",
       [] { return one_changed([](Entry& e) { e.kind = EntryKind::repayment, e.interestCents = 10; }); }, ""},
      {"a cash discount paid in cash",
       [] { return one_changed([](Entry& e) { e.kind = EntryKind::discount, e.cash = true; }); }, data},
      {"a repayment in cash", [] { return one_changed([](Entry& e) { e.kind = EntryKind::repayment, e.cash = true; }); },
       ""},
      {"VAT in euro on a discount",
       [] { return one_changed([](Entry& e) { e.kind = EntryKind::discount, e.vatEurCents = 100; }); }, data},
      {"reminder charges on a repayment",
       [] { return one_changed([](Entry& e) { e.kind = EntryKind::repayment, e.reminderCents = 100; }); }, data},
      {"a set-off", [] { return one_changed([](Entry& e) { e.offsetReceiptId = database::new_uuid_v4(); }); }, ""},
      {"a set-off paid in cash",
       [] { return one_changed([](Entry& e) { e.offsetReceiptId = database::new_uuid_v4(), e.cash = true; }); },
       data},
      {"a negative set-off",
       [] { return one_changed([](Entry& e) { e.offsetReceiptId = database::new_uuid_v4(), e.amountCents = -5; }); },
       data},
      {"two entries with one id",
       [] {
         // Both copies carry the same id, and the second one is refused.
         Entry e = payment("2026-03-02", 100);
         return paid_by({e, e});
       },
       data},
      {"a financing with a blank lender",
       [] {
         Settlement s = financed(100000, 110000);
         // Not empty, yet without a visible character, so it counts as no lender.
         s.lender = "  ";
         return s;
       },
       "core-receipts.financierMissing"},
      {"terms without a payout",
       [] {
         Settlement s = financed(100000, 110000);
         // With no entries the financed sum is 0. The lender check is then skipped and the terms
         // fail for want of a payout.
         s.entries.clear();
         return s;
       },
       terms},
      {"terms below the financed amount", [] { return financed(100000, 99999); }, terms},
      {"repayments with interest above the terms",
       [] {
         // A total equal to the payout is allowed, so the terms alone would pass.
         Settlement s = financed(100000, 100000);
         Entry repaid = entry(EntryKind::repayment, "2026-04-01", 99990);
         // 99990 plus 11 interest is 100001, one cent above the total. Without the interest the
         // repayment would fit, so this shows that interest counts.
         repaid.interestCents = 11;
         s.entries.push_back(repaid);
         return s;
       },
       "core-receipts.instalmentsExceedContract"},
      {"a term of 0 months",
       [] {
         Settlement s = financed(100000, 110000);
         // A term of 0 is a stated term and is refused; leaving the term out is valid.
         s.financingTerms->termMonths = 0;
         return s;
       },
       terms},
      {"a term of 601 months",
       [] {
         Settlement s = financed(100000, 110000);
         s.financingTerms->termMonths = 601;
         return s;
       },
       terms},
      {"a term of 600 months",
       [] {
         Settlement s = financed(100000, 110000);
         // The longest term allowed; the case before it is one month over.
         s.financingTerms->termMonths = 600;
         return s;
       },
       ""},
      {"the first instalment due on the payout day",
       [] {
         Settlement s = financed(100000, 110000);
         // Equal to the payout date, the earliest due date that passes.
         s.financingTerms->firstDueDate = "2026-03-01";
         return s;
       },
       ""},
      {"the first instalment due the day before the payout",
       [] {
         Settlement s = financed(100000, 110000);
         // One day before the payout, across the end of a month.
         s.financingTerms->firstDueDate = "2026-02-28";
         return s;
       },
       "core-receipts.firstDueBeforePayout"},
  };
  for (const Case& c : cases) {
    auto result = validate_settlement(c.settlement());
    // The error is read in the streamed text just when the expectation fails, so a successful
    // result is not asked for one. In the other branch a settlement wrongly accepted shows up as
    // an empty string against the expected message.
    if (c.key.empty())
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    else
      EXPECT_EQ(result ? "" : result.error(), message(c.key)) << c.name;
  }
}

TEST(NewSettlementEntry, has_a_fresh_canonical_id_and_nothing_optional) {
  const Entry a = new_settlement_entry(EntryKind::payment, "2026-03-02", 500);
  const Entry b = new_settlement_entry(EntryKind::payment, "2026-03-02", 500);
  // Checks the form of the id, while the next line checks that two calls do not share one.
  EXPECT_TRUE(database::is_uuid_text(a.id));
  EXPECT_NE(a.id, b.id);
  // Comparing the whole JSON text also catches an optional field that was set by mistake, since it
  // would add to the text or change it.
  EXPECT_EQ(records::write_json(a),
            R"({"id":")" + a.id + R"(","kind":"payment","date":"2026-03-02","amountCents":500,"eurAmountCents":null,"interestCents":0})");
}

TEST(RemoveSettlementEntries, takes_the_discount_directly_after_a_removed_entry_along) {
  // 98.00 paid and a discount of 2.00 on the same day, the pair that belongs together.
  const Entry paid = payment("2026-03-02", 9800);
  const Entry same_day_discount = entry(EntryKind::discount, "2026-03-02", 200);
  const Entry other_day_discount = entry(EntryKind::discount, "2026-03-05", 200);
  // Has the same date as the removed payment but is no discount, so it must stay.
  const Entry kept = payment("2026-03-02", 100);
  const Entry discount_after_kept = entry(EntryKind::discount, "2026-03-02", 50);

  // The discount goes with its payment although its id was not given.
  EXPECT_EQ(remove_settlement_entries({paid, same_day_discount, kept}, {paid.id}), std::vector<Entry>{kept});
  // A discount of another date stays, even directly after the removed entry.
  EXPECT_EQ(remove_settlement_entries({paid, other_day_discount}, {paid.id}), std::vector<Entry>{other_day_discount});
  // The date of the discount matches the removed payment, but a kept entry stands between them, so
  // the discount belongs to that one and stays.
  EXPECT_EQ(remove_settlement_entries({paid, kept, discount_after_kept}, {paid.id}),
            (std::vector<Entry>{kept, discount_after_kept}));
  // Only the first discount after a removed entry goes with it.
  EXPECT_EQ(remove_settlement_entries({paid, same_day_discount, discount_after_kept}, {paid.id}),
            std::vector<Entry>{discount_after_kept});
}

}  // namespace
}  // namespace moraven::settlements
