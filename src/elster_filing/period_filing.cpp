/*
 * Decides which forms a VAT period needs, then checks or sends them. load_period_task gathers the
 * figures, settings and earlier filings, period_filing_flags derives the flags from them, and
 * summary_report_marks adds the announce and revoke marks. check_period and send_period share
 * these steps, so both judge a period alike. They differ in what follows: a check builds forms and
 * answers findings, while a send runs the submission sequence, which records filings that later
 * decisions read back.
 */
#include "elster_filing/period_filing.hpp"

#include <fmt/format.h>

#include "country/de/tax_calendar.hpp"
#include "database/query.hpp"
#include "elster/envelope.hpp"
#include "elster/summary_report_xml.hpp"
#include "elster/vat_return_xml.hpp"
#include "elster_filing/filing_steps.hpp"
#include "i18n/translate.hpp"
#include "reports/vat_return_data.hpp"
#include "vault/filing_events.hpp"

namespace moraven::elster_filing {

namespace {

// The comparison is strict: exactly 50,000.00 euros still allows a quarterly report, one cent more
// does not.
constexpr std::int64_t kQuarterlySummaryLimitCents = 5'000'000;
// Written to stored filings and used to find them again, so a changed value would cut the link to
// earlier reports.
constexpr std::string_view kSummaryKind = "summary-report";

bool has_filing(const std::vector<records::Filing>& filings, std::string_view kind, std::string_view period) {
  return first_filing_of(filings, kind, period).has_value();
}

// Year × 12 + month of a "YYYY-MM" key.
std::optional<int> month_count(std::string_view key) {
  // Quarter, year and unreadable keys give nullopt. The count runs on across a year end: "2025-12"
  // is 24312 and "2026-01" is 24313.
  auto period = tax::parse_period_key(key);
  if (!period || period->kind != tax::PeriodKind::month) return std::nullopt;
  return period->year * 12 + period->number;
}

// Called once a report is known to be due. A quarter gets no marks beyond that; a month is
// measured against the first month of the current run of monthly reports.
void set_summary_marks(const tax::Period& period, std::string_view key, const std::vector<records::Filing>& filings,
                       PeriodFlags& flags) {
  flags.summaryReport = true;
  if (period.kind != tax::PeriodKind::month) return;
  const auto run = country::de::first_summary_report_of_run(filings, key);
  // Revoking is considered only in the last month of a quarter and needs a run. In the other cases
  // the month announces exactly when no run exists, so announcing and revoking exclude each other.
  if (period.number % 3 != 0 || !run) {
    flags.announcesMonthly = !run.has_value();
    return;
  }
  const auto now = month_count(key);
  const auto first = month_count(*run);
  // Both ends count: a run from 2026-01 reaches 11 + 1 = 12 months in 2026-12, but just 9 in
  // 2026-09.
  flags.mayRevokeMonthly = now && first && *now - *first + 1 >= 12;
}

struct PeriodData {
  reports::VatReturnFilingData data;
  std::vector<records::Filing> filings;
  tax::Period period;
};

Result<PeriodData> load_period_task(storage::Storage& storage, std::string_view year, std::string_view key) {
  std::filesystem::path root;
  {
    auto guard = storage.read_workspace();
    if (!guard) return fail(database::replace_disk_full_text(guard.error()));
    root = guard->root();
  }
  auto data = reports::vat_return_filing_data(storage, root, year, key);
  if (!data) return fail(database::replace_disk_full_text(data.error()));
  auto filings = vault::load_workspace_filings(storage);
  if (!filings) return fail(database::replace_disk_full_text(filings.error()));
  // Parsed from the statement's own key, which the callers also use for lookups, and done before
  // data is moved away below.
  const tax::Period period = TRY(tax::parse_period_key(data->statement.period));
  return PeriodData{std::move(*data), std::move(*filings), period};
}

}  // namespace

// The VAT return's flag is settled first and survives the early returns below. Those returns leave
// summaryReport false, either because the lines belong to another period's report or because there
// is nothing to report.
PeriodFlags period_filing_flags(const tax::Period& period, std::string_view key,
                                std::span<const elster::SummaryReportLine> lines,
                                const records::AccountingProfile& profile, const std::vector<records::Filing>& filings) {
  PeriodFlags flags;
  // A missing rhythm becomes an empty string, which is neither quarterly nor yearly and so counts
  // as monthly.
  const std::string vat_period = profile.vatPeriod.value_or("");
  const bool small_business = profile.taxModel == "small-business";
  // A small business follows the quarterly rhythm whatever the profile's period says, even
  // "yearly".
  const bool quarterly = small_business || vat_period == "quarterly";
  if (!(vat_period == "yearly" && !small_business)) {
    flags.sendsVatReturn = (period.kind == tax::PeriodKind::quarter && quarterly) ||
                           (period.kind == tax::PeriodKind::month && !quarterly);
  }
  if (!lines.empty()) {
    if (period.kind == tax::PeriodKind::month) {
      // Rounds the month up to its quarter: 2 gives 4 / 3 = 1, 3 gives 5 / 3 = 1, 4 gives 6 / 3 =
      // 2.
      const std::string quarter_key = fmt::format("{}-Q{}", period.year, (period.number + 2) / 3);
      // A month that already has its own report stays with it, so that it can be corrected even if
      // the quarter was reported too.
      if (!has_filing(filings, kSummaryKind, key) && has_filing(filings, kSummaryKind, quarter_key)) {
        flags.summaryElsewhere = true;
        return flags;
      }
    } else if (period.kind == tax::PeriodKind::quarter) {
      // The lookup gets the quarter's last month, "2026-03" for the first quarter; a hit means the
      // lines are reported elsewhere.
      if (country::de::last_summary_report_before(filings, fmt::format("{}-{:02}", period.year, period.number * 3))) {
        flags.summaryElsewhere = true;
        return flags;
      }
      std::int64_t supplies = 0;
      for (const auto& line : lines) {
        // Lines of other kinds, such as "S", don't count towards the limit.
        if (line.kind == "L") supplies += line.baseCents;
      }
      if (supplies > kQuarterlySummaryLimitCents) {
        flags.summaryElsewhere = true;
        return flags;
      }
    }
  } else {
    const auto earlier = first_filing_of(filings, kSummaryKind, key);
    // Without lines a report is due only to cancel what the earlier one reported. If that one was
    // already empty, nothing is left to cancel.
    if (!earlier || earlier->reported.empty()) return flags;
  }
  set_summary_marks(period, key, filings, flags);
  return flags;
}

// A period once filed as revoked keeps the mark in later corrections without being asked again.
// The permission flag still has to hold in both cases.
SummaryMarks summary_report_marks(const PeriodFlags& flags, bool revoke_wanted,
                                  const std::vector<records::Filing>& filings, std::string_view key) {
  bool revoked_before = false;
  for (const auto& filing : filings) {
    revoked_before = revoked_before || (filing.kind == kSummaryKind && filing.period == key && filing.revoked);
  }
  return {flags.announcesMonthly, flags.mayRevokeMonthly && (revoke_wanted || revoked_before)};
}

// Whole cents, so 38.00 euros give "83:3800"; a missing amount counts as zero.
std::string kz83_entry(const elster::VatStatement& statement) {
  return "83:" + std::to_string(statement.balance.taxCents.value_or(0));
}

Result<PeriodCheckReply> check_period(storage::Storage& storage, std::string_view year, std::string_view key) {
  const PeriodData loaded = TRY(load_period_task(storage, year, key));
  const auto& statement = loaded.data.statement;
  const auto& settings = loaded.data.settings;
  const PeriodFlags flags = period_filing_flags(loaded.period, statement.period, statement.summaryReport,
                                                settings.accountingProfile, loaded.filings);
  // A check expresses no wish to revoke, so the mark appears only when an earlier filing of this
  // period carried it.
  const SummaryMarks marks = summary_report_marks(flags, false, loaded.filings, statement.period);
  if (auto blocked = elster::first_blocking_hint_error(statement)) return fail(std::move(*blocked));

  PeriodCheckReply reply{.sendsVatReturn = flags.sendsVatReturn,
                         .announcesMonthly = flags.announcesMonthly,
                         .mayRevokeMonthly = flags.mayRevokeMonthly,
                         .revokedMonthly = marks.revoke,
                         .summaryElsewhere = flags.summaryElsewhere};
  if (flags.summaryReport) {
    const auto earlier = first_filing_of(loaded.filings, kSummaryKind, statement.period);
    // The lines reported before are handed to the builder so that the new report can cancel those
    // that are gone.
    const std::vector<std::string> reported = earlier ? earlier->reported : std::vector<std::string>{};
    reply.summaryReport = TRY(check_form(&settings, earlier.has_value(), [&](const auto& sender, const auto& transfer) {
      return elster::build_summary_report(statement.summaryReport, loaded.period, sender, transfer, reported,
                                          marks.announce, marks.revoke);
    }));
  }
  // The VAT return is checked even when the period doesn't send one; the caller sees that from
  // sendsVatReturn. It is built as a first return, not as a correction, even after a send.
  reply.vatReturn = TRY(check_form(&settings, false, [&](const auto& sender, const auto& transfer) {
    return elster::build_vat_return_data(statement, loaded.period, sender, transfer);
  }));
  return reply;
}

// The refusals come before the first send, so a missing announcement also holds back the VAT
// return. After that there is no rollback: if the summary report fails, the VAT return is already
// recorded, and a repeat sends it as a correction.
Result<std::vector<records::Filing>> send_period(storage::Storage& storage, const PeriodSendRequest& request) {
  const PeriodData loaded = TRY(load_period_task(storage, request.year, request.period));
  const auto& statement = loaded.data.statement;
  const auto& settings = loaded.data.settings;
  const PeriodFlags flags = period_filing_flags(loaded.period, statement.period, statement.summaryReport,
                                                settings.accountingProfile, loaded.filings);
  if (!flags.sendsVatReturn && !flags.summaryReport) return fail(i18n::translate("core-accounting.elsterVatRhythm"));
  if (flags.announcesMonthly && !request.announce) {
    return fail(i18n::translate("core-accounting.elsterSummaryAnnounce"));
  }
  if (auto blocked = elster::first_blocking_hint_error(statement)) return fail(std::move(*blocked));
  const SummaryMarks marks = summary_report_marks(flags, request.revoke, loaded.filings, statement.period);

  std::vector<records::Filing> stored;
  if (flags.sendsVatReturn) {
    stored.push_back(TRY(submit_form(storage, {"vat-return", statement.period, {kz83_entry(statement)}, false},
                                     &settings, request.pin, [&](const auto& sender, const auto& transfer) {
                                       return elster::build_vat_return_data(statement, loaded.period, sender,
                                                                            transfer);
                                     })));
  }
  if (flags.summaryReport) {
    // Recorded as what this report contains. For an emptied period the list is empty, so the next
    // call finds nothing left to cancel.
    std::vector<std::string> keys;
    for (const auto& line : statement.summaryReport) keys.push_back(elster::summary_line_key(line));
    // Uses submit and not submit_form because the builder needs the previous filing's lines, which
    // submit passes to the callback.
    stored.push_back(TRY(submit(
        storage, {std::string(kSummaryKind), statement.period, keys, marks.revoke},
        [&](const std::optional<records::Filing>& previous) {
          const std::vector<std::string> earlier = previous ? previous->reported : std::vector<std::string>{};
          return send_form(&settings, request.pin, previous.has_value(), [&](const auto& sender, const auto& transfer) {
            return elster::build_summary_report(statement.summaryReport, loaded.period, sender, transfer, earlier,
                                                marks.announce, marks.revoke);
          });
        })));
  }
  return stored;
}

}  // namespace moraven::elster_filing
