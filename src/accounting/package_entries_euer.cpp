/*
 * Builds the EÜR preparation as JSON from the fiscal year's data in the review. The data flows
 * from fiscal_year_euer_input through euer_lines, which assigns amounts to form lines, into
 * euer_figures, and euer_preparation adds the form, the notice and the year around those figures.
 * Amounts stay in whole cents until euro_value converts them for output.
 */
#include "accounting/package_entries_euer.hpp"

#include <fmt/format.h>

#include <string_view>

#include "accounting/package_entries.hpp"
#include "records/json.hpp"

namespace moraven::accounting {
namespace {

// The form whose line numbers the figures follow. It is compared as text with the form of the
// fiscal year, so both must keep the same wording before the year.
constexpr std::string_view form_of_rules = "Anlage EÜR 2026";

constexpr std::string_view euer_notice =
    "Prüfbare Vorbereitung zur manuellen Übernahme; keine Steuerberechnung, Steuerberatung oder "
    "ELSTER-Übermittlung. Entnahmen und Einlagen (Zeilen 107 und 108, Kz 122 und 123) enthält sie nicht: "
    "Überweisungen zwischen Geschäfts- und Privatkonto und privat bezahlte Betriebsausgaben kennt Moraven "
    "nicht; Privatanteile, Jahresangaben und private Kfz-Nutzung bucht der DATEV-Stapel gegen "
    "Privatentnahmen und -einlagen.";

records::Object pair_with_balance(std::string_view first_key, std::int64_t first, std::string_view second_key,
                                  std::int64_t second, std::string_view balance_key) {
  // The balance is subtracted in cents and converted afterwards, so no rounding error of two euro
  // values enters it: 11900 and 2000 give 99.0.
  records::Object object;
  object.set(std::string(first_key), euro_value(first));
  object.set(std::string(second_key), euro_value(second));
  object.set(std::string(balance_key), euro_value(first - second));
  return object;
}

// Both ends must fit: a short year from 2025-01-01 to 2025-06-30 is not a calendar year.
bool is_calendar_year(const PeriodReview& review) {
  return review.fiscalYearStart.ends_with("-01-01") && review.fiscalYearEnd.ends_with("-12-31");
}

}  // namespace

// The division is done in floating point so that cents survive: 1250 gives 12.5, where integer
// division would give 12.
records::Value euro_value(std::int64_t cents) { return records::Value(static_cast<double>(cents) / 100.0); }

EuerInput fiscal_year_euer_input(const PeriodReview& review) {
  // Takes the bookings and tax payments of the whole fiscal year, not those of the reviewed
  // period.
  return EuerInput{.periodStart = review.fiscalYearStart,
                   .periodEnd = review.fiscalYearEnd,
                   .bookings = review.fiscalYearBookings,
                   .taxPaymentRows = review.fiscalYearTaxPayments,
                   .depreciationRows = review.depreciationRows,
                   .allowanceLines = review.allowanceLines,
                   .profile = review.profile};
}

records::Object euer_figures(const EuerMapping& mapping) {
  records::Array fields;
  fields.reserve(mapping.lines.size());
  for (const auto& [label, entry] : mapping.lines) {
    // The evidence is copied, so the figures do not depend on the mapping afterwards.
    records::Array sources(entry.evidence.begin(), entry.evidence.end());
    fields.emplace_back(records::Object{{"amountEur", euro_value(entry.cents)},
                                        {"field", records::Value(label)},
                                        {"sources", records::Value(std::move(sources))}});
  }
  records::Object figures;
  figures.set("fields", records::Value(std::move(fields)));
  figures.set("totals", pair_with_balance("incomeEur", mapping.incomeGrossCents, "expensesEur",
                                          mapping.expenseGrossCents, "surplusEur"));
  figures.set("vat", pair_with_balance("collectedEur", mapping.outputVatCents, "deductibleEur",
                                       mapping.inputVatCents, "balanceEur"));
  return figures;
}

std::string euer_preparation(const PeriodReview& review) {
  records::Object preparation = euer_figures(euer_lines(fiscal_year_euer_input(review)));
  std::string form = fmt::format("Anlage EÜR {}", std::string_view(review.fiscalYearStart).substr(0, 4));
  std::string notice(euer_notice);
  // For a fiscal year starting in 2025 the form reads Anlage EÜR 2025, which differs from the form
  // of the rules, so the notice asks for the line numbers to be compared.
  if (form != form_of_rules) {
    notice += fmt::format(
        " Die Kennzahlen folgen dem Vordruck {}; hier gilt der Vordruck {} – bitte beim Übertragen "
        "abgleichen.",
        form_of_rules, form);
  }
  if (!is_calendar_year(review)) {
    // Set only for a deviating or short year; in a calendar year the key is absent rather than
    // null.
    preparation.set("fiscalYear", records::Object{{"from", records::Value(review.fiscalYearStart)},
                                                  {"to", records::Value(review.fiscalYearEnd)}});
  }
  // The form is moved away here, so the comparison and the notice text that read it have to come
  // earlier.
  preparation.set("form", records::Value(std::move(form)));
  preparation.set("mode", "manual-preparation");
  preparation.set("notice", records::Value(std::move(notice)));
  preparation.set("ruleVersion", records::Value(review.review.elsterRuleVersion.value_or("")));
  // Only the first four characters count, so a value with a suffix after the year still gives the
  // plain year.
  preparation.set("taxYear", records::Value(std::string_view(review.review.taxYear).substr(0, 4)));
  preparation.set("transmitted", false);
  // Keys are sorted on writing, so the order of the set calls does not show in the file.
  return records::write_value_sorted(records::Value(std::move(preparation)), records::Layout::indented);
}

}  // namespace moraven::accounting
