#include "income_tax_return/view.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "income_tax_return/test_support.hpp"

namespace moraven::income_tax_return {
namespace {

std::string inputs_json(const records::IncomeTaxInputs& inputs) { return records::write_json(inputs); }

std::string year_args(std::int32_t year, const records::IncomeTaxInputs& inputs) {
  return R"({"year":)" + std::to_string(year) + R"(,"inputs":)" + inputs_json(inputs) + "}";
}

TEST_F(IncomeTaxCommands, a_year_without_inputs_is_proposed_from_the_year_before_and_nothing_is_stored) {
  EXPECT_EQ(answer("income_tax_previous", R"({"year":2026})"), "null");
  const std::string empty = answer("income_tax_return", R"({"year":2026})");
  EXPECT_TRUE(empty.starts_with(R"({"year":2026,"inputs":null,"proposed":true,"stops":[],"missing":[],)"
                                R"("estimate":null,"documents":[],"partnerRequested":false,"tips":[)"))
      << empty;
  EXPECT_EQ(empty.find("\"notice\""), std::string::npos);
  EXPECT_NE(empty.find(R"("childBenefitCents":310800,"businessTaxNumber":"","idProblems":[]})"),
            std::string::npos);

  records::IncomeTaxInputs old = sample_inputs();
  old.churchTaxPaidCents = 700;
  old.children = {records::ChildInputs{"86095742719", "Kim", "2015-01-01", "Berlin", 1, {}, {}, false}};
  ASSERT_EQ(answer("save_income_tax_inputs", year_args(2025, old)).rfind(R"({"year":2025,"inputs":{)", 0),
            0u);

  const std::string proposal = answer("income_tax_previous", R"({"year":2026})");
  const auto carried = records::read_json<records::IncomeTaxInputs>(proposal).value();
  EXPECT_EQ(carried.churchTaxPaidCents, 0);
  EXPECT_EQ(carried.children.at(0).childBenefitCents, 310'800);
  const std::string view = answer("income_tax_return", R"({"year":2026})");
  EXPECT_NE(view.find(R"("proposed":true,"stops":[],"missing":[],"estimate":null)"), std::string::npos)
      << view;
  EXPECT_EQ(load_income_tax_inputs(workspace.storage(), 2026).value(), std::nullopt);
}

TEST_F(IncomeTaxCommands, saved_inputs_give_the_estimate_stops_and_missing_names) {
  records::IncomeTaxInputs inputs = sample_inputs();
  inputs.postcode = "1234";
  const std::string view = answer("save_income_tax_inputs", year_args(2026, inputs));
  EXPECT_NE(
      view.find(R"("proposed":false,"stops":["incomplete"],"missing":["postcode"],"estimate":{"lines":[)"),
      std::string::npos)
      << view;
  EXPECT_NE(view.find(R"("tips":[{"code":"specialAllowance")"), std::string::npos) << view;
  const std::string for_2025 = answer("save_income_tax_inputs", year_args(2025, inputs));
  EXPECT_NE(for_2025.find(R"("stops":["year","incomplete"])"), std::string::npos) << for_2025;
  EXPECT_NE(for_2025.find(R"("tips":[])"), std::string::npos);
  const std::string for_2024 = answer("save_income_tax_inputs", year_args(2024, inputs));
  EXPECT_NE(for_2024.find(R"("estimate":null)"), std::string::npos);
  EXPECT_NE(for_2024.find(R"("childBenefitCents":0)"), std::string::npos);

  EXPECT_TRUE(answer("save_income_tax_inputs", R"({"year":2026,"inputs":null})").find(R"("proposed":true)") !=
              std::string::npos);
  EXPECT_EQ(load_income_tax_inputs(workspace.storage(), 2026).value(), std::nullopt);
}

TEST_F(IncomeTaxCommands, a_preview_stores_nothing_and_unknown_keys_are_refused) {
  records::IncomeTaxInputs inputs = sample_inputs();
  inputs.personA.idNumber = "12345";
  const std::string preview = answer("income_tax_preview", year_args(2026, inputs));
  EXPECT_NE(preview.find(R"("proposed":false)"), std::string::npos);
  EXPECT_NE(preview.find(R"("idProblems":[{"person":"a","problem":"length"}])"), std::string::npos)
      << preview;
  EXPECT_EQ(load_income_tax_inputs(workspace.storage(), 2026).value(), std::nullopt);

  std::string unknown = inputs_json(inputs);
  unknown.insert(1, R"("sameTaxOffice":true,)");
  const std::string refused = answer("save_income_tax_inputs", R"({"year":2026,"inputs":)" + unknown + "}");
  EXPECT_TRUE(refused.starts_with("refused: ")) << refused;
  EXPECT_NE(refused.find("unknown field `sameTaxOffice`"), std::string::npos) << refused;
  EXPECT_EQ(load_income_tax_inputs(workspace.storage(), 2026).value(), std::nullopt);
  EXPECT_TRUE(answer("income_tax_preview", R"({"year":2026})").starts_with("refused: "));
}

}  // namespace
}  // namespace moraven::income_tax_return
