// The annual VAT return of a year of receipts, checked and sent through the
// dispatcher against the stand-in library.
#include "elster_filing/annual_filing.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster_filing {
namespace {

class AnnualFiling : public test::ElsterWorkspace {
 protected:
  // The base workspace has to exist before receipts can be stored in it. Together the two receipts
  // give the base of 200 and the tax of 38,00 that the first test expects.
  void SetUp() override {
    ElsterWorkspace::SetUp();
    paid_income(1, "2026-03-10");
    paid_income(2, "2026-07-20");
  }
};

// March is filed before the annual return is checked, while the July receipt stays outside the
// filed period but still counts in the annual figures.
TEST_F(AnnualFiling, the_year_is_checked_and_sent_with_the_prepayments_of_its_filed_returns) {
  store_certificate();
  ASSERT_TRUE(call("elster_send_period", R"({"year":"2026","period":"2026-03","pin":")" + std::string(test::kPin) +
                                             R"("})")
                  .ok());
  auto checked = call("elster_check_annual", R"({"year":2026})");
  ASSERT_TRUE(checked.ok()) << checked.text();
  EXPECT_EQ(checked.text(), R"({"findings":[],"error":null})");
  // This copy keeps the document of the check, because the sends below change what last_data()
  // returns.
  const std::string data = eric_.last_data();
  EXPECT_NE(data.find("<E3003303>200</E3003303><E3003304>38,00</E3003304>"), std::string::npos) << data;
  EXPECT_NE(data.find("<E3011301>38,00</E3011301>"), std::string::npos) << data;
  EXPECT_NE(eric_.journal().find("EricBearbeiteVorgang USt_2026 flags=256 test"), std::string::npos);

  auto sent = call("elster_send_annual", R"({"year":2026,"pin":")" + std::string(test::kPin) + R"("})");
  ASSERT_TRUE(sent.ok()) << sent.text();
  const auto filing = records::read_json<records::Filing>(sent.text()).value();
  EXPECT_EQ(filing.kind, "vat-annual");
  EXPECT_EQ(filing.period, "2026");
  EXPECT_TRUE(filing.protocolFile);
  // A first annual return must not carry E3000601. The repeat below must carry it with the value 1
  // and name the first filing's event in corrects.
  EXPECT_EQ(eric_.last_data().find("E3000601"), std::string::npos);

  auto again = call("elster_send_annual", R"({"year":2026})");
  ASSERT_TRUE(again.ok()) << again.text();
  EXPECT_EQ(records::read_json<records::Filing>(again.text())->corrects, filing.eventId);
  EXPECT_NE(eric_.last_data().find("<Ber_Erkl><E3000601>1</E3000601></Ber_Erkl>"), std::string::npos);
}

// The call itself succeeds and the refusal travels in the reply's error field, so the test looks
// at the text and not at a failed status. The expected text stops after 2026, which leaves the
// rest of the message free to change.
TEST_F(AnnualFiling, another_form_year_is_the_check_replys_error) {
  accept_notice();
  paid_income(3, "2025-05-10");
  auto other = call("elster_check_annual", R"({"year":2025})");
  ASSERT_TRUE(other.ok()) << other.text();
  EXPECT_NE(other.text().find(R"("error":"Moraven kann die Umsatzsteuer-Jahreserklärung derzeit nur für 2026)"),
            std::string::npos)
      << other.text();
}

}  // namespace
}  // namespace moraven::elster_filing
