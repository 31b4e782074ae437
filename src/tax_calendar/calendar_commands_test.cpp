/*
 * Checks the calendar at three levels: the pending and due rules on hand-built deadlines, whole
 * calendars gathered from a temporary workspace, and the commands' JSON answers. A workspace test
 * first writes its profile, filings, notices or receipts and then builds the calendar from what is
 * stored, so building it before and after a write shows what that write changes. Deadlines are
 * mostly looked up by key. Clocks are fixed, but a filing gets its sending time from the real
 * clock, and so the VAT payment test derives its dates from the filing it recorded.
 */
#include "tax_calendar/calendar_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "i18n/translate.hpp"
#include "listing/test_support.hpp"
#include "records/json.hpp"
#include "tax/dates.hpp"
#include "tax_calendar/assessments.hpp"
#include "tax_calendar/filings.hpp"
#include "tax_calendar/test_commands.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {
namespace {

using country::de::DeadlineKind;
using country::de::TaxDeadline;
using namespace std::chrono;

// Sets four fields and leaves the others at their defaults, so the result is neither done nor
// hidden until a test says so. The pending cases need only kind and date; `from` matters where a
// deadline has to count as due.
TaxDeadline deadline(DeadlineKind kind, std::string date, std::string from = "", std::string key = "") {
  TaxDeadline result;
  result.kind = kind;
  result.date = std::move(date);
  result.from = std::move(from);
  result.key = std::move(key);
  return result;
}

// Noon, so that the local date is the day named whatever the time zone.
Clock clock_on(year_month_day day) { return Clock::fixed(sys_days{day} + hours{12}); }

TEST(DeadlinePending, stays_until_fourteen_days_after_the_due_date_and_an_objection_only_until_its_last_day) {
  struct Case {
    TaxDeadline deadline;
    std::string today;
    bool pending;
  };
  // This deadline and the hidden one are looked at on 2026-07-01, before their date, so the flag
  // alone keeps them from being pending.
  TaxDeadline done = deadline(DeadlineKind::euer, "2026-07-31");
  done.done = true;
  TaxDeadline hidden = deadline(DeadlineKind::euer, "2026-07-31");
  hidden.hidden = true;
  const TaxDeadline vat = deadline(DeadlineKind::vat_return, "2025-03-10");
  const TaxDeadline objection = deadline(DeadlineKind::objection, "2026-02-02");
  // The VAT return of 2025-03-10 is pending a week ahead and up to 2025-03-24, which is 10 + 14,
  // and no longer on the 25th. The objection gets no such grace: its own date, 2026-02-02, is the
  // last day. A date not written as YYYY-MM-DD is never pending, as the last case shows.
  for (const Case& c : {Case{vat, "2025-03-03", true}, Case{vat, "2025-03-24", true},
                        Case{vat, "2025-03-25", false}, Case{objection, "2026-02-02", true},
                        Case{objection, "2026-02-03", false}, Case{done, "2026-07-01", false},
                        Case{hidden, "2026-07-01", false},
                        Case{deadline(DeadlineKind::euer, "31.07.2026"), "2026-07-01", false}}) {
    EXPECT_EQ(deadline_pending_from(c.deadline, c.today), c.pending) << c.deadline.date << " " << c.today;
  }
}

TEST(DueDeadlines, lists_what_counts_as_due_and_names_the_earliest_pending_date_as_next) {
  const TaxDeadline march = deadline(DeadlineKind::vat_return, "2025-03-10", "2025-03-03", "a");
  const TaxDeadline later = deadline(DeadlineKind::euer, "2025-07-31", "2025-07-01", "b");
  const TaxDeadline same_day = deadline(DeadlineKind::summary_report, "2025-03-10", "2025-03-03", "c");
  const TaxDeadline past = deadline(DeadlineKind::vat_return, "2025-02-10", "2025-02-03", "d");

  // The input is not sorted by date, so `next` has to be searched for. March and same_day share
  // 2025-03-10, and the one that comes first in the calendar wins. The later deadline is pending
  // but counts as due only from 2025-07-01; the past one ended on 2025-02-24, 14 days after its
  // date. The due list keeps the calendar's order.
  const DueDeadlines due = due_deadlines({later, march, same_day, past}, "2025-03-05");
  EXPECT_EQ(due.next, march);
  EXPECT_EQ(due.due, (std::vector<TaxDeadline>{march, same_day}));

  // With nothing pending both parts stay empty, and the JSON still names `next`, as null, instead
  // of dropping the field.
  const DueDeadlines none = due_deadlines({past}, "2025-03-05");
  EXPECT_EQ(none, DueDeadlines{});
  EXPECT_EQ(records::write_json(none), R"({"due":[],"next":null})");
}

class WorkspaceCalendar : public ::testing::Test {
 protected:
  // The namespace has to be spelled out: inside the class the member's name hides the free
  // function, and an unqualified call would find this one-argument method again.
  void change_profile(const std::function<void(records::AccountingProfile&)>& change) {
    tax_calendar::change_profile(workspace, change);
  }

  // A failed call marks the test as failed but does not end it; the caller goes on with an empty
  // list. That is why tests assert that a deadline was found before they read it.
  std::vector<TaxDeadline> year(std::int32_t year, const Clock& clock) {
    auto deadlines = tax_calendar_of_year(workspace.storage(), year, clock);
    EXPECT_TRUE(deadlines) << deadlines.error();
    return deadlines.value_or(std::vector<TaxDeadline>{});
  }

  // The pointer leads into the vector passed in, so the caller must keep that vector in a variable
  // for as long as it uses the result. An unknown key gives nullptr.
  static const TaxDeadline* find(const std::vector<TaxDeadline>& deadlines, std::string_view key) {
    const auto found = std::ranges::find(deadlines, key, &TaxDeadline::key);
    return found == deadlines.end() ? nullptr : &*found;
  }

  testing::TempWorkspace workspace;
  const Clock march_2026 = clock_on(2026y / March / 1);
};

TEST_F(WorkspaceCalendar, a_year_lists_its_own_returns_also_when_they_fall_due_in_the_next_year) {
  const auto deadlines = year(2025, march_2026);
  const TaxDeadline* euer = find(deadlines, "deadline:euer:2025");
  ASSERT_NE(euer, nullptr);
  EXPECT_EQ(euer->date, "2026-07-31");
  const TaxDeadline* december = find(deadlines, "deadline:vat-return:2025-12");
  ASSERT_NE(december, nullptr);
  EXPECT_EQ(december->date, "2026-01-12");  // the 10th is a Saturday
  // Periods decide, not due dates: the return for December 2024 falls due in January 2025 and
  // still belongs to the calendar of 2024.
  EXPECT_TRUE(std::ranges::all_of(deadlines, [](const TaxDeadline& d) { return d.period.starts_with("2025"); }));
  // January's return falls due in February 2026, within the two further years looked at for due
  // dates, yet its period is not 2025.
  EXPECT_EQ(find(deadlines, "deadline:vat-return:2026-01"), nullptr);
}

TEST_F(WorkspaceCalendar, years_outside_2000_to_2100_are_refused) {
  // 1999 and 2101 lie directly outside the bounds; 2000 and 2100 below are the bounds themselves
  // and must be accepted.
  for (const std::int32_t refused : {1999, 2101, -2025}) {
    const auto deadlines = tax_calendar_of_year(workspace.storage(), refused, march_2026);
    ASSERT_FALSE(deadlines) << refused;
    EXPECT_EQ(deadlines.error(), i18n::translate("core-storage.reportYearInvalid"));
  }
  for (const std::int32_t accepted : {2000, 2100})
    EXPECT_TRUE(tax_calendar_of_year(workspace.storage(), accepted, march_2026)) << accepted;
}

TEST_F(WorkspaceCalendar, a_recorded_filing_settles_its_deadline_and_a_dismissed_one_is_hidden) {
  // The filing's kind and period have to match the deadline: "euer" and "2025" settle
  // deadline:euer:2025 and leave the VAT returns open.
  ASSERT_TRUE(record_filing_locked(workspace.storage(),
                                   {.kind = "euer", .period = "2025", .transferTicket = "t", .record = "r"}));
  // Hints are hidden by the deadline's full key. The deadline stays in the list with its flag set,
  // and hiding it does not make it done.
  change_profile([](records::AccountingProfile& profile) {
    profile.hiddenHints = {"deadline:vat-return:2025-11"};
  });
  const auto deadlines = year(2025, march_2026);
  ASSERT_NE(find(deadlines, "deadline:euer:2025"), nullptr);
  EXPECT_TRUE(find(deadlines, "deadline:euer:2025")->done);
  ASSERT_NE(find(deadlines, "deadline:vat-return:2025-11"), nullptr);
  EXPECT_TRUE(find(deadlines, "deadline:vat-return:2025-11")->hidden);
  EXPECT_FALSE(find(deadlines, "deadline:vat-return:2025-11")->done);
}

TEST_F(WorkspaceCalendar, a_tax_payment_on_a_receipt_settles_the_balance_of_a_notice) {
  // The notice assesses 500 euros, of which 120 are still to be paid by 2025-04-14. Only this
  // balance becomes the payment deadline looked at below.
  tax_events::Assessment notice{.tax = "income", .year = 2024, .dated = "2025-03-10", .assessedCents = 50'000};
  notice.balanceCents = 12'000;
  notice.balanceDue = "2025-04-14";
  ASSERT_TRUE(record_assessment_locked(workspace.storage(), notice, std::nullopt));
  // Builds the calendar afresh on each call, so the same question can be put before and after each
  // write. It searches by kind, as the notice yields the one payment deadline of interest here.
  const auto balance_paid = [&] {
    const auto deadlines = year(2024, march_2026);
    const auto found = std::ranges::find(deadlines, DeadlineKind::assessment_payment, &TaxDeadline::kind);
    EXPECT_NE(found, deadlines.end());
    return found != deadlines.end() && found->done;
  };
  EXPECT_FALSE(balance_paid());

  records::Receipt payment = listing::test::bill("f0000000-0000-4000-8000-000000000001", "Finanzamt", "2025-04-01");
  // The receipt says "income-tax" where the notice says "income", and its period is the notice's
  // year as text. The calendar has to bring the two together.
  payment.taxPayment = records::TaxPayment{.tax = "income-tax", .period = "2024"};
  // Receipt amounts are in euros and payments in cents, so 120 here equals the 12'000 paid below.
  // The VAT fields are zeroed so that the whole amount is tax paid.
  payment.netAmount = payment.grossAmount = 120;
  payment.vatRate = payment.vatAmount = payment.deductibleVatAmount = 0;
  {
    // The guard lives in a block of its own because building the calendar takes the same
    // connection lock; it has to be released before balance_paid runs again.
    auto guard = workspace.storage().lock_workspace_connection().value();
    listing::test::store(guard.connection(), payment);
  }
  EXPECT_FALSE(balance_paid());  // not paid yet
  {
    auto guard = workspace.storage().lock_workspace_connection().value();
    listing::test::pay(guard.connection(), payment.id, {listing::test::payment("2025-04-11", 12'000)});
  }
  EXPECT_TRUE(balance_paid());
}

TEST_F(WorkspaceCalendar, a_profile_of_a_country_without_rules_has_no_calendar) {
  // A country without rules is no error: both calls succeed, one with an empty list and the other
  // with nothing due and no next deadline.
  change_profile([](records::AccountingProfile& profile) { profile.country = "AT"; });
  EXPECT_TRUE(year(2025, march_2026).empty());
  const auto due = tax_deadlines_now(workspace.storage(), march_2026);
  ASSERT_TRUE(due) << due.error();
  EXPECT_EQ(*due, DueDeadlines{});
}

TEST_F(WorkspaceCalendar, a_trade_tax_return_known_not_to_be_required_is_left_out) {
  change_profile([](records::AccountingProfile& profile) { profile.activity = "trade"; });
  const Clock july_2026 = clock_on(2026y / July / 15);
  const std::int32_t years[] = {2025};
  const country::de::YearRange range{2025, 2026};
  // Naming 2025 among the trade-tax years makes the calendar look at that year's return. This
  // workspace has no business receipts, so the return is known not to be required and drops out.
  const auto looked_at = build_tax_calendar(workspace.storage(), range, {}, years, july_2026);
  ASSERT_TRUE(looked_at) << looked_at.error();
  EXPECT_EQ(find(*looked_at, "deadline:trade-tax-return:2025"), nullptr);
  // Without those years the activity "trade" alone decides, and the same return is listed.
  const auto by_activity = build_tax_calendar(workspace.storage(), range, {}, {}, july_2026);
  ASSERT_TRUE(by_activity) << by_activity.error();
  EXPECT_NE(find(*by_activity, "deadline:trade-tax-return:2025"), nullptr);

  // The start page leaves the return out as well, so it must look at the trade-tax years itself.
  // Finding the euer deadline shows that the due list is not simply empty.
  const auto due = tax_deadlines_now(workspace.storage(), july_2026);
  ASSERT_TRUE(due) << due.error();
  EXPECT_NE(find(due->due, "deadline:euer:2025"), nullptr);
  EXPECT_EQ(find(due->due, "deadline:trade-tax-return:2025"), nullptr);
}

TEST_F(WorkspaceCalendar, the_final_vat_payment_carries_the_balance_of_the_books_until_it_is_paid) {
  // 19 euros of VAT on an invoice paid in May 2025, of which the May return declared 10.
  ASSERT_TRUE(record_filing_locked(workspace.storage(), {.kind = "vat-return",
                                                         .period = "2025-05",
                                                         .transferTicket = "t",
                                                         .record = "r",
                                                         .reported = {"83:1000"}}));
  records::Receipt sale =
      listing::test::issued("f0000000-0000-4000-8000-000000000002", "Kunde", "2025-05-02");
  {
    auto guard = workspace.storage().lock_workspace_connection().value();
    listing::test::store(guard.connection(), sale);
    listing::test::pay(guard.connection(), sale.id, {listing::test::payment("2025-05-02", 11'900)});
  }
  // The annual return has to be recorded first, since the final payment is reckoned from its
  // sending. sentAt comes from the real clock, whose first ten characters are the date used below.
  const auto sent = record_filing_locked(
      workspace.storage(), {.kind = "vat-annual", .period = "2025", .transferTicket = "t", .record = "r"});
  ASSERT_TRUE(sent) << sent.error();
  const tax::Date sent_on = tax::parse_iso_date(sent->sentAt.substr(0, 10)).value();
  const std::int32_t sent_year = tax::year_of(sent_on);
  const auto final_payment = [&]() -> std::optional<TaxDeadline> {
    // The range runs one year past the sending, so that a payment falling due after the turn of
    // the year is still inside it.
    const auto deadlines = build_tax_calendar(workspace.storage(), {2025, sent_year + 1}, {}, {}, march_2026);
    EXPECT_TRUE(deadlines) << deadlines.error();
    if (!deadlines) return std::nullopt;
    // Copied into the optional before returning, because the pointer ends with the local list.
    const TaxDeadline* found = find(*deadlines, "deadline:vat-annual-payment:2025");
    return found ? std::optional<TaxDeadline>(*found) : std::nullopt;
  };
  const auto open = final_payment();
  ASSERT_TRUE(open.has_value());
  // The books hold 1'900 cents of VAT and the May return declared 1'000, which leaves 900.
  EXPECT_EQ(open->cents, 900);
  EXPECT_EQ(open->tax, "vat");
  EXPECT_FALSE(open->done);

  // Paid after sending: done, and no balance is looked for any more.
  const std::string paid_on = tax::format_iso_date(tax::add_days(sent_on, 2));
  records::Receipt payment =
      listing::test::bill("f0000000-0000-4000-8000-000000000003", "Finanzamt", paid_on);
  payment.taxPayment = records::TaxPayment{.tax = "vat", .period = "2025"};
  // 9 euros, the same sum as the open 900 cents. The period "2025" ties the receipt to the annual
  // return and not to a single month.
  payment.netAmount = payment.grossAmount = 9;
  payment.vatRate = payment.vatAmount = payment.deductibleVatAmount = 0;
  {
    auto guard = workspace.storage().lock_workspace_connection().value();
    listing::test::store(guard.connection(), payment);
    listing::test::pay(guard.connection(), payment.id, {listing::test::payment(paid_on, 900)});
  }
  const auto paid = final_payment();
  ASSERT_TRUE(paid.has_value());
  EXPECT_TRUE(paid->done);
  EXPECT_EQ(paid->cents, std::nullopt);
}

using CalendarCommands = CommandsOverWorkspace;

TEST_F(CalendarCommands, answer_their_json_forms_and_refuse_a_year_out_of_range) {
  const auto calendar = call("tax_calendar", R"({"year":2025})");
  ASSERT_TRUE(calendar.ok()) << calendar.text();
  // Only the start of the answer is compared: the commands use the system clock, so the flags and
  // the due list can differ from day to day.
  EXPECT_TRUE(calendar.text().starts_with(R"([{"kind":")")) << calendar.text();
  // Both commands leave the range check to the functions behind them, and the reply carries the
  // same translated message from either.
  for (const std::string name : {"tax_calendar", "trade_tax_return"}) {
    const auto refused = call(name, R"({"year":2101})");
    EXPECT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.text(), i18n::translate("core-storage.reportYearInvalid")) << name;
  }
  const auto deadlines = call("tax_deadlines", "{}");
  ASSERT_TRUE(deadlines.ok()) << deadlines.text();
  EXPECT_TRUE(deadlines.text().starts_with(R"({"due":[)")) << deadlines.text();
}

}  // namespace
}  // namespace moraven::tax_calendar
