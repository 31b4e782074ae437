/*
 * Drives the bank commands by name with JSON arguments against a workspace with two accounts, and
 * checks replies, line states and stored events. A test delivers numbered lines to an account,
 * runs commands on them and reads the result back; the number alone leads from a line to its id.
 * An event count taken before a step and compared after it shows whether that step wrote anything.
 * Refusals are compared with the translated message, so the reason is checked and not just the
 * failure.
 */
#include "bank/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank {
namespace {

using testing_support::BankCommandWorkspace;
using testing_support::line_of;

// The empty date and zero amount are fillers: the lookups below work only as long as line_of
// derives the id from n alone.
std::string id_of(int n) { return line_of(n, "", 0).id; }

class LineCommands : public BankCommandWorkspace {
 protected:
  LineCommands() {
    // The stated balance lies on the day before the start date; the overview test counts on these
    // 100000 cents.
    giro = account(R"({"name":"Giro","startDate":"2025-01-01","statedBalance":{"date":"2024-12-31","cents":100000}})");
    savings = account(R"({"name":"Tagesgeld","startDate":"2025-01-01"})");
  }

  // A line that is not found gives the word "missing", so an expectation on its state fails with a
  // readable value.
  std::string state_of(int n) {
    const auto found = line(id_of(n));
    return found.is_null() ? "missing" : found.find("state")->as_string();
  }

  std::string giro;
  std::string savings;
};

TEST_F(LineCommands, a_payment_part_is_refused_before_the_database_and_transfer_and_private_parts_pass) {
  deliver(giro, {line_of(1, "2025-03-01", -30000)});
  const auto events = bank_events();
  // The part's amount equals the line's, so a wrong sum cannot be what causes this refusal.
  EXPECT_EQ(decide(id_of(1), R"({"state":"assigned","parts":[{"kind":"payment","amountCents":-30000,)"
                             R"("receiptId":"7d444840-9dc0-11d1-b245-5ffdce74fad2",)"
                             R"("entryId":"7d444840-9dc0-11d1-b245-5ffdce74fad3"}]})")
                .text(),
            i18n::translate("core-receipts.bankDecisionInvalid"));
  EXPECT_EQ(bank_events(), events);
  // The parts add up to the line: -25000 - 5000 = -30000. Doubled braces are fmt escapes for the
  // single braces of the JSON.
  const auto decided = decide(id_of(1), fmt::format(R"({{"state":"assigned","parts":[{{"kind":"transfer",)"
                                                    R"("amountCents":-25000,"accountId":"{}"}},)"
                                                    R"({{"kind":"private","amountCents":-5000}}]}})",
                                                    savings));
  ASSERT_TRUE(decided.ok()) << decided.text();
  EXPECT_EQ(ok(decided).find("state")->as_string(), "assigned");
}

TEST_F(LineCommands, stale_versions_wrong_sums_and_own_account_transfers_are_refused) {
  deliver(giro, {line_of(1, "2025-03-01", -1000)});
  // Taken before the line is ignored, so the versions sent afterwards are out of date.
  const std::string seen = versions_of(id_of(1));
  ASSERT_TRUE(decide(id_of(1), R"({"state":"ignored"})").ok());
  EXPECT_EQ(call("decide_bank_line",
                 fmt::format(R"({{"lineId":"{}","expectedVersions":{},"decision":{{"state":"open"}}}})", id_of(1), seen))
                .text(),
            i18n::translate("core-receipts.bankLineChanged"));
  // One cent short of the line's -1000 is enough for a refusal.
  EXPECT_EQ(decide(id_of(1), R"({"state":"assigned","parts":[{"kind":"private","amountCents":-999}]})").text(),
            i18n::translate("core-receipts.bankPartsSum"));
  // The sum is right this time and the account exists, but it is the one the line itself belongs
  // to; that gets the same message as a missing account.
  EXPECT_EQ(decide(id_of(1), fmt::format(R"({{"state":"assigned","parts":[{{"kind":"transfer","amountCents":-1000,)"
                                         R"("accountId":"{}"}}]}})",
                                         giro))
                .text(),
            i18n::translate("core-receipts.bankAccountMissing"));
}

TEST_F(LineCommands, repeating_a_decision_writes_nothing) {
  deliver(giro, {line_of(1, "2025-03-01", -1000)});
  ASSERT_TRUE(decide(id_of(1), R"({"state":"awaiting","note":"Rechnung folgt"})").ok());
  // Counted after the first decision, so only the repetition is measured.
  const auto events = bank_events();
  ASSERT_TRUE(decide(id_of(1), R"({"state":"awaiting","note":"Rechnung folgt"})").ok());
  EXPECT_EQ(bank_events(), events);
}

TEST_F(LineCommands, a_rule_is_made_once_and_decides_the_next_open_line_of_the_counterparty) {
  deliver(giro, {line_of(1, "2025-03-01", -1000), line_of(2, "2025-03-02", -2000, "Muster Gmbh")});
  const auto first = ok(call("add_bank_rule", fmt::format(R"({{"lineId":"{}"}})", id_of(1))));
  EXPECT_EQ(state_of(1), "private");
  EXPECT_EQ(state_of(2), "private");
  ASSERT_TRUE(call("release_bank_line",
                   fmt::format(R"({{"lineId":"{}","expectedVersions":[],"forgo":false}})", id_of(2)))
                  .ok());
  EXPECT_EQ(state_of(2), "open");
  const auto events = bank_events();
  const auto second = ok(call("add_bank_rule", fmt::format(R"({{"lineId":"{}"}})", id_of(2))));
  EXPECT_EQ(second.find("id")->as_string(), first.find("id")->as_string());
  EXPECT_EQ(state_of(2), "private");
  EXPECT_EQ(bank_events(), events + 1);  // the decision, no second rule

  // An unknown rule id is answered with null, not with an error, and writes no event.
  EXPECT_EQ(call("remove_bank_rule", R"({"ruleId":"7d444840-9dc0-11d1-b245-5ffdce74fad2"})").text(), "null");
  EXPECT_EQ(bank_events(), events + 1);
  ASSERT_TRUE(call("remove_bank_rule", fmt::format(R"({{"ruleId":"{}"}})", first.find("id")->as_string())).ok());
  EXPECT_EQ(state_of(1), "open");
}

TEST_F(LineCommands, a_rule_needs_someone_it_could_apply_to) {
  // The counterparty "--" has no letter or digit, so a rule would have nothing to recognise it by.
  deliver(giro, {line_of(1, "2025-03-01", -1000, "--")});
  EXPECT_EQ(call("add_bank_rule", fmt::format(R"({{"lineId":"{}"}})", id_of(1))).text(),
            i18n::translate("core-receipts.bankRuleNeedsCounterparty"));
  EXPECT_EQ(call("add_bank_rule", R"({"lineId":"ffffffffffffffffffffffffffffffff"})").text(),
            i18n::translate("core-receipts.bankLineMissing"));
}

TEST_F(LineCommands, duplicate_answers_join_and_split_groups) {
  deliver(giro, {line_of(1, "2025-03-01", -1999), line_of(2, "2025-03-05", -1999), line_of(3, "2025-03-09", -1999)});
  deliver(savings, {line_of(9, "2025-03-01", -1999)});
  EXPECT_EQ(call("answer_bank_duplicate",
                 fmt::format(R"({{"lineId":"{}","otherId":"{}","same":true}})", id_of(1), id_of(9)))
                .text(),
            i18n::translate("core-receipts.bankDuplicateInvalid"));
  for (int other : {2, 3})
    ASSERT_TRUE(call("answer_bank_duplicate",
                     fmt::format(R"({{"lineId":"{}","otherId":"{}","same":true}})", id_of(1), id_of(other)))
                    .ok());
  EXPECT_EQ(line(id_of(1)).find("duplicates")->as_unsigned(), 2u);
  EXPECT_TRUE(line(id_of(2)).is_null());

  const auto events = bank_events();
  ASSERT_TRUE(call("answer_bank_duplicate",
                   fmt::format(R"({{"lineId":"{}","otherId":"{}","same":false}})", id_of(1), id_of(2)))
                  .ok());
  EXPECT_EQ(bank_events(), events + 3);
  EXPECT_EQ(line(id_of(1)).find("duplicates")->as_unsigned(), 0u);
  EXPECT_EQ(line(id_of(2)).find("duplicates")->as_unsigned(), 1u);
}

TEST_F(LineCommands, duplicate_candidates_lie_within_ten_days_and_have_the_same_amount) {
  deliver(giro, {line_of(1, "2025-01-05", -1999), line_of(2, "2025-01-15", -1999), line_of(3, "2025-01-16", -1999),
                 line_of(4, "2025-01-06", -2000)});
  const auto reply = ok(call("bank_duplicates", fmt::format(R"({{"lineId":"{}"}})", id_of(1))));
  const auto& candidates = reply.find("candidates")->as_array();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].find("id")->as_string(), id_of(2));
  EXPECT_EQ(candidates[0].find("family")->as_string(), "csv");
}

TEST_F(LineCommands, the_list_pages_searches_and_counts_every_state) {
  deliver(giro, {line_of(1, "2025-03-01", -1000, "Mietservice", "x"), line_of(2, "2025-03-02", -2000, "Bank", "MIETE MAI"),
                 line_of(3, "2025-03-03", -3000, "Bäcker", "Brot")});
  ASSERT_TRUE(decide(id_of(3), R"({"state":"awaiting"})").ok());
  const auto found = ok(call("bank_lines", R"({"request":{"page":0,"pageSize":0,"search":" MIET "}})"));
  EXPECT_EQ(found.find("totalItems")->as_unsigned(), 2u);
  EXPECT_EQ(found.find("items")->as_array().size(), 1u);
  EXPECT_EQ(found.find("items")->as_array()[0].find("id")->as_string(), id_of(2));
  const auto awaiting = ok(call("bank_lines", R"({"request":{"page":0,"pageSize":50,"state":"awaiting"}})"));
  EXPECT_EQ(awaiting.find("totalItems")->as_unsigned(), 1u);
  // The counts ignore the state filter: the two open lines are counted although only awaiting ones
  // are listed.
  EXPECT_EQ(awaiting.find("counts")->find("open")->as_unsigned(), 2u);
  // A request without a page number is refused instead of starting at page 0.
  EXPECT_FALSE(call("bank_lines", R"({"request":{"pageSize":50}})").ok());
}

TEST_F(LineCommands, the_overview_carries_the_balance_forward_and_lists_the_booking_options) {
  deliver(giro, {line_of(1, "2025-01-03", -2500)});
  const auto overview = ok(call("bank_overview", "{}"));
  const auto& accounts = overview.find("accounts")->as_array();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].find("name")->as_string(), "Giro");
  // 100000 - 2500 = 97500 cents, dated with the day of the last line.
  EXPECT_EQ(records::write_value(*accounts[0].find("balances")),
            R"({"balance":{"cents":97500,"date":"2025-01-03"},"completeUntil":null,"gap":null})");
  EXPECT_EQ(accounts[0].find("counts")->find("open")->as_unsigned(), 1u);
  EXPECT_EQ(overview.find("bookings")->as_array().size(), 7u);
}

TEST_F(LineCommands, private_totals_sum_private_parts_and_rule_made_lines) {
  deliver(giro, {line_of(1, "2025-03-01", -30000), line_of(2, "2025-03-02", 1000, "Oma"),
                 line_of(3, "2025-03-03", -10, "Kiosk")});
  ASSERT_TRUE(decide(id_of(1), fmt::format(R"({{"state":"assigned","parts":[{{"kind":"transfer",)"
                                           R"("amountCents":-25000,"accountId":"{}"}},)"
                                           R"({{"kind":"private","amountCents":-5000}}]}})",
                                           savings))
                  .ok());
  ASSERT_TRUE(call("add_bank_rule", fmt::format(R"({{"lineId":"{}"}})", id_of(2))).ok());
  EXPECT_EQ(call("bank_private_totals", R"({"from":"2025-03-01","to":"2025-03-31"})").text(),
            fmt::format(R"({{"withdrawalsCents":5000,"depositsCents":1000,"accounts":["{}"],)"
                        R"("until":"2025-03-03","open":1}})",
                        giro));
  // A period without lines gives null, not totals of zero.
  EXPECT_EQ(call("bank_private_totals", R"({"from":"2024-01-01","to":"2024-12-31"})").text(), "null");
}

}  // namespace
}  // namespace moraven::bank
