/*
 * Exercises the deadline calendar and its helpers against fixed dates, with no database, clock or
 * files involved. A test builds a context from small factories, adds the filings, notices,
 * payments or extensions it is about, runs the calendar over a range of years and looks deadlines
 * up by their stable key or lists them by kind. The range selects by the moved due date and not by
 * the tax period, so many tests ask for 2025 to 2026 to catch periods of 2025 that fall due in
 * January. The time zone is process-wide state that affects how sending times become dates, so the
 * tests that depend on it set it before they run.
 */
#include "country/de/tax_calendar.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace moraven::country::de {
namespace {

using records::Filing;
using tax_events::Assessment;
using tax_events::Prepayment;
using tax_events::RecordedAssessment;

// The baseline for nearly all calendar tests: the standard tax model and nothing filed, assessed
// or paid. No value for the VAT period stands for a profile that leaves it open, which the
// calendar treats as monthly.
CalendarContext context_with_vat_period(std::optional<std::string> vat_period) {
  CalendarContext context;
  context.profile.taxModel = "standard";
  context.profile.vatPeriod = std::move(vat_period);
  return context;
}

// The default sending time suits tests that only ask whether a filing exists. Tests about sending
// dates pass their own.
Filing filing(std::string kind, std::string period, std::string sent_at = "2025-03-01T10:00:00+00:00") {
  Filing out;
  // The id is built before kind and period are moved from, as both would be left in an unspecified
  // state afterwards. Two filings of the same kind and period get the same id, so a test that
  // links a correction to its predecessor has to change one of them.
  out.eventId = kind + ":" + period;
  out.kind = std::move(kind);
  out.period = std::move(period);
  out.sentAt = std::move(sent_at);
  return out;
}

// Leaves the balance and the prepayments unset, so a bare notice yields an objection deadline but
// neither a payment nor prepayments. The event id ends up in the keys, as in
// "deadline:objection:e1".
RecordedAssessment notice(std::string event_id, std::string tax, std::int32_t year, std::string dated) {
  Assessment assessment;
  assessment.tax = std::move(tax);
  assessment.year = year;
  assessment.dated = std::move(dated);
  return {std::move(event_id), std::move(assessment)};
}

// Returns a copy, so callers may pass the result of german_tax_calendar directly and use the
// deadline after that temporary list is gone. Reading a member straight from the result presumes
// that the key exists; tests that are unsure assert has_value first.
std::optional<TaxDeadline> find(const std::vector<TaxDeadline>& deadlines, std::string_view key) {
  for (const TaxDeadline& deadline : deadlines) {
    if (deadline.key == key) return deadline;
  }
  return std::nullopt;
}

// "key date" of every deadline of a kind, in calendar order.
std::vector<std::string> dates_of(const std::vector<TaxDeadline>& deadlines, DeadlineKind kind) {
  std::vector<std::string> out;
  for (const TaxDeadline& deadline : deadlines) {
    if (deadline.kind == kind) out.push_back(deadline.key + " " + deadline.date);
  }
  return out;
}

// Sending times carry an offset, and the calendar turns them into local dates. Without a fixed
// zone, a return sent at 23:30 UTC would count for the next day on a machine set to Berlin time,
// and its payment date would shift with it.
class TaxCalendar : public ::testing::Test {
 protected:
  // The local date of a sending time stays the UTC date.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library may keep using the zone it read earlier until tzset makes it look at TZ again.
    tzset();
  }
};

// Pins the JSON shape that readers of the calendar rely on: the order of the keys, the hyphenated
// kind codes, and that absent cents and tax are written as null instead of being dropped.
TEST_F(TaxCalendar, writes_all_ten_keys_of_a_deadline) {
  TaxDeadline deadline{DeadlineKind::income_tax_return,
                       "2025",
                       "2026-07-31",
                       "2026-07-01",
                       "deadline:income-tax-return:2025",
                       true,
                       false,
                       std::nullopt,
                       std::nullopt,
                       false};
  EXPECT_EQ(records::write_json(deadline),
            R"({"kind":"income-tax-return","period":"2025","date":"2026-07-31","from":"2026-07-01",)"
            R"("key":"deadline:income-tax-return:2025","done":true,"hidden":false,"cents":null,"tax":null,)"
            R"("quarterly":false})");
  deadline.cents = 250000;
  deadline.tax = "income";
  EXPECT_NE(records::write_json(deadline).find(R"("cents":250000,"tax":"income")"), std::string::npos);
}

// Covers the due day of the advance return: the tenth of the month after the period, one month
// later with the extension, then moved off weekends. For the fourth quarter of 2025 the tenth of
// January 2026 is a Saturday, which gives 12 January.
TEST_F(TaxCalendar, the_permanent_extension_moves_advance_returns_a_month_later) {
  struct Case {
    std::optional<std::string> vatPeriod;
    bool extension;
    const char* key;
    const char* date;
  };
  for (const Case& c : {Case{std::nullopt, false, "deadline:vat-return:2025-01", "2025-02-10"},
                        Case{"monthly", true, "deadline:vat-return:2025-01", "2025-03-10"},
                        Case{"quarterly", false, "deadline:vat-return:2025-Q1", "2025-04-10"},
                        // 10 May 2025 is a Saturday.
                        Case{"quarterly", true, "deadline:vat-return:2025-Q1", "2025-05-12"},
                        Case{"quarterly", false, "deadline:vat-return:2025-Q4", "2026-01-12"}}) {
    CalendarContext context = context_with_vat_period(c.vatPeriod);
    // The entry for the year is what grants the extension; its value may stay empty.
    if (c.extension) context.profile.vatExtensions["2025"] = std::nullopt;
    const std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2026});
    const std::optional<TaxDeadline> deadline = find(deadlines, c.key);
    ASSERT_TRUE(deadline.has_value()) << c.key;
    EXPECT_EQ(deadline->date, c.date) << c.key;
    // The prefix "deadline:vat-return:" is 20 characters long, so what remains of the key is the
    // period, such as "2025-Q1".
    EXPECT_EQ(deadline->period, std::string_view(c.key).substr(20));
    // The seven days count back from the moved date and not from the nominal tenth: 12 May 2025
    // gives 5 May, where 10 May would have given 3 May.
    EXPECT_EQ(deadline->from, tax::format_iso_date(tax::add_days(tax::parse_iso_date(c.date).value(), -7)));
  }
}

// The range runs into 2026 because the returns for December and the fourth quarter of 2025 fall
// due in January; with 2025 alone the counts would be one short. A VAT period the calendar doesn't
// know falls back to monthly, like a missing one.
TEST_F(TaxCalendar, lists_twelve_monthly_or_four_quarterly_returns_and_none_for_yearly_filers) {
  auto returns_of_2025 = [](std::optional<std::string> vat_period) {
    const std::vector<TaxDeadline> deadlines =
        german_tax_calendar(context_with_vat_period(vat_period), {2025, 2026});
    std::size_t count = 0;
    for (const TaxDeadline& deadline : deadlines) {
      // Adds one for a match and nothing otherwise, as a bool converts to 1 or 0.
      count += deadline.kind == DeadlineKind::vat_return && deadline.period.starts_with("2025");
    }
    return count;
  };
  EXPECT_EQ(returns_of_2025(std::nullopt), 12u);
  EXPECT_EQ(returns_of_2025("unknown"), 12u);
  EXPECT_EQ(returns_of_2025("quarterly"), 4u);
  EXPECT_EQ(returns_of_2025("yearly"), 0u);
}

// The year of the period picks the settings, not the year of the due date. December 2024 has no
// entry of its own and takes the profile's monthly period, 2025 is quarterly by its entry, and the
// fourth quarter stays listed although it falls due in 2026, when the small-business model
// applies.
TEST_F(TaxCalendar, the_tax_model_and_vat_period_in_effect_for_each_year_decide) {
  CalendarContext context = context_with_vat_period("monthly");
  context.vatPeriodByYear = {{2025, "quarterly"}};
  context.taxModelByYear = {{2026, "small-business"}};
  std::vector<std::string> periods;
  for (const TaxDeadline& deadline : german_tax_calendar(context, {2025, 2026})) {
    if (deadline.kind == DeadlineKind::vat_return) periods.push_back(deadline.period);
  }
  EXPECT_EQ(periods, (std::vector<std::string>{"2024-12", "2025-Q1", "2025-Q2", "2025-Q3", "2025-Q4"}));
}

TEST_F(TaxCalendar, a_filing_for_the_period_marks_the_advance_return_done) {
  CalendarContext context = context_with_vat_period("monthly");
  // The second filing has the right period but another kind, so it must not settle the March
  // return.
  context.filings = {filing("vat-return", "2025-02"), filing("euer", "2025-03")};
  const std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2025});
  EXPECT_TRUE(find(deadlines, "deadline:vat-return:2025-02")->done);
  EXPECT_FALSE(find(deadlines, "deadline:vat-return:2025-03")->done);
}

// Quarterly and monthly filers follow different rules here. A quarterly filer sees the deadline
// when last year had an extension, dated like the first quarter's return, and this year's
// extension settles it. A monthly filer sees it because this year has an extension, dated 10
// February, and needs the filing itself to settle it.
TEST_F(TaxCalendar, the_special_prepayment_follows_the_extensions_of_this_and_the_previous_year) {
  CalendarContext quarterly = context_with_vat_period("quarterly");
  quarterly.profile.vatExtensions["2024"] = std::nullopt;
  const std::optional<TaxDeadline> renewal =
      find(german_tax_calendar(quarterly, {2025, 2025}), "deadline:special-prepayment:2025");
  ASSERT_TRUE(renewal.has_value());
  EXPECT_EQ(renewal->date, "2025-04-10");
  EXPECT_EQ(renewal->from, "2025-01-01");
  EXPECT_EQ(renewal->period, "2025");
  EXPECT_TRUE(renewal->quarterly);
  EXPECT_FALSE(renewal->done);
  // For the quarterly filer, having the extension for 2025 is the proof that it was renewed, so no
  // filing is needed.
  quarterly.profile.vatExtensions["2025"] = std::nullopt;
  EXPECT_TRUE(find(german_tax_calendar(quarterly, {2025, 2025}), "deadline:special-prepayment:2025")->done);

  CalendarContext monthly = context_with_vat_period("monthly");
  // The same entry that marks the quarterly deadline done merely brings the monthly one into
  // being, hence done is still false below.
  monthly.profile.vatExtensions["2025"] = std::nullopt;
  const std::vector<TaxDeadline> deadlines = german_tax_calendar(monthly, {2025, 2025});
  const std::optional<TaxDeadline> prepayment = find(deadlines, "deadline:special-prepayment:2025");
  ASSERT_TRUE(prepayment.has_value());
  EXPECT_EQ(prepayment->date, "2025-02-10");
  EXPECT_EQ(prepayment->from, "2025-01-01");
  EXPECT_FALSE(prepayment->quarterly);
  EXPECT_FALSE(prepayment->done);
  monthly.filings = {filing("special-prepayment", "2025")};
  EXPECT_TRUE(find(german_tax_calendar(monthly, {2025, 2025}), "deadline:special-prepayment:2025")->done);

  // Neither a quarterly filer without last year's extension nor a yearly filer.
  CalendarContext none = context_with_vat_period("quarterly");
  // An extension that starts in 2025 has nothing to renew, so a quarterly filer gets no deadline.
  none.profile.vatExtensions["2025"] = std::nullopt;
  EXPECT_EQ(find(german_tax_calendar(none, {2025, 2025}), "deadline:special-prepayment:2025"), std::nullopt);
  // Now both years have an extension, which would be enough for a quarterly filer; the yearly
  // period alone rules the deadline out.
  none.profile.vatPeriod = "yearly";
  none.profile.vatExtensions["2024"] = std::nullopt;
  EXPECT_EQ(find(german_tax_calendar(none, {2025, 2025}), "deadline:special-prepayment:2025"), std::nullopt);
}

// The founding year limits the tax period, not the due date. With 2025 as the founding year, the
// return for December 2024 is dropped even though it would fall due in January 2025.
TEST_F(TaxCalendar, years_before_the_founding_year_have_no_deadlines) {
  CalendarContext context = context_with_vat_period("monthly");
  context.profile.foundingYear = 2026;
  EXPECT_TRUE(german_tax_calendar(context, {2025, 2025}).empty());
  context.profile.foundingYear = 2025;
  const std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2025});
  EXPECT_NE(find(deadlines, "deadline:vat-return:2025-01"), std::nullopt);
  EXPECT_EQ(find(deadlines, "deadline:vat-return:2024-12"), std::nullopt);
}

// The range includes 2024, when returns for 2023 would fall due, so their absence comes from the
// starting year and not from the range. The first day on which they count as due is the first of
// the due month rather than seven days before.
TEST_F(TaxCalendar, annual_returns_start_with_the_year_2024) {
  CalendarContext context = context_with_vat_period("monthly");
  // The trade-tax return is listed for a trade; without this line the loop would find no such key.
  context.profile.activity = "trade";
  const std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2024, 2025});
  for (const char* code : {"euer", "income-tax-return", "vat-annual", "trade-tax-return"}) {
    EXPECT_EQ(find(deadlines, std::string("deadline:") + code + ":2023"), std::nullopt) << code;
    const std::optional<TaxDeadline> deadline = find(deadlines, std::string("deadline:") + code + ":2024");
    ASSERT_TRUE(deadline.has_value()) << code;
    EXPECT_EQ(deadline->date, "2025-07-31");
    EXPECT_EQ(deadline->from, "2025-07-01");
    EXPECT_EQ(deadline->period, "2024");
  }
}

TEST_F(TaxCalendar, annual_returns_are_done_by_their_filing_or_a_notice) {
  CalendarContext context = context_with_vat_period("monthly");
  context.profile.activity = "trade";
  // Filings use the codes "income-tax" and "trade-tax", while the deadline keys say
  // "income-tax-return" and "trade-tax-return". The trade-tax filing is for 2024 and must leave
  // 2025 alone, so it is the notice of the measure amount below that settles the 2025 return.
  context.filings = {filing("income-tax", "2025"), filing("trade-tax", "2024")};
  context.assessments = {notice("a", "vat", 2025, "2026-09-01"),
                         notice("b", "trade-measure", 2025, "2026-09-01")};
  const std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2026, 2026});
  EXPECT_FALSE(find(deadlines, "deadline:euer:2025")->done);
  EXPECT_TRUE(find(deadlines, "deadline:income-tax-return:2025")->done);
  EXPECT_TRUE(find(deadlines, "deadline:vat-annual:2025")->done);
  EXPECT_TRUE(find(deadlines, "deadline:trade-tax-return:2025")->done);

  // An income-tax notice settles the EÜR as well, which the income-tax filing above did not do.
  // The VAT notice is gone, so the annual VAT return is open again.
  context.assessments = {notice("c", "income", 2025, "2026-09-01")};
  // A year without a required trade-tax return loses the deadline altogether; it is not merely
  // marked done.
  context.tradeTaxFreeYears = {2025};
  const std::vector<TaxDeadline> assessed = german_tax_calendar(context, {2026, 2026});
  EXPECT_TRUE(find(assessed, "deadline:euer:2025")->done);
  EXPECT_FALSE(find(assessed, "deadline:vat-annual:2025")->done);
  EXPECT_EQ(find(assessed, "deadline:trade-tax-return:2025"), std::nullopt);
}

// A small business has no routine VAT deadlines, though its EÜR remains. One quarter with taxable
// amounts brings back the return for that quarter and the annual VAT return, in quarters even
// though the profile says monthly. Goods supplies in summaryAmounts never lead to a summary report
// here.
TEST_F(TaxCalendar, small_businesses_file_only_for_quarters_with_taxable_amounts) {
  CalendarContext context = context_with_vat_period("monthly");
  context.profile.taxModel = "small-business";
  context.summaryAmounts = {{"2025-Q2", 100}};
  std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2026});
  EXPECT_EQ(dates_of(deadlines, DeadlineKind::vat_return), std::vector<std::string>{});
  EXPECT_EQ(find(deadlines, "deadline:vat-annual:2025"), std::nullopt);
  EXPECT_NE(find(deadlines, "deadline:euer:2025"), std::nullopt);

  context.smallBusinessVatPeriods = {"2025-Q3"};
  context.filings = {filing("vat-return", "2025-Q3")};
  deadlines = german_tax_calendar(context, {2025, 2026});
  EXPECT_EQ(dates_of(deadlines, DeadlineKind::vat_return),
            std::vector<std::string>{"deadline:vat-return:2025-Q3 2025-10-10"});
  EXPECT_TRUE(find(deadlines, "deadline:vat-return:2025-Q3")->done);
  EXPECT_NE(find(deadlines, "deadline:vat-annual:2025"), std::nullopt);
  EXPECT_EQ(dates_of(deadlines, DeadlineKind::summary_report), std::vector<std::string>{});
  EXPECT_EQ(find(deadlines, "deadline:special-prepayment:2025"), std::nullopt);

  // The quarter with taxable amounts is still in the context, so this shows that the tax-exempt
  // model ignores it.
  context.profile.taxModel = "tax-exempt";
  EXPECT_EQ(dates_of(german_tax_calendar(context, {2025, 2026}), DeadlineKind::vat_return),
            std::vector<std::string>{});
}

// The limit is exclusive: 5,000,000 cents, exactly 50,000 euros, keeps the reports quarterly, and
// one cent more turns them monthly. A quarter whose supplies add up to 0 still gets a report,
// because having an entry is what counts.
TEST_F(TaxCalendar, summary_reports_turn_monthly_above_fifty_thousand_euros_a_quarter) {
  CalendarContext context = context_with_vat_period("yearly");
  context.summaryAmounts = {{"2025-Q1", 5'000'000}, {"2025-Q2", 0}};
  EXPECT_EQ(dates_of(german_tax_calendar(context, {2025, 2025}), DeadlineKind::summary_report),
            (std::vector<std::string>{"deadline:summary-report:2025-Q1 2025-04-25",
                                      "deadline:summary-report:2025-Q2 2025-07-25"}));

  // Above the limit in the first quarter of 2025: monthly up to the first quarter of 2026.
  context.summaryAmounts = {{"2025-Q1", 5'000'001}, {"2025-03", 1}, {"2025-04", 1},
                            {"2026-01", 1},         {"2026-04", 1}, {"2026-Q2", 1}};
  // Each due date is the 25th of the following month, moved off weekends: 25 May 2025 is a Sunday
  // and 25 July 2026 a Saturday. The crossing quarter itself is already monthly, so March is
  // listed and the entry for 2025-Q1 is not. By April 2026 the effect has run out, and the
  // quarterly entry is used in place of the monthly one.
  EXPECT_EQ(dates_of(german_tax_calendar(context, {2025, 2026}), DeadlineKind::summary_report),
            (std::vector<std::string>{
                "deadline:summary-report:2025-03 2025-04-25", "deadline:summary-report:2025-04 2025-05-26",
                "deadline:summary-report:2026-01 2026-02-25", "deadline:summary-report:2026-Q2 2026-07-27"}));
}

TEST_F(TaxCalendar, a_monthly_summary_report_keeps_the_reports_monthly_until_taken_back) {
  CalendarContext context = context_with_vat_period("monthly");
  // Months and quarters are both supplied, as the calendar chooses which of the two to list. All
  // sums are 1 cent, so the limit plays no part and the filed February report alone keeps the
  // reports monthly.
  context.summaryAmounts = {{"2025-04", 1}, {"2025-Q2", 1}, {"2025-07", 1}, {"2025-Q3", 1}};
  context.filings = {filing("summary-report", "2025-02")};
  std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2025});
  EXPECT_EQ(dates_of(deadlines, DeadlineKind::summary_report),
            (std::vector<std::string>{"deadline:summary-report:2025-04 2025-05-26",
                                      "deadline:summary-report:2025-07 2025-08-25"}));
  Filing revoked = filing("summary-report", "2025-03");
  // Revoking the March report ends the run that February began, so both quarters return to
  // quarterly dates; 25 October 2025 is a Saturday, hence 27 October.
  revoked.revoked = true;
  context.filings.push_back(revoked);
  deadlines = german_tax_calendar(context, {2025, 2025});
  EXPECT_EQ(dates_of(deadlines, DeadlineKind::summary_report),
            (std::vector<std::string>{"deadline:summary-report:2025-Q2 2025-07-25",
                                      "deadline:summary-report:2025-Q3 2025-10-27"}));
}

// Each case lists reports as a period and whether it was revoked, then the month asked about and
// the expected report.
TEST(LastSummaryReportBefore, finds_the_latest_monthly_report_since_the_last_cut) {
  auto with = [](std::vector<std::pair<std::string, bool>> reports) {
    std::vector<Filing> filings;
    for (auto& [period, revoked] : reports) {
      Filing report = filing("summary-report", period);
      report.revoked = revoked;
      filings.push_back(std::move(report));
    }
    // Added to every case so that a filing of another kind lies among the reports and must be
    // passed over.
    filings.push_back(filing("vat-return", "2025-05"));
    return filings;
  };
  struct Case {
    std::vector<std::pair<std::string, bool>> reports;
    const char* month;
    std::optional<std::string> expected;
  };
  // A report for the asked month itself counts, while later ones are ignored. A quarterly report
  // ends a run only once its quarter is over: the one for 2025-Q2 leaves February standing when
  // asked for June, but not for September. A monthly report after the cut starts a new run, so May
  // is found despite the report for the first quarter.
  for (const Case& c : {
           Case{{}, "2025-06", std::nullopt},
           Case{{{"2025-02", false}}, "2025-06", "2025-02"},
           Case{{{"2025-02", false}, {"2025-04", false}}, "2025-03", "2025-02"},
           Case{{{"2025-02", false}, {"2025-06", false}}, "2025-06", "2025-06"},
           // A quarterly report after the monthly one ends it.
           Case{{{"2025-02", false}, {"2025-Q2", false}}, "2025-09", std::nullopt},
           Case{{{"2025-02", false}, {"2025-Q2", false}}, "2025-06", "2025-02"},
           Case{{{"2025-02", false}, {"2025-Q1", false}, {"2025-05", false}}, "2025-06", "2025-05"},
           // A revoked monthly report ends the reports before it, and itself once past.
           Case{{{"2025-02", false}, {"2025-04", true}}, "2025-06", std::nullopt},
           Case{{{"2025-02", false}, {"2025-04", true}}, "2025-04", "2025-04"},
       }) {
    EXPECT_EQ(last_summary_report_before(with(c.reports), c.month), c.expected) << c.month;
  }
}

// The notice's own date decides between three and four days. The one of 30 December 2024 is
// received on 2 January 2025 and still gets three; the one of 2 January 2025 gets four and is
// received on 6 January. The objection period then runs one month from receipt, so the second ends
// on 6 February.
TEST_F(TaxCalendar, a_notice_is_received_three_days_after_its_date_and_four_from_2025_on) {
  CalendarContext context = context_with_vat_period("yearly");
  context.assessments = {notice("e1", "income", 2023, "2024-12-30"), notice("e2", "vat", 2023, "2025-01-02"),
                         notice("e3", "church", 2023, "2025-01-02"),
                         notice("e4", "income", 2023, "2025-13-01")};
  const std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2025});
  const std::optional<TaxDeadline> first = find(deadlines, "deadline:objection:e1");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->from, "2025-01-02");
  EXPECT_EQ(first->date, "2025-02-03");  // 2 February 2025 is a Sunday
  EXPECT_EQ(first->period, "2023");
  EXPECT_EQ(first->tax, "income");
  EXPECT_FALSE(first->done);
  const std::optional<TaxDeadline> second = find(deadlines, "deadline:objection:e2");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->from, "2025-01-06");
  EXPECT_EQ(second->date, "2025-02-06");
  EXPECT_EQ(second->tax, "vat");
  // A church-tax notice is shown under "income", one of the values a deadline's tax may take.
  EXPECT_EQ(find(deadlines, "deadline:objection:e3")->tax, "income");
  // A notice whose date does not read, here with month 13, gives no deadline instead of a wrong
  // one.
  EXPECT_EQ(find(deadlines, "deadline:objection:e4"), std::nullopt);
}

// 5 July 2025 is a Saturday, so the payment moves to Monday 7 July and counts as due from 30 June,
// seven days earlier.
TEST_F(TaxCalendar, an_assessed_balance_is_due_on_its_date_and_done_once_paid_after_the_notice) {
  CalendarContext context = context_with_vat_period("yearly");
  RecordedAssessment income = notice("e1", "income", 2024, "2025-06-02");
  income.assessment.balanceCents = 120000;
  income.assessment.balanceDue = "2025-07-05";
  RecordedAssessment measure = notice("e2", "trade", 2024, "2025-06-02");
  // No receipt payment corresponds to the measure amount, so the trade-tax payment below leaves
  // this balance open although year and date would fit.
  measure.assessment.tax = "trade-measure";
  measure.assessment.balanceCents = 5000;
  measure.assessment.balanceDue = "2025-07-07";
  RecordedAssessment refund = notice("e3", "vat", 2024, "2025-06-02");
  // A negative balance is money coming back, so there is nothing to pay and no deadline.
  refund.assessment.balanceCents = -100;
  refund.assessment.balanceDue = "2025-07-07";
  context.assessments = {income, measure, refund};
  context.taxPayments = {{"income-tax", "2024", "2025-06-01"}, {"trade-tax", "2024", "2025-06-03"}};
  std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2025});
  const std::optional<TaxDeadline> payment = find(deadlines, "deadline:assessment-payment:e1");
  ASSERT_TRUE(payment.has_value());
  EXPECT_EQ(payment->date, "2025-07-07");
  EXPECT_EQ(payment->from, "2025-06-30");
  EXPECT_EQ(payment->cents, 120000);
  EXPECT_EQ(payment->tax, "income");
  EXPECT_FALSE(payment->done);
  EXPECT_FALSE(find(deadlines, "deadline:assessment-payment:e2")->done);
  EXPECT_EQ(find(deadlines, "deadline:assessment-payment:e3"), std::nullopt);

  // The first payment was made the day before the notice and cannot have answered it. One made on
  // the day of the notice already counts.
  context.taxPayments.push_back({"income-tax", "2024", "2025-06-02"});
  deadlines = german_tax_calendar(context, {2025, 2025});
  EXPECT_TRUE(find(deadlines, "deadline:assessment-payment:e1")->done);
}

// Notices and prepayments are given out of order on purpose, and the entry "2025-3-10" does not
// read as a date and is skipped. After the last listed day the amount carries on each quarter:
// 2,500 euros from June 2025 through March 2026. The later notice takes over with its first
// prepayment in June 2026 and carries its 3,000 euros on to December.
TEST_F(TaxCalendar, prepayments_continue_on_the_standard_days_until_a_later_notice_takes_over) {
  CalendarContext context = context_with_vat_period("yearly");
  RecordedAssessment first = notice("e1", "income", 2024, "2025-02-01");
  first.assessment.prepayments = {{"2025-06-10", 250000}, {"2025-03-10", 200000}, {"2025-3-10", 1}};
  RecordedAssessment later = notice("e2", "income", 2025, "2026-05-01");
  later.assessment.prepayments = {{"2026-06-10", 300000}};
  RecordedAssessment trade = notice("e3", "trade", 2025, "2026-05-01");
  trade.assessment.prepayments = {{"2026-08-15", 0}, {"2026-05-15", 7000}};
  context.assessments = {later, first, trade};
  const std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2026});
  EXPECT_EQ(dates_of(deadlines, DeadlineKind::income_tax_prepayment),
            (std::vector<std::string>{"deadline:income-tax-prepayment:2025-Q1 2025-03-10",
                                      "deadline:income-tax-prepayment:2025-Q2 2025-06-10",
                                      "deadline:income-tax-prepayment:2025-Q3 2025-09-10",
                                      "deadline:income-tax-prepayment:2025-Q4 2025-12-10",
                                      "deadline:income-tax-prepayment:2026-Q1 2026-03-10",
                                      "deadline:income-tax-prepayment:2026-Q2 2026-06-10",
                                      "deadline:income-tax-prepayment:2026-Q3 2026-09-10",
                                      "deadline:income-tax-prepayment:2026-Q4 2026-12-10"}));
  EXPECT_EQ(find(deadlines, "deadline:income-tax-prepayment:2025-Q1")->cents, 200000);
  EXPECT_EQ(find(deadlines, "deadline:income-tax-prepayment:2026-Q1")->cents, 250000);
  EXPECT_EQ(find(deadlines, "deadline:income-tax-prepayment:2026-Q2")->cents, 300000);
  EXPECT_EQ(find(deadlines, "deadline:income-tax-prepayment:2026-Q4")->cents, 300000);
  EXPECT_EQ(find(deadlines, "deadline:income-tax-prepayment:2026-Q4")->tax, "income");
  // 15 August 2026 is a Saturday; a prepayment of 0 cents is no deadline.
  EXPECT_EQ(dates_of(deadlines, DeadlineKind::trade_tax_prepayment),
            (std::vector<std::string>{"deadline:trade-tax-prepayment:2026-Q2 2026-05-15"}));
}

// A payment that names the quarter counts whatever its date. One that names just the year could
// belong to any quarter, so it must lie from 30 days before to 14 days after the due date: for 10
// September that is 11 August to 24 September, both included.
TEST_F(TaxCalendar, a_prepayment_paid_for_the_year_counts_only_near_its_due_date) {
  struct Case {
    const char* period;
    const char* paid;
    bool done;
  };
  for (const Case& c : {Case{"2025-Q3", "2025-01-01", true}, Case{"2025", "2025-08-11", true},
                        Case{"2025", "2025-08-10", false}, Case{"2025", "2025-09-24", true},
                        Case{"2025", "2025-09-25", false}, Case{"2025", "2025-9-10", false},
                        Case{"2025-Q2", "2025-09-10", false}}) {
    CalendarContext context = context_with_vat_period("yearly");
    RecordedAssessment income = notice("e1", "income", 2024, "2025-02-01");
    income.assessment.prepayments = {{"2025-09-10", 100}};
    context.assessments = {income};
    // The trade-tax payment fits the quarter and the due date exactly and is there in each case,
    // to show that another tax settles nothing.
    context.taxPayments = {{"income-tax", c.period, c.paid}, {"trade-tax", "2025-Q3", "2025-09-10"}};
    const std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2025});
    EXPECT_EQ(find(deadlines, "deadline:income-tax-prepayment:2025-Q3")->done, c.done)
        << c.period << " " << c.paid;
  }
}

// The payment falls due one month after the local sending date: sent on 15 April 2025, due on 15
// May. In UTC the late hour of 23:30 does not move the day.
TEST_F(TaxCalendar, the_final_vat_payment_is_due_a_month_after_the_annual_return) {
  CalendarContext context = context_with_vat_period("yearly");
  Filing annual = filing("vat-annual", "2024", "2025-04-15T23:30:00Z");
  Filing replaced = filing("vat-annual", "2023", "2025-02-01T09:00:00Z");
  // The factory gives both 2023 returns the same id. Without a separate one, the correction would
  // point at its own id and count as corrected too.
  replaced.eventId = "old";
  Filing correction = filing("vat-annual", "2023", "2025-05-20T09:00:00Z");
  correction.corrects = "old";
  Filing unreadable = filing("vat-annual", "2022", "15.04.2025");
  context.filings = {annual, replaced, correction, unreadable};
  context.annualVatBalances = {{2024, 31000}, {2022, 500}};
  std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2025});
  std::optional<TaxDeadline> payment = find(deadlines, "deadline:vat-annual-payment:2024");
  ASSERT_TRUE(payment.has_value());
  EXPECT_EQ(payment->date, "2025-05-15");
  EXPECT_EQ(payment->cents, 31000);
  EXPECT_EQ(payment->tax, "vat");
  EXPECT_FALSE(payment->done);
  // Neither a balance nor a payment for the corrected 2023 return; 2022 was not readably sent.
  EXPECT_EQ(find(deadlines, "deadline:vat-annual-payment:2023"), std::nullopt);
  EXPECT_EQ(find(deadlines, "deadline:vat-annual-payment:2022"), std::nullopt);

  // With nothing left to pay, the VAT payment for 2024 is what keeps the deadline in the list, now
  // done and without an amount.
  context.annualVatBalances = {{2024, 0}};
  context.taxPayments = {{"vat", "2024", "2025-04-20"}};
  deadlines = german_tax_calendar(context, {2025, 2025});
  payment = find(deadlines, "deadline:vat-annual-payment:2024");
  ASSERT_TRUE(payment.has_value());
  EXPECT_TRUE(payment->done);
  EXPECT_EQ(payment->cents, std::nullopt);
}

// Uses no fixture because it needs another zone: in Berlin summer time 23:30 UTC on 15 April is
// 01:30 on 16 April, which is the date expected. The 2022 return is dropped because its sending
// time is a bare date. The result keeps the order of the filings.
TEST(SentAnnualVatReturns, leaves_out_corrected_returns_and_unreadable_sending_times) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  Filing annual = filing("vat-annual", "2024", "2025-04-15T23:30:00Z");
  Filing corrected = filing("vat-annual", "2023", "2025-02-01T09:00:00Z");
  Filing correction = filing("vat-annual", "2023", "2025-05-20T09:00:00+02:00");
  correction.corrects = corrected.eventId;
  // Set after the link to the old return is made, so that the correction does not share the id it
  // corrects and drop out as well.
  correction.eventId = "new";
  EXPECT_EQ(sent_annual_vat_returns({annual, filing("vat-return", "2024-01"), corrected, correction,
                                     filing("vat-annual", "2022", "2025-04-15")}),
            (std::vector<SentAnnualVatReturn>{{"2024", tax::parse_iso_date("2025-04-16").value()},
                                              {"2023", tax::parse_iso_date("2025-05-20").value()}}));
  // The zone outlives this test, so it goes back to the one the fixture uses.
  setenv("TZ", "UTC", 1);
  tzset();
}

// Reformation Day, 31 October, is a public holiday in Niedersachsen but not in Bayern. In 2025 it
// is a Friday, so the payment moves past the weekend to Monday 3 November in the first state and
// stays put in the second. The state comes from the profile's tax office.
TEST_F(TaxCalendar, deadlines_moved_by_the_holidays_of_the_tax_office_state) {
  CalendarContext context = context_with_vat_period("monthly");
  context.summaryAmounts = {{"2025-Q3", 1}};
  const std::vector<TaxDeadline> nationwide = german_tax_calendar(context, {2025, 2025});
  // 25 October 2025 is a Saturday; 31 October a Friday.
  EXPECT_EQ(find(nationwide, "deadline:summary-report:2025-Q3")->date, "2025-10-27");
  RecordedAssessment income = notice("e1", "income", 2024, "2025-09-01");
  income.assessment.balanceCents = 100;
  income.assessment.balanceDue = "2025-10-31";
  context.assessments = {income};
  context.profile.taxOffice = "2324";  // Niedersachsen
  EXPECT_EQ(find(german_tax_calendar(context, {2025, 2025}), "deadline:assessment-payment:e1")->date,
            "2025-11-03");
  context.profile.taxOffice = "9101";  // Bayern
  EXPECT_EQ(find(german_tax_calendar(context, {2025, 2025}), "deadline:assessment-payment:e1")->date,
            "2025-10-31");
}

// Shows both ends of the range: the fourth quarter of 2024 falls due in January 2025 and comes
// first, while the fourth quarter of 2025 and its summary report fall due in 2026 and are left
// out.
TEST_F(TaxCalendar, keeps_dates_of_the_range_ordered_by_date_and_key) {
  CalendarContext context = context_with_vat_period("quarterly");
  context.summaryAmounts = {{"2025-Q4", 1}};
  // Hiding only sets a flag on the deadline with this key. It stays in the list, and whether it is
  // done is worked out independently.
  context.profile.hiddenHints = {"deadline:vat-return:2025-Q1"};
  context.filings = {filing("vat-return", "2025-Q1")};
  const std::vector<TaxDeadline> deadlines = german_tax_calendar(context, {2025, 2025});
  ASSERT_FALSE(deadlines.empty());
  EXPECT_EQ(deadlines.front().key, "deadline:vat-return:2024-Q4");
  EXPECT_EQ(deadlines.back().key, "deadline:vat-return:2025-Q3");  // the fourth quarter is due in 2026
  for (std::size_t i = 1; i < deadlines.size(); ++i) {
    // Compares the date first and the key on a tie. Comparing text is enough, since dates written
    // as YYYY-MM-DD sort in calendar order.
    EXPECT_LE(std::tie(deadlines[i - 1].date, deadlines[i - 1].key),
              std::tie(deadlines[i].date, deadlines[i].key));
    EXPECT_TRUE(deadlines[i].date.starts_with("2025-"));
  }
  const std::optional<TaxDeadline> hidden = find(deadlines, "deadline:vat-return:2025-Q1");
  EXPECT_TRUE(hidden->hidden);
  EXPECT_TRUE(hidden->done);
  EXPECT_FALSE(find(deadlines, "deadline:vat-return:2025-Q2")->hidden);

  // The EÜR and the income-tax return of a year share their date.
  const std::vector<TaxDeadline> next_year = german_tax_calendar(context, {2026, 2026});
  std::vector<std::string> on_31_july;
  for (const TaxDeadline& deadline : next_year) {
    if (deadline.date == "2026-07-31") on_31_july.push_back(deadline.key);
  }
  // All three fall on the same day, so the key alone decides their order. No trade-tax return
  // appears, because this profile does not name a trade.
  EXPECT_EQ(on_31_july, (std::vector<std::string>{"deadline:euer:2025", "deadline:income-tax-return:2025",
                                                  "deadline:vat-annual:2025"}));
}

// The measure amount is only a basis for the trade tax and is never paid itself, which is why a
// balance on such a notice cannot be marked done by a receipt.
TEST(PaymentKindOfTax, names_the_tax_of_a_receipt_payment) {
  EXPECT_EQ(payment_kind_of_tax("income"), "income-tax");
  EXPECT_EQ(payment_kind_of_tax("trade"), "trade-tax");
  EXPECT_EQ(payment_kind_of_tax("vat"), "vat");
  EXPECT_EQ(payment_kind_of_tax("trade-measure"), std::nullopt);
  EXPECT_EQ(payment_kind_of_tax(""), std::nullopt);
}

}  // namespace
}  // namespace moraven::country::de
