/*
 * Checks how an account's balance follows from stated balances and bank lines, and how accounts
 * are listed with counts of their lines. The first fixture hands one account with a stated balance
 * and one line to account_balances, and its tests add further balances or lines before comparing.
 * The second records accounts and lines in the bare workspace and reads them back through
 * bank_line_counts.
 */
#include "bank_statements/account_overview.hpp"

#include "bank_statements/test_support.hpp"

namespace moraven::bank_statements {
namespace {

using testing_support::account_named;
using testing_support::BankWorkspace;

class AccountBalances : public BankWorkspace {
 protected:
  AccountBalances() {
    // giro has its own initialiser, so it is already built when this body runs.
    giro.statedBalance = Balance{"2024-12-31", 100000};
    add_line("l1", "a", "2025-01-03", -2500);
  }
  BalanceState balances() {
    auto state = account_balances(db(), giro);
    EXPECT_TRUE(state.has_value()) << state.error();
    return state.value_or(BalanceState{});
  }
  Account giro = account_named("a", "Giro");
};

TEST_F(AccountBalances, one_stated_balance_gives_the_balance_but_no_completeness) {
  EXPECT_EQ(balances(), (BalanceState{Balance{"2025-01-03", 97500}, std::nullopt, std::nullopt}));
}

TEST_F(AccountBalances, a_second_balance_that_agrees_completes_the_account_up_to_it) {
  add_balance("a", "2025-01-31", 97500);
  EXPECT_EQ(balances(), (BalanceState{Balance{"2025-01-31", 97500}, "2025-01-31", std::nullopt}));
}

TEST_F(AccountBalances, a_second_balance_that_disagrees_names_the_gap) {
  add_balance("a", "2025-01-31", 97000);
  // The lines lead to 100000 - 2500 = 97500, so the stated 97000 is off by -500; the gap starts
  // the day after the first balance.
  EXPECT_EQ(balances().gap, (BalanceGap{"2025-01-01", "2025-01-31", -500}));
  EXPECT_EQ(balances().completeUntil, std::nullopt);
}

TEST_F(AccountBalances, balances_before_the_opening_day_are_ignored_and_a_statement_replaces_the_stated_one) {
  add_balance("a", "2024-12-30", 5);
  add_balance("a", "2024-12-31", 90000);
  add_line("l2", "a", "2025-02-10", 1000);
  // 90000 takes the place of 100000 for the same day, then 90000 - 2500 + 1000 = 88500.
  EXPECT_EQ(balances().balance, (Balance{"2025-02-10", 88500}));
}

TEST_F(AccountBalances, duplicates_do_not_move_the_balance) {
  // The last argument makes l2 a duplicate of l1; counted twice, the balance would be 95000.
  add_line("l2", "a", "2025-01-03", -2500, "open", "l1");
  EXPECT_EQ(balances().balance, (Balance{"2025-01-03", 97500}));
}

class Overview : public BankWorkspace {};

TEST_F(Overview, lists_open_accounts_by_lower_cased_name_before_closed_ones) {
  record_account(account_named("1", "Zeta", true));
  record_account(account_named("2", "Beta"));
  // Plain byte order would put "Beta" before "alpha", since capitals sort first.
  record_account(account_named("3", "alpha"));
  auto accounts = bank_line_counts(db());
  ASSERT_TRUE(accounts.has_value()) << accounts.error();
  std::vector<std::string> names;
  for (const OverviewAccount& account : *accounts) names.push_back(account.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Zeta"}));
}

TEST_F(Overview, counts_group_heads_per_state_and_an_unknown_state_as_open) {
  record_account(account_named("a", "Giro"));
  add_line("l1", "a", "2025-03-01", 100);
  add_line("l2", "a", "2025-03-05", 100, "assigned");
  // A duplicate of l1, so neither the open count nor lastDate (which stays at 2025-03-05) takes it
  // in.
  add_line("l3", "a", "2025-03-09", 100, "open", "l1");
  add_line("l4", "a", "2025-03-02", 100, "someday");
  // No account "gone" is recorded, so this line must not add an entry to the list.
  add_line("l5", "gone", "2025-04-01", 100);
  auto accounts = bank_line_counts(db());
  ASSERT_TRUE(accounts.has_value()) << accounts.error();
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ(accounts->front().counts, (LineCounts{.open = 2, .assigned = 1}));
  EXPECT_EQ(accounts->front().lastDate, "2025-03-05");
  EXPECT_EQ(accounts->front().balances, BalanceState{});
}

}  // namespace
}  // namespace moraven::bank_statements
