/*
 * Turns a period and its review into the terms and the reply that callers show: the kind of a
 * period, the list to choose from, the number of payments, the format labels and the final export
 * review. The functions share no state and change none of their arguments. The rule for what
 * counts as a fiscal year is kept in one place, which both the kind names and the tax rule label
 * use.
 */
#include "accounting/period_review_record.hpp"

#include <fmt/format.h>

#include "tax/period_names.hpp"

namespace moraven::accounting {

bool is_fiscal_year_period(const tax::Period& period) {
  switch (period.kind) {
    case tax::PeriodKind::year:
    case tax::PeriodKind::short_fiscal_year:
      return true;
    case tax::PeriodKind::quarter:
    case tax::PeriodKind::month:
      return false;
  }
  // Reached only by a value outside the enumerators, which then counts as no fiscal year.
  return false;
}

std::string_view available_period_kind(const tax::Period& period) {
  if (is_fiscal_year_period(period)) return "year";
  return period.kind == tax::PeriodKind::quarter ? "quarter" : "month";
}

std::vector<AvailablePeriod> available_periods(const tax::Period& fiscal_year, i18n::Language language,
                                               const tax::FiscalYearSettings& settings) {
  std::vector<AvailablePeriod> periods;
  for (const tax::Period& period : tax::periods_of_fiscal_year(fiscal_year, settings)) {
    periods.push_back({tax::period_key(period), tax::period_label(period, language, settings),
                       std::string(available_period_kind(period))});
  }
  return periods;
}

std::uint64_t payment_count(std::span<const Booking> bookings) {
  // The views borrow the ids of the bookings, which outlive this set.
  std::set<std::string_view> ids;
  for (const Booking& booking : bookings) ids.insert(booking.paymentId);
  return ids.size();
}

std::optional<std::string> datev_variant(const records::AccountingProfile& profile) {
  // An unset flag counts as using DATEV; only an explicit false yields none.
  if (profile.datev.has_value() && !*profile.datev) return std::nullopt;
  return fmt::format("DATEV-Format Buchungsstapel v{} (EXTF/CSV)", datev_batch_format_version);
}

std::optional<std::string> elster_rule_version(const tax::Period& period,
                                               std::string_view fiscal_year_start) {
  if (!is_fiscal_year_period(period)) return std::nullopt;
  return fmt::format("anlage-euer-{}-manual-v14", fiscal_year_start.substr(0, 4));
}

ExportReview export_review_reply(const PeriodReview& review) {
  // Works on a copy, so the lists inside the review stay as they were.
  ExportReview reply = review.review;
  reply.blockers = review_issues(review.blockers);
  reply.warnings = review_issues(review.warnings);
  return reply;
}

}  // namespace moraven::accounting
