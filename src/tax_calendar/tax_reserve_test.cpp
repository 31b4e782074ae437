/*
 * Sends the tax_reserve command to an application over a temporary workspace and compares the JSON
 * text of its replies. A fresh workspace lacks the tax settings, so a test that wants an estimate
 * changes the profile first.
 */
#include "tax_calendar/tax_reserve.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "tax_calendar/test_commands.hpp"

namespace moraven::tax_calendar {
namespace {

class TaxReserve : public CommandsOverWorkspace {
 protected:
  // Marks failed replies with a prefix, so a refusal can't pass for an answer when the texts are
  // compared.
  std::string reserve(const std::string& request) {
    app::Reply reply = call("tax_reserve", R"({"request":)" + request + "}");
    return reply.ok() ? reply.text() : "refused: " + reply.text();
  }
};

// The unknown field "x" is there to show that a lenient form reads past it.
constexpr std::string_view request_2026 =
    R"({"year":2026,"profitCents":6000000,"recordedPrepaymentsCents":100000,"recordedTradeTaxCents":0,"x":1})";

TEST_F(TaxReserve, answers_null_without_a_legal_form_and_assessment) {
  EXPECT_EQ(reserve(std::string(request_2026)), "null");
}

TEST_F(TaxReserve, estimates_the_reserve_with_the_profiles_settings) {
  change_profile(workspace, [](records::AccountingProfile& profile) {
    profile.legalForm = "sole";
    profile.taxAssessment = "single";
    profile.taxPrepayments = 1000.0;
    profile.tradeTaxRate = 400;
  });
  const std::string answer = reserve(std::string(request_2026));
  ASSERT_TRUE(answer.starts_with(R"({"profitCents":6000000,"euerProfit":false,"incomeTaxCents":)")) << answer;
  // The measure of 124200 at a rate of 400 percent gives 496800. The prepayments are 1000 euros
  // from the profile plus the 100000 cents recorded in the request.
  EXPECT_NE(answer.find(R"("tradeTaxMeasureCents":124200,"tradeTaxCents":496800,"prepaymentsCents":200000,)"
                        R"("tradeTaxPrepaymentsCents":0,)"),
            std::string::npos)
      << answer;
  EXPECT_TRUE(answer.ends_with(R"("scheduled":false,"tradeScheduled":false})")) << answer;
  // The same request as an array, read in the order of the form's fields, with null for
  // euerProfitCents.
  EXPECT_EQ(reserve(R"([2027,6000000,null,0,0])").find("null"), std::string::npos);
  // 2024 is a valid report year, so the null stands for a year without a tariff and not for a
  // refusal.
  EXPECT_EQ(
      reserve(R"({"year":2024,"profitCents":1,"recordedPrepaymentsCents":0,"recordedTradeTaxCents":0})"),
      "null");
}

TEST_F(TaxReserve, refuses_a_year_outside_the_report_years_and_a_request_that_does_not_read) {
  EXPECT_EQ(
      reserve(R"({"year":1999,"profitCents":1,"recordedPrepaymentsCents":0,"recordedTradeTaxCents":0})"),
      "refused: " + i18n::translate("core-storage.reportYearInvalid"));
  EXPECT_NE(reserve(R"({"year":2026})").find("missing field `profitCents`"), std::string::npos);
}

}  // namespace
}  // namespace moraven::tax_calendar
