/*
 * Runs the hand-over against a real workspace, first as a direct call and then through the
 * registered command. The fixture writes the profile, filings, notices and paid receipts into the
 * same storage the function reads, so each test sets up its facts, asks for the year and looks at
 * the rows. Rows are found by their translated label, because a row carries no key to search by
 * here. The command tests put the same workspace into an application and compare the reply text.
 */
#include "tax_calendar/income_tax_handover.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "reports/test_support.hpp"
#include "tax_calendar/assessments.hpp"
#include "tax_calendar/filings.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {
// Declared by hand for the command fixture; it has to stay outside the unnamed namespace below, or
// it would name a different function that is never defined.
void register_commands(app::CommandRegistry& registry);

namespace {

using income_tax::HandoverRow;
using income_tax::HandoverSource;
using income_tax::IncomeTaxHandover;

// business() comes first in each test, since the country and the activity it stores decide which
// rows can appear; the other helpers add facts on top.
class IncomeTaxHandoverTest : public reports::test::ReportWorkspace {
 protected:
  // Stores the profile and then the invoice profile as a setting of its own, because the tax
  // number and the sender's place are not read from the accounting profile. A second call in one
  // test replaces the first, which the command test uses to change the country.
  void business(std::string activity, std::string country = "DE", std::string advisor_number = "") {
    records::AccountingProfile profile = workspace::default_accounting_profile();
    profile.advisorNumber = std::move(advisor_number);
    profile.country = std::move(country);
    profile.activity = std::move(activity);
    profile.businessDescription = "Fahrradwerkstatt";
    profile.tradeTaxRate = 400;
    set_profile(profile);
    auto guard = listing_.guard();
    ASSERT_TRUE(database::write_setting(
        guard.connection(), "invoice_profile",
        R"({"taxNumber":"21/815/08150","sender":{"postalCode":"10115","city":"Berlin"}})"));
  }
  // Kind and period together identify what was sent; ticket and record are filler that the tests
  // don't look at.
  void filed(std::string kind, std::string period) {
    const auto filing = record_filing_locked(storage(), {.kind = std::move(kind),
                                                         .period = std::move(period),
                                                         .transferTicket = "et1a2b3c4d",
                                                         .record = "<Elster>sent data</Elster>"});
    ASSERT_TRUE(filing) << filing.error();
  }
  // The date is the same for every notice, so tests that call this differ only in tax, year and
  // amount.
  void notice(std::string tax, std::int32_t year, std::int64_t cents) {
    const auto recorded = record_assessment_locked(
        storage(),
        tax_events::Assessment{
            .tax = std::move(tax), .year = year, .dated = "2026-05-04", .assessedCents = cents},
        std::nullopt);
    ASSERT_TRUE(recorded) << recorded.error();
  }
  // Stores a receipt marked as an income-tax payment and then pays it in full on the same day. The
  // id is fixed, so a second call within one test would reuse the same receipt id.
  void income_tax_prepayment(std::string period, std::string paid_on, std::int64_t cents) {
    records::Receipt r = listing::test::bill("e0000000-0000-4000-8000-000000000001", "Finanzamt", paid_on);
    r.taxPayment = records::TaxPayment{.tax = "income-tax", .period = std::move(period)};
    listing::test::set_plain_amount(r, cents);
    listing_.store(r);
    listing_.pay(r.id, {listing::test::payment(std::move(paid_on), cents)});
  }
  // For tests that expect a hand-over. A function with a return value can't use ASSERT, so a
  // failure is recorded with EXPECT and an empty hand-over is returned instead of dereferencing
  // nothing.
  IncomeTaxHandover handover(std::int32_t year) {
    auto answer = income_tax_handover(storage(), year);
    EXPECT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer && *answer);
    return answer && *answer ? **answer : IncomeTaxHandover{};
  }
};

// Returns null when no row has the label. The pointer leads into handover.rows, so the hand-over
// must be a named variable that outlives it, as it is in the tests.
const HandoverRow* row_labelled(const IncomeTaxHandover& handover, std::string_view key) {
  const std::string label = i18n::translate(key);
  for (const HandoverRow& row : handover.rows)
    if (row.field == label) return &row;
  return nullptr;
}

TEST_F(IncomeTaxHandoverTest, refuses_years_outside_the_report_years) {
  business("trade");
  // One year below the range, one above it and a negative one: -2025 becomes 4294965271 as an
  // unsigned number and fails the same upper limit as 2101.
  for (std::int32_t year : {1999, 2101, -2025}) {
    const auto answer = income_tax_handover(storage(), year);
    ASSERT_FALSE(answer) << year;
    EXPECT_EQ(answer.error(), i18n::translate("core-storage.reportYearInvalid")) << year;
  }
}

TEST_F(IncomeTaxHandoverTest, a_country_without_income_tax_rules_has_no_handover) {
  business("trade", "AT");
  const auto answer = income_tax_handover(storage(), 2025);
  ASSERT_TRUE(answer) << answer.error();
  // The call succeeds and carries no value, which keeps "no rules for this country" apart from an
  // error.
  EXPECT_FALSE(*answer);
}

TEST_F(IncomeTaxHandoverTest, self_employed_work_is_handed_over_on_anlage_s_without_trade_tax) {
  business("self-employed");
  // The trade-tax notice is recorded on purpose: the missing trade-tax rows below then follow from
  // the activity and not from a lack of data.
  notice("trade", 2025, 123'400);
  income_tax_prepayment("2025-Q2", "2025-06-10", 75'000);
  filed("euer", "2025");
  const IncomeTaxHandover answer = handover(2025);
  EXPECT_EQ(answer.year, 2025);
  EXPECT_TRUE(answer.euerSent);
  ASSERT_FALSE(answer.rows.empty());
  EXPECT_EQ(answer.rows.front().form, "Anlage S");
  EXPECT_FALSE(row_labelled(answer, "core-accounting.handoverTradeTax"));
  EXPECT_FALSE(row_labelled(answer, "core-accounting.handoverMeasure"));
  const HandoverRow* number = row_labelled(answer, "core-accounting.handoverTaxNumber");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->text, "21/815/08150");
  const HandoverRow* prepayments = row_labelled(answer, "core-accounting.handoverPrepayments");
  ASSERT_TRUE(prepayments);
  // The one paid receipt of 75'000 cents comes back unchanged, marked as taken from payments.
  EXPECT_EQ(prepayments->cents, 75'000);
  EXPECT_EQ(prepayments->source, HandoverSource::payments);
}

TEST_F(IncomeTaxHandoverTest, a_trade_takes_its_trade_tax_from_the_notice_of_the_year) {
  business("trade");
  notice("trade", 2025, 123'400);
  // Each filing matches in one respect only: the first is an EÜR of another year, the second
  // another kind for the right year. Neither may set euerSent.
  filed("euer", "2024");
  filed("vat-return", "2025");
  const IncomeTaxHandover answer = handover(2025);
  EXPECT_FALSE(answer.euerSent);
  ASSERT_FALSE(answer.rows.empty());
  EXPECT_EQ(answer.rows.front().form, "Anlage G");
  const HandoverRow* trade_tax = row_labelled(answer, "core-accounting.handoverTradeTax");
  ASSERT_TRUE(trade_tax);
  // The amount equals the notice and its source says so, so the recorded notice wins over a
  // computed trade tax.
  EXPECT_EQ(trade_tax->cents, 123'400);
  EXPECT_EQ(trade_tax->source, HandoverSource::notice);
  EXPECT_TRUE(row_labelled(answer, "core-accounting.handoverMeasure"));
}

TEST_F(IncomeTaxHandoverTest, a_fiscal_year_without_a_preview_leaves_the_profit_open) {
  // A DATEV number with letters keeps the fiscal year from being reviewed.
  business("trade", "DE", "12ab");
  const IncomeTaxHandover answer = handover(2025);
  EXPECT_TRUE(answer.profitOpen);
  EXPECT_FALSE(answer.euerSent);
  const HandoverRow* earnings = row_labelled(answer, "core-accounting.handoverEarnings");
  // The row is still there when the profit is open; it is marked as an estimate instead of being
  // left out.
  ASSERT_TRUE(earnings);
  EXPECT_EQ(earnings->source, HandoverSource::estimate);
}

class IncomeTaxHandoverCommand : public IncomeTaxHandoverTest {
 protected:
  // The commands are registered and the fixture's workspace is put into the application's state
  // before any call, so the command reads what business() has stored.
  IncomeTaxHandoverCommand() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(listing_.ws.shared());
  }
  ~IncomeTaxHandoverCommand() override { app.shutdown(); }
  app::Reply call(const std::string& args) { return app::invoke_command(app, "income_tax_handover", args); }

  app::Application app;
};

TEST_F(IncomeTaxHandoverCommand, answers_the_handover_null_or_the_failure) {
  business("trade");
  const app::Reply reply = call(R"({"year":2025})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  // Only the start and the end of the text are compared, which fixes the order of the outer fields
  // without tying the test to every row.
  EXPECT_TRUE(reply.text().starts_with(R"({"year":2025,"rows":[{"form":"Anlage G",)")) << reply.text();
  EXPECT_TRUE(reply.text().ends_with(R"(],"euerSent":false,"profitOpen":false})")) << reply.text();

  const app::Reply refused = call(R"({"year":1999})");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-storage.reportYearInvalid"));

  business("trade", "AT");
  // The absent hand-over becomes a null reply, while the refused year above is a failed reply with
  // the message.
  EXPECT_EQ(call(R"({"year":2025})"), app::Reply::null());
}

}  // namespace
}  // namespace moraven::tax_calendar
