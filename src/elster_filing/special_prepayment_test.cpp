// The special prepayment: the proposal and the filed application.
#include "elster_filing/special_prepayment.hpp"

#include <gtest/gtest.h>

#include "elster_filing/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster_filing {
namespace {

// Twelve monthly statements of 2025, with fields and tax only from first_active on. The earlier
// ones stay in the list but empty, and 13 makes a year without an active month.
std::vector<elster::VatStatement> months(std::int64_t cents, int first_active = 1) {
  std::vector<elster::VatStatement> out;
  for (int m = 1; m <= 12; ++m) {
    elster::VatStatement s;
    s.period = fmt::format("2025-{:02}", m);
    if (m >= first_active) {
      s.fields = {{"81", "", 100, 19, std::nullopt}};
      s.balance.taxCents = cents;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// 1200000 / 1100 cuts to 1090 euros. A recorded prepayment joins the sum before the division, so
// 1310000 gives 1190 euros.
TEST(SpecialPrepaymentProposal, one_eleventh_of_the_previous_year_in_whole_euros) {
  const auto plain = propose_special_prepayment(2026, months(100000), std::nullopt, std::nullopt);
  EXPECT_EQ(plain.sumCents, 1200000);
  EXPECT_EQ(plain.proposalCents, 109000);
  EXPECT_FALSE(plain.activeMonths);
  EXPECT_EQ(records::write_json(plain.months[0]), R"(["2025-01",100000])");
  const auto with_previous = propose_special_prepayment(2026, months(100000), 110000, std::nullopt);
  EXPECT_EQ(with_previous.sumCents, 1310000);
  EXPECT_EQ(with_previous.proposalCents, 119000);
  const auto refunds = propose_special_prepayment(2026, months(-100000), std::nullopt, std::nullopt);
  EXPECT_LT(refunds.sumCents, 0);
  EXPECT_EQ(refunds.proposalCents, 0);
}

TEST(SpecialPrepaymentProposal, a_young_business_is_scaled_to_a_full_year) {
  const auto april = propose_special_prepayment(2026, months(100000, 4), std::nullopt, 2025);
  EXPECT_EQ(april.activeMonths, 9u);
  EXPECT_EQ(april.sumCents, 900000 * 12 / 9);
  // Twelve months carry tax here, yet the founding year decides and the result is 0.
  const auto founded_now = propose_special_prepayment(2026, months(100000), std::nullopt, 2026);
  EXPECT_EQ(founded_now.activeMonths, 0u);
  EXPECT_EQ(founded_now.sumCents, 0);
  EXPECT_EQ(founded_now.proposalCents, 0);
  // Founded the year before but without an active month: the count of 0 must lead to a sum of 0,
  // not to a division by zero.
  const auto nothing = propose_special_prepayment(2026, months(0, 13), std::nullopt, 2025);
  EXPECT_EQ(nothing.activeMonths, 0u);
  EXPECT_EQ(nothing.sumCents, 0);
}

class SpecialPrepaymentFiling : public test::ElsterWorkspace {};

// The steps build on each other: the resend is marked as a correction because the same year was
// sent before. The 109099 cents appear as 1090, as Kz38 holds whole euros.
TEST_F(SpecialPrepaymentFiling, the_application_is_sent_with_the_prepayment_and_a_resend_corrects_it) {
  accept_notice();
  auto sent = call("elster_send_extension", R"({"year":2026,"cents":109099})");
  ASSERT_TRUE(sent.ok()) << sent.text();
  const auto filing = records::read_json<records::Filing>(sent.text()).value();
  EXPECT_EQ(filing.kind, "special-prepayment");
  EXPECT_EQ(filing.period, "2026");
  EXPECT_NE(eric_.last_data().find("<Umsatzsteuersondervorauszahlung><Jahr>2026</Jahr><Steuernummer>9181081508155"
                                   "</Steuernummer><Kz09>74931</Kz09><Kz38>1090</Kz38>"),
            std::string::npos)
      << eric_.last_data();
  ASSERT_TRUE(call("elster_send_extension", R"({"year":2026,"cents":109099})").ok());
  EXPECT_NE(eric_.last_data().find("<Kz09>74931</Kz09><Kz10>1</Kz10><Kz38>1090</Kz38>"), std::string::npos);
  // Null cents switches to the form without a prepayment, which carries no Kz10 even though the
  // year was already filed.
  ASSERT_TRUE(call("elster_send_extension", R"({"year":2026,"cents":null})").ok());
  EXPECT_NE(eric_.last_data().find("<Dauerfristverlaengerung><Jahr>2026</Jahr>"), std::string::npos);
  EXPECT_EQ(eric_.last_data().find("<Kz10>"), std::string::npos);

  auto refused = call("elster_send_extension", R"({"year":2028})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-accounting.elsterVatReturnYear", {{"year", "2028"}}));
}

// The 119-euro invoice of 2025 holds 19 euros of VAT, the 1900 cents that the proposal for 2026
// sums up.
TEST_F(SpecialPrepaymentFiling, the_proposal_and_the_annual_summary_answer_through_the_dispatcher) {
  paid_income(1, "2025-03-10");
  auto proposal = call("elster_special_prepayment", R"({"year":2026})");
  ASSERT_TRUE(proposal.ok()) << proposal.text();
  const auto read = records::read_json<SpecialPrepaymentProposal>(proposal.text()).value();
  EXPECT_EQ(read.sumCents, 1900);
  // The summary covers 2026, so its 1900 cents come from this second invoice and not from the one
  // of 2025. Tax and prepayments are equal, which leaves 0 to close.
  paid_income(2, "2026-03-10");
  auto summary = call("vat_annual_summary", R"({"year":2026})");
  ASSERT_TRUE(summary.ok()) << summary.text();
  EXPECT_EQ(summary.text(), R"({"taxCents":1900,"prepaymentsCents":1900,"closingCents":0,"changed":[]})");
}

}  // namespace
}  // namespace moraven::elster_filing
