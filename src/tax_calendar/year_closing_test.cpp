/*
 * Builds the closing checklist on a test workspace with the clock fixed at noon on 2026-02-15,
 * when 2025 is over. The tests shape the workspace by changing the profile, recording a filing or
 * inserting bank rows directly, then call closing() and pick out single checks by their code. The
 * last test goes through the year_closing command instead, for the JSON it answers and the years
 * it refuses.
 */
#include "tax_calendar/year_closing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "bank_statements/bank_records.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "tax_calendar/filings.hpp"
#include "tax_calendar/test_commands.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {
namespace {

using records::ClosingCheck;
using records::ClosingCheckCode;
using records::ClosingState;
using namespace std::chrono;

class YearClosing : public CommandsOverWorkspace {
 protected:
  // The qualified name reaches the function of the namespace; without it, this method's own name
  // would hide that function.
  void change_profile(const std::function<void(records::AccountingProfile&)>& change) {
    tax_calendar::change_profile(workspace, change);
  }

  // The connection is locked for one statement and released on return, so it is free when
  // build_year_closing locks it. A failed assertion leaves only this helper, and the calling test
  // goes on.
  void run(std::string_view sql, const database::SqlValues& values = {}) {
    auto guard = workspace.storage().lock_workspace_connection();
    ASSERT_TRUE(guard);
    auto done = guard->connection().run(sql, values);
    ASSERT_TRUE(done) << done.error();
  }

  // Stores the account as an event, with its id both in the subject column and in the payload. No
  // statement comes with it, so nothing shows its balances as complete.
  void add_bank_account(const std::string& id) {
    const bank_statements::BankEvent event{.eventId = database::new_uuid_v4(),
                                           .deviceId = database::new_uuid_v4(),
                                           .occurredAt = "2025-01-01T10:00:00+00:00",
                                           .revision = 1,
                                           .change = records::AccountChange<bank_statements::Account>{
                                               {.id = id, .name = "Giro", .startDate = "2025-01-01"}}};
    run("INSERT INTO bank_events(event_id, revision, kind, subject, payload_json) VALUES(?1, 1, 'account', "
        "?2, ?3)",
        {event.eventId, id, records::write_json(event)});
  }

  // Writes the row directly in the wanted state, without an import. It is tied to account 'a', and
  // only the id, date and state vary.
  void add_line(const std::string& id, const std::string& date, const std::string& state) {
    run("INSERT INTO bank_lines(id, account_id, date, amount_cents, counterparty, counterparty_key, purpose, "
        "family, "
        "seen_revision, seen_event, seen_index, state) VALUES(?1, 'a', ?2, -100, 'X', 'x', '', 'csv', 1, "
        "'e', 0, ?3)",
        {id, date, state});
  }

  // EXPECT is used because ASSERT needs a function returning void. After a failure is recorded,
  // the test carries on with an empty list.
  std::vector<ClosingCheck> closing(std::optional<std::string> year) {
    auto checks = build_year_closing(workspace.storage(), year, clock);
    EXPECT_TRUE(checks) << checks.error();
    return checks.value_or(std::vector<ClosingCheck>{});
  }

  // The result points into `checks`, so the list must live as long as the pointer is used. A
  // temporary list serves only within a single expression.
  static const ClosingCheck* find(const std::vector<ClosingCheck>& checks, ClosingCheckCode code) {
    const auto found = std::ranges::find(checks, code, &ClosingCheck::code);
    return found == checks.end() ? nullptr : &*found;
  }

  const Clock clock = Clock::fixed(sys_days{2026y / February / 15} + hours{12});
};

TEST_F(YearClosing, an_empty_year_lists_the_standard_checks_and_the_vat_returns_of_the_year) {
  const auto checks = closing("2025");
  std::vector<ClosingCheckCode> codes;
  for (const ClosingCheck& check : checks) codes.push_back(check.code);
  // The whole sequence is compared, so both the order and the absence of the bank and trade-tax
  // checks are fixed here.
  EXPECT_EQ(codes, (std::vector{ClosingCheckCode::review, ClosingCheckCode::unconfirmed,
                                ClosingCheckCode::paymentConflicts, ClosingCheckCode::foreignCurrency,
                                ClosingCheckCode::yearInputs, ClosingCheckCode::vatReturns,
                                ClosingCheckCode::vatAnnual}));
  EXPECT_EQ(find(checks, ClosingCheckCode::yearInputs)->state, ClosingState::check);
  // No VAT in the books and no returns filed: nothing left to pay with the annual return.
  EXPECT_EQ(find(checks, ClosingCheckCode::vatAnnual)->state, ClosingState::done);
  EXPECT_EQ(find(checks, ClosingCheckCode::vatAnnual)->cents, 0);
  // Monthly returns, none filed: the twelve returns of 2025.
  EXPECT_EQ(find(checks, ClosingCheckCode::vatReturns)->count, 12u);
}

TEST_F(YearClosing, the_annual_vat_balance_is_the_annual_tax_less_what_the_advance_returns_declared) {
  // Nothing is booked, so the annual tax is 0 and the filed January return alone leaves 0 - 12000
  // = -12000.
  ASSERT_TRUE(record_filing_locked(workspace.storage(), {.kind = "vat-return",
                                                         .period = "2025-01",
                                                         .transferTicket = "t",
                                                         .record = "r",
                                                         .reported = {"83:12000"}}));
  // If this amount were counted as a further payment, the balance would be -62000.
  change_profile([](records::AccountingProfile& profile) { profile.vatExtensions["2025"] = 50000; });
  const auto checks = closing("2025");
  const ClosingCheck* annual = find(checks, ClosingCheckCode::vatAnnual);
  ASSERT_NE(annual, nullptr);
  EXPECT_EQ(annual->state, ClosingState::check);
  // The special prepayment counts once: December's return takes it back off.
  EXPECT_EQ(annual->cents, -12000);
  // The filed January return is done; the other eleven of the year are open.
  EXPECT_EQ(find(checks, ClosingCheckCode::vatReturns)->count, 11u);
}

TEST_F(YearClosing, a_dismissed_vat_return_is_not_counted) {
  // The key names the kind of deadline and the period, so March alone is hidden: of twelve open
  // returns eleven remain, although March was never filed.
  change_profile(
      [](records::AccountingProfile& profile) { profile.hiddenHints = {"deadline:vat-return:2025-03"}; });
  EXPECT_EQ(find(closing("2025"), ClosingCheckCode::vatReturns)->count, 11u);
}

TEST_F(YearClosing, counts_the_open_bank_lines_of_the_year_and_accounts_not_complete_up_to_its_end) {
  add_bank_account("a");
  // Of the three lines this one counts: l2 is already assigned, and l3 is dated after the end of
  // 2025.
  add_line("l1", "2025-06-01", "open");
  add_line("l2", "2025-07-01", "assigned");
  add_line("l3", "2026-01-05", "open");
  const auto checks = closing("2025");
  const ClosingCheck* open = find(checks, ClosingCheckCode::bankOpen);
  const ClosingCheck* balance = find(checks, ClosingCheckCode::bankBalance);
  ASSERT_NE(open, nullptr);
  ASSERT_NE(balance, nullptr);
  EXPECT_EQ(open->count, 1u);
  EXPECT_EQ(open->state, ClosingState::open);
  // This counts accounts and not lines: the single account has no statement reaching the end of
  // the year.
  EXPECT_EQ(balance->count, 1u);
  EXPECT_EQ(balance->state, ClosingState::check);
}

TEST_F(YearClosing, a_trade_business_with_a_loss_carried_forward_has_its_trade_tax_return_looked_at) {
  change_profile([](records::AccountingProfile& profile) {
    profile.activity = "trade";
    // Indexing creates the entry for 2025, which is also what turns the yearInputs check to done
    // below.
    profile.years["2025"].tradeTax = records::TradeTaxInputs{.lossCarryforwardCents = 5000};
  });
  const auto checks = closing("2025");
  EXPECT_EQ(find(checks, ClosingCheckCode::yearInputs)->state, ClosingState::done);
  const ClosingCheck* trade = find(checks, ClosingCheckCode::tradeTaxReturn);
  ASSERT_NE(trade, nullptr);
  EXPECT_EQ(trade->state, ClosingState::check);
  // The amount is not the 5000 carried forward; with nothing booked it is 0.
  EXPECT_EQ(trade->cents, 0);
}

TEST_F(YearClosing, a_country_without_rules_gets_an_empty_list) {
  change_profile([](records::AccountingProfile& profile) { profile.country = "AT"; });
  // closing() itself expects success, so an empty list here cannot come from an error.
  EXPECT_TRUE(closing("2025").empty());
}

TEST_F(YearClosing, the_command_answers_the_checklist_and_refuses_a_missing_or_invalid_year) {
  const auto reply = call("year_closing", R"({"year":"2025"})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_TRUE(reply.text().starts_with(R"([{"code":"review",)")) << reply.text();
  // Fixes the order of the fields and that an unset amount is written as null and not left out.
  EXPECT_NE(reply.text().find(R"({"code":"unconfirmed","state":"done","count":0,"cents":null,"lines":[]})"),
            std::string::npos)
      << reply.text();

  const std::string invalid = i18n::translate("core-storage.reportYearInvalid");
  // A missing year and a null one are refused alike, and so is a quarter, which is a period key
  // but not that of a fiscal year.
  for (const std::string args : {R"({})", R"({"year":null})", R"({"year":"2025-Q1"})"}) {
    const auto refused = call("year_closing", args);
    EXPECT_FALSE(refused.ok()) << args;
    EXPECT_EQ(refused.text(), invalid) << args;
  }
}

}  // namespace
}  // namespace moraven::tax_calendar
