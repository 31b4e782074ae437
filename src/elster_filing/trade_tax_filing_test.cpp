// The trade-tax return of 2025, checked and sent through the dispatcher.
#include "elster_filing/trade_tax_filing.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster_filing {
namespace {

class TradeTaxFiling : public test::ElsterWorkspace {
 protected:
  // The base class sets up the workspace first, because the profile and the bill are stored in it.
  void SetUp() override {
    ElsterWorkspace::SetUp();
    records::AccountingProfile profile = ready_profile("trade");
    profile.businessDescription = "Fahrradreparatur";
    set_setting("accounting_profile", records::write_json(profile));
    paid_bill(1, "2025-06-10");
  }
};

TEST_F(TradeTaxFiling, the_year_without_stops_is_checked_and_sent_and_a_resend_corrects_it) {
  store_certificate();
  auto checked = call("elster_check_trade_tax", R"({"year":2025})");
  ASSERT_TRUE(checked.ok()) << checked.text();
  EXPECT_EQ(checked.text(), R"({"findings":[],"error":null})") << eric_.last_data();
  // Postcode and city must sit next to each other in this order, as the XML builder's path table
  // lists them.
  EXPECT_NE(eric_.last_data().find("<E4001110>80331</E4001110><E4001111>München</E4001111>"), std::string::npos)
      << eric_.last_data();
  EXPECT_NE(eric_.journal().find("EricBearbeiteVorgang GewSt_2025 flags=256 test"), std::string::npos);
  // The expected profit is a loss, so this also pins that the minus sign reaches the form.
  EXPECT_NE(eric_.last_data().find("<Gewinn><E4001703>-119</E4001703></Gewinn>"), std::string::npos)
      << eric_.last_data();

  auto sent = call("elster_send_trade_tax", R"({"year":2025,"pin":")" + std::string(test::kPin) + R"("})");
  ASSERT_TRUE(sent.ok()) << sent.text();
  const auto filing = records::read_json<records::Filing>(sent.text()).value();
  EXPECT_EQ(filing.kind, "trade-tax");
  EXPECT_EQ(filing.period, "2025");
  // The second send gives no pin and must still succeed. Its filing has to name the first one's
  // event in `corrects`, which is how a resend is told from a first filing.
  auto again = call("elster_send_trade_tax", R"({"year":2025})");
  ASSERT_TRUE(again.ok()) << again.text();
  EXPECT_EQ(records::read_json<records::Filing>(again.text())->corrects, filing.eventId);
}

TEST_F(TradeTaxFiling, another_year_is_the_check_replys_error) {
  accept_notice();
  auto checked = call("elster_check_trade_tax", R"({"year":2026})");
  // The builder refuses 2026, yet the call itself succeeds: a check delivers that refusal in the
  // `error` field of its reply.
  ASSERT_TRUE(checked.ok()) << checked.text();
  EXPECT_NE(checked.text().find(R"("error":"Die Gewerbesteuererklärung 2026)"), std::string::npos) << checked.text();
  // The year is one the builder accepts and a pin is given, so neither can be the reason for the
  // failure. Unlike the check above, a send without a certificate fails the call itself.
  auto no_certificate = call("elster_send_trade_tax", R"({"year":2025,"pin":"1"})");
  ASSERT_FALSE(no_certificate.ok());
  EXPECT_EQ(no_certificate.text(), i18n::translate("core-accounting.elsterNoCertificate"));
}

}  // namespace
}  // namespace moraven::elster_filing
