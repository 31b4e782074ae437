/*
 * Pins the texts and decisions that leave a period review: period lists and kinds, format labels,
 * payment counts and the JSON of the export reply. Most tests build their input by hand and
 * compare exact strings, so a changed label or JSON field order fails here. No database or
 * workspace is needed.
 */
#include "accounting/period_review_record.hpp"

#include <gtest/gtest.h>

#include "records/json.hpp"

namespace moraven::accounting {
namespace {

using i18n::Language;
using tax::FiscalYearSettings;
using tax::Period;

TEST(AvailablePeriods, list_the_fiscal_year_its_quarters_and_months_with_their_kinds) {
  // July to December 2025 is cut short when the fiscal year moves back to January.
  const auto settings = FiscalYearSettings::of(7, {{2025, 1}});
  const std::vector<AvailablePeriod> periods =
      available_periods(Period::short_year(2025), Language::de, settings);
  // One short year, two quarters and six months, July to December, make nine.
  ASSERT_EQ(periods.size(), 9u);
  EXPECT_EQ(periods[0].key, "2025-R");
  EXPECT_EQ(periods[0].kind, "year");
  EXPECT_TRUE(periods[0].label.starts_with("Rumpf")) << periods[0].label;
  EXPECT_EQ((std::vector<std::string>{periods[1].key, periods[1].kind, periods[1].label}),
            (std::vector<std::string>{"2025-Q3", "quarter", "3. Quartal 2025"}));
  // The months follow the year at 0 and the quarters at 1 and 2, so index 3 is the first month and
  // 8 the last.
  EXPECT_EQ(periods[3].key, "2025-07");
  EXPECT_EQ(periods[3].kind, "month");
  EXPECT_EQ(periods[8].key, "2025-12");
}

TEST(PeriodReviewTerms, only_years_and_short_years_are_fiscal_year_periods) {
  EXPECT_TRUE(is_fiscal_year_period(Period::of_year(2025)));
  EXPECT_TRUE(is_fiscal_year_period(Period::short_year(2025)));
  EXPECT_FALSE(is_fiscal_year_period(Period::of_quarter(2025, 1)));
  EXPECT_FALSE(is_fiscal_year_period(Period::of_month(2025, 1)));
}

TEST(PeriodReviewTerms, the_elster_rules_follow_the_year_of_the_fiscal_year_start) {
  // The fiscal year 2025 starts in July 2024 here, so the label takes 2024 from the date and not
  // 2025 from the period.
  EXPECT_EQ(elster_rule_version(Period::of_year(2025), "2024-07-01"), "anlage-euer-2024-manual-v14");
  EXPECT_EQ(elster_rule_version(Period::short_year(2025), "2025-07-01"), "anlage-euer-2025-manual-v14");
  EXPECT_EQ(elster_rule_version(Period::of_quarter(2025, 1), "2025-01-01"), std::nullopt);
  EXPECT_EQ(elster_rule_version(Period::of_month(2025, 3), "2025-01-01"), std::nullopt);
}

TEST(PeriodReviewTerms, the_datev_variant_is_left_out_only_when_datev_is_switched_off) {
  records::AccountingProfile profile;
  // A fresh profile leaves the flag unset, which must read the same as true.
  EXPECT_EQ(datev_variant(profile), "DATEV-Format Buchungsstapel v13 (EXTF/CSV)");
  profile.datev = true;
  EXPECT_EQ(datev_variant(profile), "DATEV-Format Buchungsstapel v13 (EXTF/CSV)");
  profile.datev = false;
  EXPECT_EQ(datev_variant(profile), std::nullopt);
}

TEST(PeriodReviewTerms, payments_are_counted_once_however_many_bookings_they_have) {
  std::vector<Booking> bookings(4);
  bookings[0].paymentId = "p-1";
  bookings[1].paymentId = "p-1";  // a second VAT rate of the same payment
  bookings[2].paymentId = "p-2";
  // An id that is not in the form of the others still counts as one of its own: p-1, p-2 and this
  // one make three.
  bookings[3].paymentId = "jahresangaben-home-office";
  EXPECT_EQ(payment_count(bookings), 3u);
  EXPECT_EQ(payment_count({}), 0u);
}

TEST(ExportReviewReply, carries_the_issues_of_the_review_without_their_german_texts) {
  PeriodReview review;
  review.review.period = "2025-Q1";
  review.review.history.push_back({"x1", "2025-04-02T08:00:00Z", "2025-01-01", "2025-03-31",
                                   "1. Quartal 2025", "abc", std::string(128, 'f'), 3, 51});
  push_issue(review.blockers, "empty-period", "No receipts", "Keine Belege");
  push_issue(review.warnings, "period-exported", "Exported", "Exportiert", "r-1", ProfileField{"country"});
  // Set by hand so that the two lists differ: the blocker below shows "action", the warning
  // "check".
  review.warnings[0].severity = IssueSeverity::check;

  const ExportReview reply = export_review_reply(review);
  // The reply is filled on a copy; the lists inside the review must stay empty.
  EXPECT_TRUE(review.review.blockers.empty());
  const std::string text = records::write_json(reply);
  EXPECT_NE(text.find(R"("blockers":[{"code":"empty-period","message":"No receipts","receiptId":null,)"
                      R"("severity":"action","profileField":null}])"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("warnings":[{"code":"period-exported","message":"Exported","receiptId":"r-1",)"
                      R"("severity":"check","profileField":{"field":"country","category":null,)"
                      R"("taxCase":null}}])"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Keine Belege"), std::string::npos);
  // The history entry above carries a hash of 128 times "f", so any run of three would betray it.
  EXPECT_EQ(text.find("fff"), std::string::npos) << "the rows hash stays out of the reply";
  // The other numbers of that history entry do reach the reply.
  EXPECT_NE(text.find(R"("receiptCount":3,"formatVersion":51)"), std::string::npos);
}

}  // namespace
}  // namespace moraven::accounting
