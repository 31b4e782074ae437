/*
 * Checks how the obligations of 2026 follow from filed returns, the books and the profile. The
 * helpers build a year with round amounts, filings and a profile, and each test changes one input
 * and compares the sums. Because 5000 cents of special prepayment are set in every profile built
 * here, a total shows at once whether months were chosen.
 */
#include "elster/vat_filing_obligations.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "i18n/translate.hpp"

namespace moraven::elster {
namespace {

// The label differs from the period on purpose, so the tests can tell that changed periods are
// listed by label.
VatStatement statement(std::string period, std::int64_t kz83) {
  VatStatement out;
  out.period = period;
  out.label = "label " + period;
  out.balance.code = "83";
  out.balance.taxCents = kz83;
  return out;
}

// A year whose months each owe 10,000 cents and whose quarters 30,000.
YearVatStatements year_2026() {
  YearVatStatements out;
  out.year = statement("2026", 120000);
  for (int m = 1; m <= 12; ++m) out.months.push_back(statement(fmt::format("2026-{:02}", m), 10000));
  for (int q = 1; q <= 4; ++q) out.quarters.push_back(statement(fmt::format("2026-Q{}", q), 30000));
  return out;
}

// The time sent is an ISO text with an offset; the tests use the same offset throughout, so the
// order of the texts is the order in time.
records::Filing vat_return(std::string period, std::string sent_at, std::vector<std::string> reported) {
  records::Filing filing;
  filing.kind = "vat-return";
  filing.period = std::move(period);
  filing.sentAt = std::move(sent_at);
  filing.reported = std::move(reported);
  return filing;
}

// The special prepayment is set whatever the VAT period, which lets the quarterly and yearly cases
// prove that it is left out there.
records::AccountingProfile profile(std::optional<std::string> vat_period) {
  records::AccountingProfile out;
  out.vatPeriod = std::move(vat_period);
  out.vatExtensions["2026"] = 5000;
  return out;
}

class VatFilingObligationsTest : public ::testing::Test {
 protected:
  // Error texts come from translate and depend on the interface language, which is shared state,
  // so each test starts from the default.
  void SetUp() override { i18n::reset_interface_language(); }
};

TEST_F(VatFilingObligationsTest, filed_months_count_what_was_reported_and_the_rest_what_the_books_say) {
  // The entry 81:1 stands before the Kz 83 amount to show that other codes are skipped.
  std::vector<records::Filing> filings = {vat_return("2026-01", "2026-02-10T08:00:00+01:00", {"81:1", "83:10000"}),
                                          vat_return("2026-02", "2026-03-10T08:00:00+01:00", {"83:12000"}),
                                          vat_return("2026-03", "2026-04-10T08:00:00+01:00", {"83:9000"})};
  auto result = vat_filing_obligations(2026, year_2026(), profile("monthly"), filings);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->specialPrepaymentCents, 5000);
  // The three filed months give 10000 + 12000 + 9000 = 31000; the nine unfiled ones count 10000
  // each from the books.
  EXPECT_EQ(result->prepaymentsCents, 5000 + 31000 + 9 * 10000);
  EXPECT_EQ(result->changed, (std::vector<std::string>{"label 2026-02", "label 2026-03"}));
  EXPECT_EQ(result->statement.period, "2026");
  EXPECT_FALSE(result->agreed);
}

// The later return is listed first, so taking the last one in the list would give 500 instead of
// 12000.
TEST_F(VatFilingObligationsTest, a_month_sent_twice_counts_the_later_return) {
  std::vector<records::Filing> filings = {vat_return("2026-01", "2026-02-20T08:00:00+01:00", {"83:12000"}),
                                          vat_return("2026-01", "2026-02-10T08:00:00+01:00", {"83:500"})};
  auto result = vat_filing_obligations(2026, year_2026(), profile("monthly"), filings);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->prepaymentsCents, 5000 + 12000 + 11 * 10000);
  EXPECT_EQ(result->changed, std::vector<std::string>{"label 2026-01"});
}

// One filed quarter is enough to override a monthly profile. The other three quarters come from
// the books, and as Q1 reported the same 30000 as the books, nothing is named as changed.
TEST_F(VatFilingObligationsTest, filed_quarters_win_over_the_profile_and_drop_the_special_prepayment) {
  std::vector<records::Filing> filings = {vat_return("2026-Q1", "2026-04-10T08:00:00+01:00", {"83:30000"})};
  auto result = vat_filing_obligations(2026, year_2026(), profile("monthly"), filings);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->specialPrepaymentCents, 0);
  EXPECT_EQ(result->prepaymentsCents, 4 * 30000);
  EXPECT_TRUE(result->changed.empty());
}

TEST_F(VatFilingObligationsTest, the_profile_decides_without_filings_of_the_year) {
  struct Case {
    std::optional<std::string> vat_period;
    std::int64_t prepayments;
  };
  // If this monthly return of 2025 counted for 2026, the yearly and quarterly cases would both
  // come out as 125000.
  std::vector<records::Filing> other_year = {vat_return("2025-12", "2026-01-10T08:00:00+01:00", {"83:1"})};
  for (const Case& c : {Case{"yearly", 0}, Case{"quarterly", 120000}, Case{"monthly", 125000},
                        Case{std::nullopt, 125000}}) {
    auto result = vat_filing_obligations(2026, year_2026(), profile(c.vat_period), other_year);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->prepaymentsCents, c.prepayments) << c.vat_period.value_or("none");
    EXPECT_TRUE(result->changed.empty());
  }
}

TEST_F(VatFilingObligationsTest, reported_entries_that_are_no_signed_number_are_passed_over) {
  struct Case {
    std::vector<std::string> reported;
    std::optional<std::int64_t> cents;
  };
  // Covers an empty number, letters, a lone sign, a double sign, trailing text and a value beyond
  // 64 bits. The last case shows that 830: is not taken for 83: and that an unreadable entry does
  // not stop the search.
  for (const Case& c : {Case{{"83:"}, std::nullopt}, Case{{"83:x"}, std::nullopt}, Case{{"83:+"}, std::nullopt},
                        Case{{"83:+-5"}, std::nullopt}, Case{{"83:12a"}, std::nullopt},
                        Case{{"83:99999999999999999999"}, std::nullopt}, Case{{"83:-500"}, -500},
                        Case{{"83:+700"}, 700}, Case{{"830:1", "83:x", "83:42"}, 42}}) {
    EXPECT_EQ(reported_kz83_cents(c.reported), c.cents) << c.reported.back();
  }
}

TEST_F(VatFilingObligationsTest, a_year_without_a_statement_is_refused) {
  YearVatStatements statements = year_2026();
  // Months and quarters stay filled, so the missing whole year alone causes the failure.
  statements.year.reset();
  auto result = vat_filing_obligations(2026, statements, profile("monthly"), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), i18n::translate("core-accounting.elsterNoAnnual"));
}

TEST_F(VatFilingObligationsTest, the_basis_is_agreed_only_when_the_profile_says_so) {
  records::AccountingProfile agreed = profile("monthly");
  agreed.vatBasis = "agreed";
  auto result = vat_filing_obligations(2026, year_2026(), agreed, {});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->agreed);
}

}  // namespace
}  // namespace moraven::elster
