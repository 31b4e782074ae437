/*
 * Sends the income-tax commands as JSON text through the fixture and compares fragments of the
 * JSON that comes back, so the tests also pin field names, their order and which keys are left out
 * when absent. Where a command could have written something, the inputs store is read directly
 * afterwards. The business figures are tested one layer lower, through business_tax_figures after
 * the profile was changed or an assessment recorded. Steps within a test build on each other,
 * because they share one workspace.
 */
#include "income_tax_return/view.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "income_tax_return/test_support.hpp"
#include "tax_calendar/assessments.hpp"

namespace moraven::income_tax_return {
namespace {

std::string inputs_json(const records::IncomeTaxInputs& inputs) { return records::write_json(inputs); }

std::string year_args(std::int32_t year, const records::IncomeTaxInputs& inputs) {
  return R"({"year":)" + std::to_string(year) + R"(,"inputs":)" + inputs_json(inputs) + "}";
}

TEST_F(IncomeTaxCommands, a_year_without_inputs_is_proposed_from_the_year_before_and_nothing_is_stored) {
  // Nothing is stored for 2025 either, so there is nothing to carry over and the answer is a bare
  // null instead of an object.
  EXPECT_EQ(answer("income_tax_previous", R"({"year":2026})"), "null");
  const std::string empty = answer("income_tax_return", R"({"year":2026})");
  EXPECT_TRUE(empty.starts_with(R"({"year":2026,"inputs":null,"proposed":true,"stops":[],"missing":[],)"
                                R"("estimate":null,"documents":[],"partnerRequested":false,"tips":[)"))
      << empty;
  // The record form writes notice with unless_absent, so its key must be missing altogether,
  // whereas inputs and estimate appear as null.
  EXPECT_EQ(empty.find("\"notice\""), std::string::npos);
  EXPECT_NE(empty.find(R"("childBenefitCents":310800,"businessTaxNumber":"","idProblems":[]})"),
            std::string::npos);

  records::IncomeTaxInputs old = sample_inputs();
  old.churchTaxPaidCents = 700;
  old.children = {records::ChildInputs{"86095742719", "Kim", "2015-01-01", "Berlin", 1, {}, {}, false}};
  // rfind with position 0 can match only at the very start, so 0 means that the answer begins with
  // the saved year and a non-null inputs object.
  ASSERT_EQ(answer("save_income_tax_inputs", year_args(2025, old)).rfind(R"({"year":2025,"inputs":{)", 0),
            0u);

  const std::string proposal = answer("income_tax_previous", R"({"year":2026})");
  const auto carried = records::read_json<records::IncomeTaxInputs>(proposal).value();
  // An amount paid belongs to its own year: the 700 saved for 2025 comes back as 0, while the
  // child is carried over with the benefit figure of 2026.
  EXPECT_EQ(carried.churchTaxPaidCents, 0);
  EXPECT_EQ(carried.children.at(0).childBenefitCents, 310'800);
  const std::string view = answer("income_tax_return", R"({"year":2026})");
  // A proposal is shown without estimate, stops or missing names, and the check after it confirms
  // that showing it stores nothing.
  EXPECT_NE(view.find(R"("proposed":true,"stops":[],"missing":[],"estimate":null)"), std::string::npos)
      << view;
  EXPECT_EQ(load_income_tax_inputs(workspace.storage(), 2026).value(), std::nullopt);
}

TEST_F(IncomeTaxCommands, saved_inputs_give_the_estimate_stops_and_missing_names) {
  records::IncomeTaxInputs inputs = sample_inputs();
  // Four digits are no complete postcode, so the field is listed as missing and gives the stop
  // "incomplete".
  inputs.postcode = "1234";
  const std::string view = answer("save_income_tax_inputs", year_args(2026, inputs));
  EXPECT_NE(
      view.find(R"("proposed":false,"stops":["incomplete"],"missing":["postcode"],"estimate":{"lines":[)"),
      std::string::npos)
      << view;
  EXPECT_NE(view.find(R"("tips":[{"code":"specialAllowance")"), std::string::npos) << view;
  // The same inputs fare differently by year: 2025 puts the stop "year" in front and gives no
  // tips, and 2024 has neither an estimate nor a child benefit.
  const std::string for_2025 = answer("save_income_tax_inputs", year_args(2025, inputs));
  EXPECT_NE(for_2025.find(R"("stops":["year","incomplete"])"), std::string::npos) << for_2025;
  EXPECT_NE(for_2025.find(R"("tips":[])"), std::string::npos);
  const std::string for_2024 = answer("save_income_tax_inputs", year_args(2024, inputs));
  EXPECT_NE(for_2024.find(R"("estimate":null)"), std::string::npos);
  EXPECT_NE(for_2024.find(R"("childBenefitCents":0)"), std::string::npos);

  // Null inputs remove what is stored for 2026, so the answer falls back to a proposal, here from
  // the inputs saved for 2025 just above.
  EXPECT_TRUE(answer("save_income_tax_inputs", R"({"year":2026,"inputs":null})").find(R"("proposed":true)") !=
              std::string::npos);
  EXPECT_EQ(load_income_tax_inputs(workspace.storage(), 2026).value(), std::nullopt);
}

TEST_F(IncomeTaxCommands, a_preview_stores_nothing_and_unknown_keys_are_refused) {
  records::IncomeTaxInputs inputs = sample_inputs();
  // An identification number has eleven digits, so five give the problem "length"; the preview
  // reports it and still answers.
  inputs.personA.idNumber = "12345";
  const std::string preview = answer("income_tax_preview", year_args(2026, inputs));
  EXPECT_NE(preview.find(R"("proposed":false)"), std::string::npos);
  EXPECT_NE(preview.find(R"("idProblems":[{"person":"a","problem":"length"}])"), std::string::npos)
      << preview;
  EXPECT_EQ(load_income_tax_inputs(workspace.storage(), 2026).value(), std::nullopt);

  std::string unknown = inputs_json(inputs);
  // Position 1 lies just behind the opening brace, so the extra key becomes the first member and
  // the object stays valid JSON.
  unknown.insert(1, R"("sameTaxOffice":true,)");
  const std::string refused = answer("save_income_tax_inputs", R"({"year":2026,"inputs":)" + unknown + "}");
  EXPECT_TRUE(refused.starts_with("refused: ")) << refused;
  EXPECT_NE(refused.find("unknown field `sameTaxOffice`"), std::string::npos) << refused;
  // One unknown key refuses the whole save; the known fields must not be stored without it.
  EXPECT_EQ(load_income_tax_inputs(workspace.storage(), 2026).value(), std::nullopt);
  EXPECT_TRUE(answer("income_tax_preview", R"({"year":2026})").starts_with("refused: "));
}

TEST_F(IncomeTaxCommands, a_trades_figures_take_the_notices_and_else_estimate_at_the_rate) {
  change_profile([](records::AccountingProfile& profile) {
    profile.activity = "trade";
    profile.businessDescription = "Laden";
    profile.tradeTaxRate = 400;
  });
  const BusinessTaxFigures computed = business_tax_figures(workspace.storage(), 2026).value();
  EXPECT_EQ(computed.activity, "trade");
  // ASSERT instead of EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(computed.tradeTax);
  EXPECT_FALSE(computed.tradeTax->measureFromNotice);

  tax_events::Assessment measure{
      .tax = "trade-measure", .year = 2026, .dated = "2027-03-01", .assessedCents = 50'000};
  ASSERT_TRUE(tax_calendar::record_assessment_locked(workspace.storage(), measure, std::nullopt));
  BusinessTaxFigures figures = business_tax_figures(workspace.storage(), 2026).value();
  ASSERT_TRUE(figures.tradeTax);
  EXPECT_TRUE(figures.tradeTax->measureFromNotice);
  EXPECT_EQ(figures.tradeTax->measureCents, 50'000);
  EXPECT_TRUE(figures.tradeTax->estimated);
  // The rate of 400 percent is applied to the measure of the notice: 50000 * 400 / 100 = 200000
  // cents. The tax stays marked as estimated, because only the measure came from a notice.
  EXPECT_EQ(figures.tradeTax->tradeTaxCents, 200'000);

  tax_events::Assessment due{.tax = "trade", .year = 2026, .dated = "2027-03-01", .assessedCents = 123'400};
  ASSERT_TRUE(tax_calendar::record_assessment_locked(workspace.storage(), due, std::nullopt));
  figures = business_tax_figures(workspace.storage(), 2026).value();
  // A recorded trade notice outranks the rate, so its 123400 cents replace the computed 200000.
  EXPECT_FALSE(figures.tradeTax->estimated);
  EXPECT_EQ(figures.tradeTax->tradeTaxCents, 123'400);

  // Both notices stay recorded, yet a profession has no trade tax figures at all.
  change_profile([](records::AccountingProfile& profile) { profile.activity = "profession"; });
  EXPECT_FALSE(business_tax_figures(workspace.storage(), 2026).value().tradeTax);
}

TEST_F(IncomeTaxCommands, the_view_shows_the_income_notice_of_its_year_only) {
  tax_events::Assessment income{
      .tax = "income", .year = 2025, .dated = "2026-05-01", .assessedCents = 700'000};
  ASSERT_TRUE(tax_calendar::record_assessment_locked(workspace.storage(), income, std::nullopt));
  // The notice is matched by the tax year it is for, not by the later year in which it is dated.
  EXPECT_NE(answer("income_tax_return", R"({"year":2025})").find(R"("notice":{"tax":"income","year":2025)"),
            std::string::npos);
  EXPECT_EQ(answer("income_tax_return", R"({"year":2026})").find(R"("notice")"), std::string::npos);
}

TEST_F(IncomeTaxCommands,
       a_partner_id_with_the_business_tax_numbers_digits_and_a_short_child_id_are_problems) {
  {
    // The guard lives only in this block, so the connection is unlocked again before the preview
    // runs.
    auto guard = workspace.storage().lock_workspace_connection();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(
        database::write_setting(guard->connection(), "invoice_profile", R"({"taxNumber":" 12/345/67890 "})"));
  }
  records::IncomeTaxInputs inputs = sample_inputs();
  inputs.personB = inputs.personA;
  // These are the ten digits of 12/345/67890 without slashes. The match is reported as
  // "taxNumber", although ten digits would also be too short.
  inputs.personB->idNumber = "1234567890";
  // Only the second child's number lacks a digit, so "child-1" shows that children are counted
  // from 0.
  inputs.children = {records::ChildInputs{"86095742719", "A", "2015-01-01", "x", 0, {}, {}, false},
                     records::ChildInputs{"8609574271", "B", "2016-01-01", "x", 0, {}, {}, false}};
  const std::string view = answer("income_tax_preview", year_args(2026, inputs));
  EXPECT_NE(
      view.find(R"("businessTaxNumber":"12/345/67890","idProblems":[{"person":"b","problem":"taxNumber"},)"
                R"({"person":"child-1","problem":"length"}]})"),
      std::string::npos)
      << view;
}

}  // namespace
}  // namespace moraven::income_tax_return
