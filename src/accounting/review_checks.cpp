/*
 * Checks tax status, accounts and VAT ids for a review and appends what it finds to the blockers
 * or warnings of the caller. Texts are built by a callback that takes the language, so names,
 * dates and categories inside a sentence match the language around them. One check works on a
 * single receipt and returns the tax model it settled on; the others look at a whole period and
 * its bookings, allowance lines or VAT statements. Dates are text with the year in front, so years
 * are cut from the first four characters.
 */
#include "accounting/review_checks.hpp"

// The review checks of small-business status, the small-business revenue
// account, the agreed VAT basis, the summary report's VAT ids and the car
// cost cap.

#include <algorithm>
#include <array>
#include <string_view>

#include "accounting/allowance_lines_rows.hpp"
#include "accounting/chart_defaults.hpp"
#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "tax/country.hpp"
#include "tax/period_names.hpp"

namespace moraven::accounting {

namespace {

// False for an empty list, so a period without allowance lines counts as having none of the ids.
bool has_line(std::span<const AllowanceLine> lines, std::string_view id) {
  return std::ranges::any_of(lines, [&](const AllowanceLine& line) { return line.kind.id == id; });
}

// The first four characters of a date; empty when the text is shorter or
// its fourth character does not end there.
std::string year_of_date(std::string_view date) {
  if (date.size() < 4) return {};
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so cutting in front of one would split
  // it. For "2025-03-01" the fifth byte is a hyphen and the result is "2025".
  if (date.size() > 4 && (static_cast<unsigned char>(date[4]) & 0xC0) == 0x80) return {};
  return std::string(date.substr(0, 4));
}

// The tax model of the year: the history's entry on or before it, else today's.
tax::ModelInEffect model_of_year(const vault::FieldTimeline& models, std::string_view year) {
  // The flag tells a model found in the history from today's setting used as a fallback. It
  // travels along to small_business_case_conflict, which receives the whole result.
  if (std::optional<std::string> dated = vault::value_on_date(models.timeline, year)) return {*dated, true};
  return {models.current, false};
}

// The fiscal year's short name, "2025" or "WJ 2024/25".
std::string year_name_of(i18n::Language language, const ReviewScope& scope) {
  return tax::period_display_name(language, scope.fiscalYearKey, scope.settings, tax::NameMode::short_name);
}

std::string car_cost_categories_text(i18n::Language language) {
  std::string text;
  for (std::string_view category : car_cost_categories) {
    // Puts the separator between categories and not before the first.
    if (!text.empty()) text += ", ";
    text += quoted_category(language, category);
  }
  return text;
}

}  // namespace

// Expects the allowance lines to be computed already; it recognises the cap by the ids of the
// lines and calculates nothing itself.
void check_car_cost_cap(const ReviewScope& scope, std::span<const AllowanceLine> lines,
                        std::vector<ReadinessIssue>& warnings) {
  const std::string& year_end = scope.fiscalYear.to;
  // Limits the warning to a period that holds the last day of the fiscal year. With a year ending
  // on 2025-12-31, the review of the fourth quarter shows it and that of the first does not.
  if (!scope.period.contains(year_end) || !has_line(lines, "kz106-deckelung")) return;
  bool with_vat = has_line(lines, "kz106-ust");
  push_issue(warnings, "car-cost-cap", issue_texts_by([&](i18n::Language language) {
               std::string text = i18n::translate(language, "core-accounting.carCostCap",
                                                  {{"year", year_name_of(language, scope)},
                                                   {"categories", car_cost_categories_text(language)}});
               // The second sentence is added when the lines also carry the VAT id; the leading
               // space separates it from the first.
               if (with_vat)
                 text += " " + std::string(i18n::translate(language, "core-accounting.carCostCapVat"));
               return text;
             }));
}

// Finds the decisive date, takes its year, looks up the model for that year and then lets
// smallBusinessEnds override it for this receipt and date. The result is returned so that the
// caller can go on with the same model.
std::string check_small_business_status(const records::Receipt& receipt,
                                        const std::unordered_map<std::string, std::string>& earliest_payments,
                                        const TaxModelYears& years, std::vector<ReadinessIssue>& blockers,
                                        std::vector<ReadinessIssue>& warnings) {
  // Stays empty when no payment is known for the receipt, so that earlier_payment_date can tell
  // this from a date.
  std::optional<std::string> earliest;
  if (auto found = earliest_payments.find(receipt.id); found != earliest_payments.end())
    earliest = found->second;
  tax::EarlierPaymentDate decisive = tax::earlier_payment_date(receipt, earliest);
  std::string year = year_of_date(decisive.date);
  tax::ModelInEffect in_effect = model_of_year(years.taxModels, year);
  std::string model =
      tax::effective_tax_model(years.smallBusinessEnds, in_effect.model, receipt.id, decisive.date);

  // A difference between the two models means that the small-business status ended within the year
  // and no longer covers this receipt, although it was invoiced under it.
  if (receipt.kind == "income" && receipt.taxCase == "small-business" && model != in_effect.model) {
    auto end = years.smallBusinessEnds.find(year);
    std::string end_date = end != years.smallBusinessEnds.end() ? end->second.date : std::string();
    push_issue(warnings, "small-business-ended", issue_texts_by([&](i18n::Language language) {
                 return i18n::translate(language, "core-accounting.smallBusinessEnded",
                                        {{"date", i18n::format_date(language, end_date)}});
               }),
               receipt.id);
  }

  // Both conflicts share one sentence structure and differ in code and text key. The inner text
  // says whether advances or services decided the year, depending on whether payment came before
  // the end of the service.
  auto push_conflict = [&](std::string_view code, std::string_view key) {
    std::string_view decisive_key =
        decisive.paidBeforeServiceEnd ? "core-accounting.advancesOf" : "core-accounting.servicesOf";
    push_issue(
        blockers, code, issue_texts_by([&](i18n::Language language) {
          return i18n::translate(
              language, key,
              {{"year", year}, {"decisive", i18n::translate(language, decisive_key, {{"year", year}})}});
        }),
        receipt.id);
  };
  // Takes the effective model as well as the one the year began with, since a conflict can depend
  // on how the status changed.
  switch (tax::small_business_case_conflict(receipt, model, in_effect)) {
    case tax::SmallBusinessConflict::income_taxed_after_change:
      push_conflict("small-business-income", "core-accounting.smallBusinessIncome");
      break;
    case tax::SmallBusinessConflict::tax_on_small_business:
      push_conflict("small-business-tax", "core-accounting.smallBusinessTax");
      break;
    case tax::SmallBusinessConflict::none:
      break;
  }
  return model;
}

void check_small_business_account(const ReviewScope& scope, const records::AccountingProfile& profile,
                                  std::span<const Booking> bookings, std::vector<ReadinessIssue>& warnings) {
  // Four-digit years compare correctly as text. The start of the fiscal year counts, so one from
  // 2025-07-01 to 2026-06-30 is still checked and one from 2026-01-01 is not. Without a chart of
  // accounts there is nothing to look the accounts up in.
  if (!(std::string_view(scope.fiscalYear.from).substr(0, 4) < "2026") || !profile.chartOfAccounts) return;
  for (const Booking& booking : bookings) {
    std::optional<std::string_view> before =
        small_business_account_successor(*profile.chartOfAccounts, booking.account);
    // No counterpart in this chart means the account is not one the check is about.
    if (!before) continue;
    push_issue(
        warnings, "small-business-account", issue_texts_by([&](i18n::Language language) {
          return i18n::translate(
              language, "core-accounting.smallBusinessAccount",
              {{"account", booking.account}, {"before", *before}, {"year", year_name_of(language, scope)}});
        }));
    // One warning is enough for the period, so it names the first such account and the remaining
    // bookings are not looked at.
    return;
  }
}

void check_datev_vat_agreed(const ReviewScope& scope, const TaxModelYears& years,
                            const tax::VatBasisSettings& vat_basis, std::vector<ReadinessIssue>& warnings) {
  std::string first_year_end = std::string(std::string_view(scope.period.from).substr(0, 4)) + "-12-31";
  // Covers both calendar years of a period that crosses a year's end: 2024-07-01 to 2025-06-30
  // gives 2024-12-31 and 2025-06-30, hence the years 2024 and 2025. Within one calendar year both
  // dates are the period's end, and the same year is merely tested twice.
  for (const std::string& date : {tax::earlier_text(scope.period.to, first_year_end), scope.period.to}) {
    std::string year(std::string_view(date).substr(0, 4));
    // Takes the model as of the start of the year, so a status that ends during the year does not
    // count here.
    std::string model = tax::effective_tax_model_at_year_start(
        years.smallBusinessEnds, model_of_year(years.taxModels, year).model, year);
    if (model == "standard" && vat_basis.agreed_on(year)) {
      push_issue(warnings, "datev-vat-agreed", issue_texts("core-accounting.datevVatAgreed"));
      // Keeps the warning to one when both years meet the condition.
      return;
    }
  }
}

void check_summary_report_vat_ids(std::span<const elster::VatStatement> period_statements,
                                  std::vector<ReadinessIssue>& blockers) {
  for (const elster::VatStatement& statement : period_statements) {
    for (const elster::SummaryReportLine& line : statement.summaryReport) {
      // An empty id fails this test too and is given its own wording below.
      if (tax::is_foreign_eu_vat_id(line.vatId)) continue;
      IssueTexts texts = issue_texts_by([&](i18n::Language language) {
        // This part sentence is translated first and then set into the outer one, so both come out
        // in the same language.
        std::string found =
            line.vatId.empty()
                ? std::string(i18n::translate(language, "core-accounting.vatIdMissing"))
                : i18n::translate(language, "core-accounting.vatIdInvalid", {{"vatId", line.vatId}});
        return i18n::translate(language, "core-accounting.summaryReportVatId", {{"found", found}});
      });
      // A line can sum up several receipts under one VAT id. Each of them gets its own blocker
      // with the same texts, which are built once per line.
      for (const std::string& receipt_id : line.receiptIds)
        push_issue(blockers, "summary-report-vat-id", texts, receipt_id);
    }
  }
}

}  // namespace moraven::accounting
