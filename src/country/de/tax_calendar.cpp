/*
 * Builds the list of German tax deadlines for a range of years from the profile, filings, notices
 * and payments in the context. Calendar first walks the tax years for the regular returns, then
 * adds what notices and sent annual VAT returns bring; these steps append through push to one
 * shared list. The last step drops deadlines due outside the range and sorts the rest. The
 * functions after the class answer questions about payments and filings that Calendar also relies
 * on, such as whether summary reports are currently monthly.
 */
#include "country/de/tax_calendar.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <initializer_list>
#include <tuple>

#include "country/de/holidays.hpp"
#include "outbox/events.hpp"
#include "tax/period.hpp"

namespace moraven::country::de {

namespace {

using tax::Date;

// A summary report turns monthly once a quarter's goods supplies exceed this.
constexpr std::int64_t quarterly_summary_limit_cents = 5'000'000;
// No date outside four-digit years survives the calendar's filter.
constexpr std::int64_t first_calendar_year = 0;
constexpr std::int64_t last_calendar_year = 9999;

std::string year_text(std::int64_t year) { return std::to_string(year); }

std::string iso(Date date) { return tax::format_iso_date(date); }

Date calendar_date(std::int64_t year, unsigned month, unsigned day) {
  return Date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month}, std::chrono::day{day}};
}

// Negative when the second date lies before the first.
int days_between(Date from, Date to) {
  return static_cast<int>((std::chrono::sys_days{to} - std::chrono::sys_days{from}).count());
}

std::string quarter_key(std::int64_t year, unsigned quarter) {
  return tax::period_key(
      tax::Period::of_quarter(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(quarter)));
}

std::string month_key(std::int64_t year, unsigned month) {
  return tax::period_key(
      tax::Period::of_month(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month)));
}

bool is_quarter_period(std::string_view period) { return period.find("-Q") != std::string_view::npos; }

// The whole text must be a number: a quarter key starts with digits but gives none, because
// characters are left over.
std::optional<std::int32_t> year_number(std::string_view text) {
  std::int32_t year = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), year);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return year;
}

// The calendar day in local time of an RFC 3339 time.
std::optional<Date> local_date_of(std::string_view timestamp) {
  const std::optional<std::int64_t> millis = outbox::parse_rfc3339_millis(timestamp);
  if (!millis) return std::nullopt;
  // Division cuts toward zero, so a time before 1970 with a fraction of a second needs one second
  // less: -1 ms belongs to second -1, not to second 0.
  const auto seconds = static_cast<std::time_t>(*millis / 1000 - (*millis % 1000 < 0 ? 1 : 0));
  std::tm local{};
  // The day depends on the time zone of the process: 22:30 UTC on 31 March is already 1 April two
  // hours further east. The due date of an annual VAT payment is counted from this day.
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  const Date date{std::chrono::year{local.tm_year + 1900},
                  std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                  std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// The month key of a quarterly report's last month, or a revoked monthly
// report's own month: from there on the reports are quarterly again.
std::optional<std::string> summary_report_cut(const records::Filing& filing) {
  if (is_quarter_period(filing.period)) {
    const Result<tax::Period> quarter = tax::parse_period_key(filing.period);
    // The text test above looks just for the quarter mark, so the parsed key must confirm it. A
    // key that fails gives no cut.
    if (!quarter || quarter->kind != tax::PeriodKind::quarter) return std::nullopt;
    // A report for quarter 2 gives the key of month 6, so that quarterly and monthly reports can
    // be compared by month.
    return month_key(quarter->year, quarter->number * 3u);
  }
  if (filing.revoked) return filing.period;
  return std::nullopt;
}

// One call's working state.
class Calendar {
 public:
  // Without a tax office in the profile the state is State::none, and due dates are moved on that
  // basis.
  Calendar(const CalendarContext& context, const YearRange& range)
      : context_(context),
        profile_(context.profile),
        range_(range),
        state_(profile_.taxOffice ? state_of_tax_office(*profile_.taxOffice) : State::none) {}

  std::vector<TaxDeadline> run() {
    // Starts one tax year early, because the last returns of a year and its annual returns fall
    // due in the next one: for a range from 2026, the annual returns of 2025 are due in July 2026.
    // The widening to 64 bits comes before the subtraction, so the smallest year cannot overflow.
    const std::int64_t first = std::max<std::int64_t>(std::int64_t{range_.from} - 1, first_calendar_year);
    const std::int64_t last = std::min<std::int64_t>(range_.to, last_calendar_year);
    for (std::int64_t year = first; year <= last; ++year) {
      // Skips the regular returns of years before the founding. The steps after the loop follow
      // recorded notices and filings and do not look at the founding year.
      if (profile_.foundingYear && *profile_.foundingYear > year) continue;
      const std::string& model = tax_model_of(year);
      const std::optional<std::string> period = vat_period_of(year);
      advance_returns(year, model, period);
      special_prepayment(year, model, period);
      annual_returns(year, model);
    }
    prepayments("income", DeadlineKind::income_tax_prepayment,
                "deadline:income-tax-prepayment:", {{3, 10}, {6, 10}, {9, 10}, {12, 10}});
    prepayments("trade", DeadlineKind::trade_tax_prepayment,
                "deadline:trade-tax-prepayment:", {{2, 15}, {5, 15}, {8, 15}, {11, 15}});
    assessment_deadlines();
    annual_vat_payments();
    // Moves the list out of the object, so run is meant to be called once.
    return in_range_by_date();
  }

 private:
  struct MonthDay {
    unsigned month;
    unsigned day;
  };

  // A year's own entry goes before the profile's model. The reference points into the context,
  // which must outlive its use.
  const std::string& tax_model_of(std::int64_t year) const {
    const auto found = context_.taxModelByYear.find(static_cast<std::int32_t>(year));
    return found != context_.taxModelByYear.end() ? found->second : profile_.taxModel;
  }

  // The result can be empty when neither the year nor the profile names a period. The callers then
  // treat the year as monthly, since they compare just with yearly and quarterly.
  std::optional<std::string> vat_period_of(std::int64_t year) const {
    const auto found = context_.vatPeriodByYear.find(static_cast<std::int32_t>(year));
    return found != context_.vatPeriodByYear.end() ? std::optional<std::string>(found->second)
                                                   : profile_.vatPeriod;
  }

  bool has_extension(std::int64_t year) const { return profile_.vatExtensions.contains(year_text(year)); }

  Date moved(Date date) const { return next_working_day(date, state_); }

  // Appends one deadline whose reminder window opens lead_days before the due date. The returned
  // reference lets the caller add cents, tax or the quarterly flag, and is valid until the next
  // push, which may reallocate the list.
  TaxDeadline& push(DeadlineKind kind, std::string period, Date due, int lead_days, std::string key,
                    bool done) {
    TaxDeadline deadline;
    deadline.kind = kind;
    deadline.period = std::move(period);
    deadline.date = iso(due);
    deadline.from = iso(tax::add_days(due, -lead_days));
    // Must come before the key is moved into the deadline on the next line.
    deadline.hidden = std::ranges::find(profile_.hiddenHints, key) != profile_.hiddenHints.end();
    deadline.key = std::move(key);
    deadline.done = done;
    return deadlines_.emplace_back(std::move(deadline));
  }

  bool filing_exists(std::string_view kind, std::string_view period) const {
    return std::ranges::any_of(context_.filings, [&](const records::Filing& filing) {
      return filing.kind == kind && filing.period == period;
    });
  }

  bool assessment_recorded(std::initializer_list<std::string_view> taxes, std::int64_t year) const {
    return std::ranges::any_of(context_.assessments, [&](const tax_events::RecordedAssessment& recorded) {
      return recorded.assessment.year == year &&
             std::find(taxes.begin(), taxes.end(), recorded.assessment.tax) != taxes.end();
    });
  }

  // An entry is enough, whatever its amount; a period without an entry gets no summary report
  // deadline.
  bool has_summary_amount(std::string_view period) const {
    return std::ranges::any_of(context_.summaryAmounts,
                               [&](const auto& entry) { return entry.first == period; });
  }

  // The limit must be exceeded: 50000 euros exactly leave the quarter within it.
  bool summary_over_limit(std::string_view quarter) const {
    return std::ranges::any_of(context_.summaryAmounts, [&](const auto& entry) {
      return entry.first == quarter && entry.second > quarterly_summary_limit_cents;
    });
  }

  // The VAT advance returns of a year, with its summary reports where they belong.
  void advance_returns(std::int64_t year, const std::string& model,
                       const std::optional<std::string>& period) {
    // A small business gets a return just for the quarters listed in the context. It leaves before
    // the summary reports, so none are due under this model.
    if (model == "small-business") {
      for (unsigned quarter = 1; quarter <= 4; ++quarter) {
        std::string key = quarter_key(year, quarter);
        if (std::ranges::find(context_.smallBusinessVatPeriods, key) ==
            context_.smallBusinessVatPeriods.end()) {
          continue;
        }
        // Counting from the first of the month keeps month lengths out of it: for quarter 1, 1
        // March plus one month plus 9 days is 10 April, then moved to a working day.
        const Date due =
            moved(tax::add_days(tax::add_months_clamped(calendar_date(year, quarter * 3, 1), 1), 9));
        push(DeadlineKind::vat_return, key, due, 7, "deadline:vat-return:" + key,
             filing_exists("vat-return", key));
      }
      return;
    }
    if (model != "standard") return;
    if (period != "yearly") {
      const bool quarterly = period == "quarterly";
      // The filing extension gives one more month: the return for March is due on 10 May instead
      // of 10 April, before moving to a working day.
      const int months_later = has_extension(year) ? 2 : 1;
      // Quarterly returns visit months 3, 6, 9 and 12, and dividing by 3 gives the quarter's
      // number.
      for (unsigned month = quarterly ? 3 : 1; month <= 12; month += quarterly ? 3 : 1) {
        std::string key = quarterly ? quarter_key(year, month / 3) : month_key(year, month);
        const Date due =
            moved(tax::add_days(tax::add_months_clamped(calendar_date(year, month, 1), months_later), 9));
        push(DeadlineKind::vat_return, key, due, 7, "deadline:vat-return:" + key,
             filing_exists("vat-return", key));
      }
    }
    // Reached for yearly filers too, because the summary reports do not depend on the VAT period.
    // The extension does not move them either.
    summary_reports(year);
  }

  void summary_reports(std::int64_t year) {
    for (unsigned quarter = 1; quarter <= 4; ++quarter) {
      // Two things make a quarter monthly: a run of monthly reports already sent and not yet
      // ended, or a recent quarter over the limit. The first keeps the rhythm monthly even when
      // the amounts have dropped.
      const bool monthly =
          last_summary_report_before(context_.filings, month_key(year, quarter * 3)).has_value() ||
          recent_quarter_over_limit(year, quarter);
      if (monthly) {
        // Quarter 2 covers months 4 to 6.
        for (unsigned month = quarter * 3 - 2; month <= quarter * 3; ++month) {
          summary_report(year, month, month_key(year, month));
        }
      } else {
        summary_report(year, quarter * 3, quarter_key(year, quarter));
      }
    }
  }

  // This quarter or one of the four before it, counted across years.
  bool recent_quarter_over_limit(std::int64_t year, unsigned quarter) const {
    // Numbers the quarters in one sequence so that stepping back crosses the year: quarter 1 of
    // 2025 is 8100, and four earlier is 8096, quarter 1 of 2024.
    const std::int64_t index = year * 4 + (quarter - 1);
    for (std::int64_t i = index - 4; i <= index; ++i) {
      // Rounds down for negative numbers as well, which occur when counting back from year 0: -1
      // gives year -1 and quarter 4, where plain division would give year 0.
      const std::int64_t y = i >= 0 ? i / 4 : (i - 3) / 4;
      if (summary_over_limit(quarter_key(y, static_cast<unsigned>(i - y * 4) + 1))) return true;
    }
    return false;
  }

  void summary_report(std::int64_t year, unsigned month, std::string period) {
    if (!has_summary_amount(period)) return;
    // The report is due on the 25th of the following month, the first plus 24 days; the one for
    // June is due on 25 July, unless that is not a working day.
    const Date due = moved(tax::add_days(tax::add_months_clamped(calendar_date(year, month, 1), 1), 24));
    const bool done = filing_exists("summary-report", period);
    push(DeadlineKind::summary_report, period, due, 7, "deadline:summary-report:" + period, done);
  }

  void special_prepayment(std::int64_t year, const std::string& model,
                          const std::optional<std::string>& period) {
    if (model != "standard" || period == "yearly") return;
    const bool quarterly = period == "quarterly";
    const bool previous_extension = has_extension(year - 1);
    const bool current_extension = has_extension(year);
    std::optional<Date> due;
    bool done = false;
    // A quarterly filer with last year's extension is reminded for 10 April, and this year's
    // extension settles it. A monthly filer with an extension in either year is reminded for 10
    // February, and a special prepayment filing settles it. Other combinations have no deadline.
    if (previous_extension && quarterly) {
      due = moved(calendar_date(year, 4, 10));
      done = current_extension;
    } else if (!quarterly && (previous_extension || current_extension)) {
      due = moved(calendar_date(year, 2, 10));
      done = filing_exists("special-prepayment", year_text(year));
    }
    if (!due) return;
    // The window reaches back to 1 January of the year: 40 days for a due date of 10 February.
    const int days = days_between(calendar_date(year, 1, 1), *due);
    TaxDeadline& deadline = push(DeadlineKind::special_prepayment, year_text(year), *due, days < 8 ? 7 : days,
                                 "deadline:special-prepayment:" + year_text(year), done);
    deadline.quarterly = quarterly;
  }

  void annual_returns(std::int64_t year, const std::string& model) {
    if (year < 2024) return;
    const Date due = moved(calendar_date(year + 1, 7, 31));
    const std::string text = year_text(year);
    auto annual = [&](DeadlineKind kind, std::string_view code, bool done) {
      push(kind, text, due, 30, "deadline:" + std::string(code) + ":" + text, done);
    };
    // A recorded income tax notice settles both the profit statement and the income tax return,
    // even if no filing for them is on record.
    const bool income_assessed = assessment_recorded({"income"}, year);
    annual(DeadlineKind::euer, "euer", filing_exists("euer", text) || income_assessed);
    annual(DeadlineKind::income_tax_return, "income-tax-return",
           filing_exists("income-tax", text) || income_assessed);
    // The year with its hyphen is the prefix of that year's period keys, so one VAT period in a
    // small-business year is enough to make an annual VAT return due.
    const std::string small_business_prefix = text + "-";
    const bool vat_year =
        model == "standard" ||
        std::ranges::any_of(context_.smallBusinessVatPeriods, [&](const std::string& period) {
          return period.starts_with(small_business_prefix);
        });
    if (vat_year) {
      annual(DeadlineKind::vat_annual, "vat-annual",
             filing_exists("vat-annual", text) || assessment_recorded({"vat"}, year));
    }
    if (profile_.activity == "trade" &&
        std::ranges::find(context_.tradeTaxFreeYears, year) == context_.tradeTaxFreeYears.end()) {
      annual(DeadlineKind::trade_tax_return, "trade-tax-return",
             filing_exists("trade-tax", text) || assessment_recorded({"trade", "trade-measure"}, year));
    }
  }

  // The prepayments the notices of one tax fix, each notice up to the first
  // prepayment of the next one, the last continued on the standard days.
  void prepayments(std::string_view tax_name, DeadlineKind kind, std::string_view key_prefix,
                   std::initializer_list<MonthDay> standard_days) {
    // The text views point into the context's assessments, so the structure is cheap to sort but
    // must not outlive them.
    struct NoticeDates {
      std::string_view eventId;
      std::string_view dated;
      std::vector<std::pair<Date, std::int64_t>> dates;  // the readable prepayments, by date
    };
    std::vector<NoticeDates> notices;
    for (const tax_events::RecordedAssessment& recorded : context_.assessments) {
      const tax_events::Assessment& assessment = recorded.assessment;
      if (assessment.tax != tax_name || assessment.prepayments.empty()) continue;
      NoticeDates notice{recorded.eventId, assessment.dated, {}};
      for (const tax_events::Prepayment& prepayment : assessment.prepayments) {
        // An unreadable due date is dropped. A notice left without dates is passed over below and
        // does not end an earlier one.
        if (const std::optional<Date> due = tax::parse_iso_date(prepayment.due)) {
          notice.dates.emplace_back(*due, prepayment.cents);
        }
      }
      // The steps below take the front as the notice's start and the back as its last prepayment.
      // Entries with the same date keep their order.
      std::ranges::stable_sort(notice.dates, {}, [](const auto& entry) { return entry.first; });
      notices.push_back(std::move(notice));
    }
    // Orders by the notice date as text, then by event id, so notices of one day have a fixed
    // order. What comes later in this list replaces what comes before.
    std::ranges::stable_sort(notices, [](const NoticeDates& a, const NoticeDates& b) {
      return std::tie(a.dated, a.eventId) < std::tie(b.dated, b.eventId);
    });
    const std::optional<std::string_view> payment_kind = payment_kind_of_tax(tax_name);
    for (std::size_t i = 0; i < notices.size(); ++i) {
      std::vector<std::pair<Date, std::int64_t>> dates = notices[i].dates;
      if (dates.empty()) continue;
      // Takes the earliest start among the later notices, not just the next one's, because a third
      // notice may begin before the second. With later starts in December and September, this
      // notice ends before September.
      std::optional<Date> cutoff;
      for (std::size_t later = i + 1; later < notices.size(); ++later) {
        if (notices[later].dates.empty()) continue;
        const Date start = notices[later].dates.front().first;
        if (!cutoff || start < *cutoff) cutoff = start;
      }
      const auto [last_date, last_cents] = dates.back();
      const std::int64_t until = std::min<std::int64_t>(range_.to, last_calendar_year);
      // Every notice with dates is continued at its last amount, and the cutoff trims it
      // afterwards. If the last date is 10 June and the next notice starts on 10 December, 10
      // September is filled in here.
      for (std::int64_t year = tax::year_of(last_date); year <= until; ++year) {
        for (const MonthDay standard : standard_days) {
          const Date date = calendar_date(year, standard.month, standard.day);
          if (date > last_date) dates.emplace_back(date, last_cents);
        }
      }
      for (const auto& [date, cents] : dates) {
        // A prepayment of zero yields no deadline, yet its date has already counted as the start
        // of its notice. A notice that sets the amounts to zero thus ends the earlier ones.
        if ((cutoff && date >= *cutoff) || cents == 0) continue;
        // The quarter comes from the date before it is moved to a working day: 15 November gives
        // (11 - 1) / 3 + 1 = 4.
        std::string period = quarter_key(tax::year_of(date), (tax::month_of(date) - 1) / 3 + 1);
        const Date due = moved(date);
        const bool done = payment_kind && prepayment_paid(*payment_kind, period, due);
        // Built before the period is moved into push.
        std::string key = std::string(key_prefix) + period;
        TaxDeadline& deadline = push(kind, std::move(period), due, 7, std::move(key), done);
        deadline.cents = cents;
        deadline.tax = std::string(tax_name);
      }
    }
  }

  // Paid for the quarter, or for the year within 30 days before to 14 days after the due date.
  bool prepayment_paid(std::string_view payment_kind, std::string_view quarter, Date due) const {
    const std::string year = year_text(tax::year_of(due));
    return std::ranges::any_of(context_.taxPayments, [&](const TaxPaymentEntry& payment) {
      if (payment.tax != payment_kind) return false;
      if (payment.period == quarter) return true;
      if (payment.period != year) return false;
      const std::optional<Date> paid = tax::parse_iso_date(payment.date);
      // For a due date of 10 March 2025, a payment booked for the whole year counts from 8
      // February to 24 March, both days included. The window keeps one yearly payment from
      // settling all four quarters.
      return paid && tax::add_days(due, -30) <= *paid && *paid <= tax::add_days(due, 14);
    });
  }

  // Adds up to two deadlines for a notice, the balance to pay and the end of the objection period.
  // A notice whose date cannot be read gets neither.
  void assessment_deadlines() {
    for (const tax_events::RecordedAssessment& recorded : context_.assessments) {
      const tax_events::Assessment& assessment = recorded.assessment;
      const std::optional<Date> dated = tax::parse_iso_date(assessment.dated);
      if (!dated) continue;
      const bool known_tax = std::ranges::any_of(
          std::initializer_list<std::string_view>{"income", "trade", "trade-measure", "vat"},
          [&](std::string_view name) { return assessment.tax == name; });
      // A tax outside the four known names is shown as income tax.
      const std::string tax_name = known_tax ? assessment.tax : "income";
      const std::string year = year_text(assessment.year);
      const std::optional<Date> balance_due =
          assessment.balanceDue ? tax::parse_iso_date(*assessment.balanceDue) : std::nullopt;
      // A refund or a zero balance has nothing to pay, and a balance without a readable due date
      // cannot be placed in the calendar.
      if (assessment.balanceCents && *assessment.balanceCents > 0 && balance_due) {
        const std::optional<std::string_view> payment_kind = payment_kind_of_tax(tax_name);
        // A payment counts if it is for the assessed year and dated on or after the notice. The
        // trade-measure tax has no payment kind, so it stays open here.
        const bool done =
            payment_kind && deadline_met(context_.taxPayments, *payment_kind, year, assessment.dated);
        // The event id in the key keeps two notices for the same tax and year apart.
        TaxDeadline& deadline = push(DeadlineKind::assessment_payment, year, moved(*balance_due), 7,
                                     "deadline:assessment-payment:" + recorded.eventId, done);
        deadline.cents = assessment.balanceCents;
        deadline.tax = tax_name;
      }
      // The notice counts as received three days after its date, four from 2025 on.
      const Date received = tax::add_days(*dated, *dated >= calendar_date(2025, 1, 1) ? 4 : 3);
      // The month is clamped to the end of a shorter one: a notice of 27 January 2025 counts as
      // received on 31 January, and the period ends on 28 February.
      const Date due = moved(tax::add_months_clamped(received, 1));
      // The window opens on the day the notice counts as received. Nothing recorded marks an
      // objection deadline as done.
      TaxDeadline& deadline =
          push(DeadlineKind::objection, year, due, std::max(0, days_between(received, due)),
               "deadline:objection:" + recorded.eventId, false);
      deadline.tax = tax_name;
    }
  }

  // The final payment a month after an annual VAT return was sent, where one is open or was made.
  void annual_vat_payments() {
    for (const SentAnnualVatReturn& sent : sent_annual_vat_returns(context_.filings)) {
      const bool done = deadline_met(context_.taxPayments, "vat", sent.period, iso(sent.sentOn));
      std::optional<std::int64_t> balance;
      // The balances are looked up by number, so a period that is not a plain year finds none.
      // Just a positive balance is kept, as others leave nothing to pay.
      if (const std::optional<std::int32_t> year = year_number(sent.period)) {
        const auto found = std::ranges::find(context_.annualVatBalances, *year,
                                             [](const auto& entry) { return entry.first; });
        if (found != context_.annualVatBalances.end() && found->second > 0) balance = found->second;
      }
      // Without a payment or an open balance there is no sign that anything was due. A paid return
      // stays in the list as done, with its amount empty if no balance is found.
      if (!done && !balance) continue;
      TaxDeadline& deadline =
          push(DeadlineKind::vat_annual_payment, sent.period, moved(tax::add_months_clamped(sent.sentOn, 1)),
               7, "deadline:vat-annual-payment:" + sent.period, done);
      deadline.tax = "vat";
      deadline.cents = balance;
    }
  }

  // The year of the due date decides, not the tax year: a range of 2026 keeps the 2025 return due
  // in July 2026 and drops the 2026 return due in July 2027.
  std::vector<TaxDeadline> in_range_by_date() {
    std::erase_if(deadlines_, [&](const TaxDeadline& deadline) {
      const std::string_view date = deadline.date;
      // Lets through dates with a four-digit year. The sort below compares dates as text, which
      // matches their order in time because of this.
      if (date.size() < 5 || date[4] != '-') return true;
      const std::optional<std::int32_t> year = year_number(date.substr(0, 4));
      return !year || *year < range_.from || *year > range_.to;
    });
    std::ranges::stable_sort(deadlines_, [](const TaxDeadline& a, const TaxDeadline& b) {
      return std::tie(a.date, a.key) < std::tie(b.date, b.key);
    });
    return std::move(deadlines_);
  }

  // Both references point to data of the caller, so the object must not outlive the context. The
  // order matters: the state is initialized from the profile, which must therefore be declared
  // before it.
  const CalendarContext& context_;
  const records::AccountingProfile& profile_;
  YearRange range_;
  State state_;
  std::vector<TaxDeadline> deadlines_;
};

}  // namespace

std::vector<TaxDeadline> german_tax_calendar(const CalendarContext& context, const YearRange& range) {
  return Calendar(context, range).run();
}

// Compares the dates as text, which works when both are written as year, month and day with
// leading zeros. A payment on the very day counts.
bool deadline_met(const std::vector<TaxPaymentEntry>& payments, std::string_view tax, std::string_view period,
                  std::string_view date) {
  return std::ranges::any_of(payments, [&](const TaxPaymentEntry& payment) {
    return payment.tax == tax && payment.period == period && std::string_view(payment.date) >= date;
  });
}

std::optional<std::string_view> payment_kind_of_tax(std::string_view assessment_tax) {
  if (assessment_tax == "income") return "income-tax";
  if (assessment_tax == "trade") return "trade-tax";
  if (assessment_tax == "vat") return "vat";
  return std::nullopt;
}

namespace {

// The monthly summary reports up to the month key since the last quarterly
// report or revoked monthly report before it, in filing order.
std::vector<std::string> monthly_summary_run(const std::vector<records::Filing>& filings,
                                             std::string_view month_key) {
  // The first pass must finish before the run is collected, since the cut is the latest one found
  // and filings need not be in order of their periods.
  std::optional<std::string> cut;
  for (const records::Filing& filing : filings) {
    if (filing.kind != "summary-report") continue;
    std::optional<std::string> candidate = summary_report_cut(filing);
    // A cut at the asked month itself is not taken; it ends the run for later months.
    if (candidate && *candidate < month_key && (!cut || *candidate > *cut)) cut = std::move(candidate);
  }
  std::vector<std::string> run;
  for (const records::Filing& filing : filings) {
    if (filing.kind != "summary-report" || is_quarter_period(filing.period)) continue;
    // With monthly reports for January to May and a quarterly one for quarter 1, asking for June
    // gives April and May. A report for the cut month itself belongs to the ended run.
    if (filing.period > month_key || (cut && filing.period <= *cut)) continue;
    run.push_back(filing.period);
  }
  return run;
}

}  // namespace

std::optional<std::string> last_summary_report_before(const std::vector<records::Filing>& filings,
                                                      std::string_view month_key) {
  const auto run = monthly_summary_run(filings, month_key);
  if (run.empty()) return std::nullopt;
  // Takes the latest period, not the last one filed, as the run is in filing order. The check for
  // an empty run above is needed before dereferencing.
  return *std::ranges::max_element(run);
}

std::optional<std::string> first_summary_report_of_run(const std::vector<records::Filing>& filings,
                                                       std::string_view month_key) {
  const auto run = monthly_summary_run(filings, month_key);
  if (run.empty()) return std::nullopt;
  return *std::ranges::min_element(run);
}

std::vector<SentAnnualVatReturn> sent_annual_vat_returns(const std::vector<records::Filing>& filings) {
  std::vector<SentAnnualVatReturn> sent;
  for (std::size_t i = 0; i < filings.size(); ++i) {
    const records::Filing& filing = filings[i];
    if (filing.kind != "vat-annual") continue;
    bool corrected = false;
    for (std::size_t j = 0; j < filings.size() && !corrected; ++j) {
      // With a chain of corrections just the last return remains, so the payment date is counted
      // from the day that one was sent.
      corrected = j != i && filings[j].corrects == filing.eventId;
    }
    if (corrected) continue;
    // A return whose sending time cannot be read is left out, since no due date could be counted
    // from it.
    if (const std::optional<Date> sent_on = local_date_of(filing.sentAt))
      sent.push_back({filing.period, *sent_on});
  }
  return sent;
}

}  // namespace moraven::country::de
