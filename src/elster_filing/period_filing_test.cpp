// Which forms a period needs, and checking and sending a period of real
// receipts against the stand-in library through the dispatcher.
#include "elster_filing/period_filing.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"
#include "tax_calendar/filings.hpp"

namespace moraven::elster_filing {
namespace {

// A nullopt period stands for a profile in which no rhythm was chosen.
records::AccountingProfile profile(std::optional<std::string> vat_period, std::string tax_model = "standard") {
  records::AccountingProfile p;
  p.vatPeriod = std::move(vat_period);
  p.taxModel = std::move(tax_model);
  return p;
}

// Has one reported line by default, so that it counts as a report with something to cancel; pass
// an empty list for one without.
records::Filing summary(std::string period, std::vector<std::string> reported = {"L:ATU1"}, bool revoked = false) {
  records::Filing f;
  f.kind = "summary-report";
  f.period = std::move(period);
  f.reported = std::move(reported);
  f.revoked = revoked;
  return f;
}

// One supply of 1,000.00 euros, far below the quarterly limit, so the limit plays no part where
// this is used.
const std::vector<elster::SummaryReportLine> kLines{{"ATU12345678", "L", 100000, {}}};

// The lines are empty throughout, so the summary report can't influence these cases.
TEST(PeriodFilingFlags, the_vat_return_follows_the_profiles_rhythm) {
  const auto month = tax::Period::of_month(2026, 3);
  const auto quarter = tax::Period::of_quarter(2026, 1);
  struct Case {
    std::optional<std::string> period;
    std::string model;
    bool month_sends;
    bool quarter_sends;
  };
  // The third row shows that a missing rhythm behaves like monthly; the last two show that a small
  // business files quarterly whatever period is set.
  const Case cases[] = {{"quarterly", "standard", false, true},
                        {"monthly", "standard", true, false},
                        {std::nullopt, "standard", true, false},
                        {"yearly", "standard", false, false},
                        {"yearly", "small-business", false, true},
                        {"monthly", "small-business", false, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(period_filing_flags(month, "2026-03", {}, profile(c.period, c.model), {}).sendsVatReturn,
              c.month_sends);
    EXPECT_EQ(period_filing_flags(quarter, "2026-Q1", {}, profile(c.period, c.model), {}).sendsVatReturn,
              c.quarter_sends);
  }
  // A year matches neither rhythm, so it sends no VAT return.
  EXPECT_FALSE(period_filing_flags(tax::Period::of_year(2026), "2026", {}, profile("monthly"), {}).sendsVatReturn);
}

// Month 2 maps to quarter (2 + 2) / 3 = 1, where a report exists. The profile is quarterly, so the
// month has no VAT return either and nothing is left to send.
TEST(PeriodFilingFlags, a_month_of_a_quarter_already_reported_is_reported_elsewhere) {
  const auto flags =
      period_filing_flags(tax::Period::of_month(2026, 2), "2026-02", kLines, profile("quarterly"), {summary("2026-Q1")});
  EXPECT_TRUE(flags.summaryElsewhere);
  EXPECT_FALSE(flags.summaryReport);
  EXPECT_FALSE(flags.sendsVatReturn);
}

TEST(PeriodFilingFlags, a_quarter_above_fifty_thousand_euros_of_supplies_is_reported_monthly) {
  const auto quarter = tax::Period::of_quarter(2026, 1);
  // The supply is one cent over the limit. The "S" line is larger but stays out of the sum.
  const std::vector<elster::SummaryReportLine> over{{"ATU1", "L", 5'000'001, {}}, {"FR1", "S", 9'000'000, {}}};
  EXPECT_TRUE(period_filing_flags(quarter, "2026-Q1", over, profile("quarterly"), {}).summaryElsewhere);
  // Exactly the limit still goes into the quarterly report.
  const std::vector<elster::SummaryReportLine> at{{"ATU1", "L", 5'000'000, {}}};
  const auto flags = period_filing_flags(quarter, "2026-Q1", at, profile("quarterly"), {});
  EXPECT_TRUE(flags.summaryReport);
  // Announcing belongs to monthly reports, so a quarter must not ask for it.
  EXPECT_FALSE(flags.announcesMonthly);
}

TEST(PeriodFilingFlags, the_first_monthly_report_announces_and_a_full_year_may_revoke) {
  // The one earlier report covers a quarter, so it starts no monthly run and January has to
  // announce.
  const auto first = period_filing_flags(tax::Period::of_month(2026, 1), "2026-01", kLines, profile("monthly"),
                                         {summary("2025-Q4")});
  EXPECT_TRUE(first.summaryReport);
  EXPECT_TRUE(first.announcesMonthly);

  std::vector<records::Filing> run;
  // Built from November down to January because the flags expect the newest filing first.
  for (int m = 11; m >= 1; --m) run.push_back(summary(fmt::format("2026-{:02}", m)));
  // From January to December is 11 + 1 = 12 months, the least that allows revoking.
  const auto december = period_filing_flags(tax::Period::of_month(2026, 12), "2026-12", kLines, profile("monthly"), run);
  EXPECT_TRUE(december.mayRevokeMonthly);
  EXPECT_FALSE(december.announcesMonthly);
  // Dropping the first three entries removes November, October and September. August to January
  // remain, so September is a quarter's end with a run of just 9 months.
  std::vector<records::Filing> to_august(run.begin() + 3, run.end());
  const auto september =
      period_filing_flags(tax::Period::of_month(2026, 9), "2026-09", kLines, profile("monthly"), to_august);
  EXPECT_FALSE(september.mayRevokeMonthly);
  // The flag is a permission and not a decision: without the wish, and with no revoked December
  // filing in the list, the mark stays off.
  EXPECT_TRUE(summary_report_marks(december, true, run, "2026-12").revoke);
  EXPECT_FALSE(summary_report_marks(december, false, run, "2026-12").revoke);
}

// The period has no lines now, but its earlier report had two, so a report is needed to take them
// back.
TEST(PeriodFilingFlags, an_emptied_period_sends_a_report_that_cancels_the_earlier_lines) {
  const auto flags = period_filing_flags(tax::Period::of_month(2026, 4), "2026-04", {}, profile("monthly"),
                                         {summary("2026-04", {"L:ATU1", "S:FR1"})});
  EXPECT_TRUE(flags.summaryReport);
  // The earlier report was already empty, so another one would change nothing.
  EXPECT_FALSE(period_filing_flags(tax::Period::of_month(2026, 4), "2026-04", {}, profile("monthly"),
                                   {summary("2026-04", {})})
                   .summaryReport);
}

class PeriodFiling : public test::ElsterWorkspace {
 protected:
  void SetUp() override {
    ElsterWorkspace::SetUp();
    paid_income(1, "2026-03-10");
    paid_income(2, "2026-03-20");
  }
};

TEST_F(PeriodFiling, a_checked_month_answers_the_check_reply_and_the_flags) {
  // Asked before the notice is accepted, the check must fail as a call and not as an error inside
  // the reply.
  auto early = call("elster_check_period", R"({"year":"2026","period":"2026-03"})");
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.text(), i18n::translate("core-accounting.elsterNoticeMissing"));

  accept_notice();
  auto checked = call("elster_check_period", R"({"year":"2026","period":"2026-03"})");
  ASSERT_TRUE(checked.ok()) << checked.text();
  // There are no lines for a summary report, so its part is null and its flags are false.
  EXPECT_EQ(checked.text(),
            R"({"vatReturn":{"findings":[],"error":null},"sendsVatReturn":true,"summaryReport":null,)"
            R"("announcesMonthly":false,"mayRevokeMonthly":false,"revokedMonthly":false,"summaryElsewhere":false})");
  // A check runs with the test marker and with other flags than the real send further down.
  EXPECT_NE(eric_.journal().find("EricBearbeiteVorgang UStVA_2026 flags=256 test"), std::string::npos);
  const std::string data = eric_.last_data();
  // The base is given in whole euros and the tax with cents: 19 percent of 200 is 38.00.
  EXPECT_NE(data.find("<Kz81>200</Kz81>"), std::string::npos) << data;
  EXPECT_NE(data.find("<Kz83>38.00</Kz83>"), std::string::npos) << data;
  EXPECT_EQ(data.find("<Kz10>"), std::string::npos);
}

// The form can't be checked for that year, yet the call succeeds: a failure of the builder or of
// the library's check belongs in the reply's error field.
TEST_F(PeriodFiling, a_year_without_a_check_module_is_the_check_replys_error) {
  paid_income(3, "2025-05-10");
  accept_notice();
  auto checked = call("elster_check_period", R"({"year":"2025","period":"2025-05"})");
  ASSERT_TRUE(checked.ok()) << checked.text();
  EXPECT_NE(checked.text().find(R"("findings":[],"error":"Voranmeldungen)"), std::string::npos) << checked.text();
}

// Sends the same month twice, so that the second filing is a correction, then checks it once more.
TEST_F(PeriodFiling, a_sent_month_is_recorded_with_its_protocol_and_a_resend_corrects_it) {
  store_certificate();
  const std::string args = R"({"year":"2026","period":"2026-03","pin":")" + std::string(test::kPin) + R"("})";
  auto sent = call("elster_send_period", args);
  ASSERT_TRUE(sent.ok()) << sent.text();
  auto filings = records::read_json<std::vector<records::Filing>>(sent.text()).value();
  ASSERT_EQ(filings.size(), 1u);
  EXPECT_EQ(filings[0].kind, "vat-return");
  EXPECT_EQ(filings[0].period, "2026-03");
  // The balance of 38.00 euros is recorded in cents.
  EXPECT_EQ(filings[0].reported, std::vector<std::string>{"83:3800"});
  EXPECT_FALSE(filings[0].transferTicket.empty());
  ASSERT_TRUE(filings[0].protocolFile);
  EXPECT_FALSE(filings[0].corrects);
  EXPECT_NE(eric_.journal().find("EricBearbeiteVorgang UStVA_2026 flags=38\n"), std::string::npos);
  // A real send must not carry the test marker that a check adds.
  EXPECT_EQ(eric_.last_data().find("Testmerker"), std::string::npos);

  auto again = call("elster_send_period", args);
  ASSERT_TRUE(again.ok()) << again.text();
  auto corrected = records::read_json<std::vector<records::Filing>>(again.text()).value();
  // The correction points to the first filing by its event id, and the form carries the correction
  // fields.
  EXPECT_EQ(corrected[0].corrects, filings[0].eventId);
  EXPECT_NE(eric_.last_data().find("<Kz09>74931</Kz09><Kz10>1</Kz10>"), std::string::npos);

  accept_notice();
  ASSERT_TRUE(call("elster_check_period", R"({"year":"2026","period":"2026-03"})").ok());
  // A check builds the VAT return as a first one, so the correction field is absent although two
  // filings exist.
  EXPECT_EQ(eric_.last_data().find("<Kz10>"), std::string::npos);

  auto listed = call("elster_filings");
  ASSERT_TRUE(listed.ok());
  // A correction is added beside the filing it corrects and doesn't replace it.
  EXPECT_EQ(records::read_json<std::vector<records::Filing>>(listed.text())->size(), 2u);
}

TEST_F(PeriodFiling, the_pin_is_kept_nowhere_after_a_send) {
  store_certificate();
  auto sent = call("elster_send_period", R"({"year":"2026","period":"2026-03","pin":")" + std::string(test::kPin) +
                                             R"("})");
  ASSERT_TRUE(sent.ok()) << sent.text();
  for (const auto& root : {books_.ws.home(), eric_.path()}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      // Read as raw bytes, so that the database and other binary files are searched too.
      std::ifstream file(entry.path(), std::ios::binary);
      const std::string content(std::istreambuf_iterator<char>(file), {});
      EXPECT_EQ(content.find(test::kPin), std::string::npos) << entry.path();
    }
  }
}

// The pin decides the way of signing: with one, a stored certificate is required; without one, the
// ID card is used.
TEST_F(PeriodFiling, a_send_with_a_pin_but_no_certificate_loads_nothing_and_one_without_a_pin_uses_the_id_card) {
  accept_notice();
  auto refused = call("elster_send_period", R"({"year":"2026","period":"2026-03","pin":"1234"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-accounting.elsterNoCertificate"));
  // The empty journal shows that the send stopped before the library was called.
  EXPECT_TRUE(eric_.journal().empty());

  auto sent = call("elster_send_period", R"({"year":"2026","period":"2026-03"})");
  ASSERT_TRUE(sent.ok()) << sent.text();
  EXPECT_NE(eric_.journal().find("EricGetHandleToCertificate http://127.0.0.1:24727/eID-Client\n"), std::string::npos);
  EXPECT_NE(eric_.journal().find("flags=38 idcard"), std::string::npos);
}

// The library's own reason has to reach the user. Since nothing is recorded, the next attempt is a
// first send and not a correction.
TEST_F(PeriodFiling, a_refused_send_records_nothing) {
  accept_notice();
  eric_.scenario("refuse=Die Steuernummer ist unbekannt\n");
  auto refused = call("elster_send_period", R"({"year":"2026","period":"2026-03"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.text().find("(Die Steuernummer ist unbekannt)"), std::string::npos) << refused.text();
  EXPECT_EQ(call("elster_filings").text(), "[]");
}

TEST_F(PeriodFiling, a_month_outside_the_rhythm_has_nothing_to_send) {
  // Under a quarterly rhythm March has no VAT return, and the receipts give no summary lines, so
  // neither form is due and the send is refused.
  set_profile("9181", "quarterly");
  accept_notice();
  auto refused = call("elster_send_period", R"({"year":"2026","period":"2026-03"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-accounting.elsterVatRhythm"));
  auto quarter = call("elster_send_period", R"({"year":"2026","period":"2026-Q1"})");
  ASSERT_TRUE(quarter.ok()) << quarter.text();
  // The same receipts go out with the quarter, whose period is written as 41 in the form.
  EXPECT_NE(eric_.last_data().find("<Zeitraum>41</Zeitraum>"), std::string::npos);
}

}  // namespace
}  // namespace moraven::elster_filing
