/*
 * Writes the two VAT texts of the package from a finished VAT statement. vat_preparation turns the
 * period key into dates, converts the balance, fields and hints to JSON through small helpers that
 * share one rule for missing amounts, and adds the notice and, for a small business, a note.
 * summary_report works on its own and writes CSV lines. Neither function keeps state, and both
 * hand their text back to the caller.
 */
#include "accounting/package_entries_vat.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "accounting/package_entries.hpp"
#include "accounting/package_entries_euer.hpp"
#include "i18n/language.hpp"
#include "records/json.hpp"
#include "tax/country.hpp"
#include "tax/period.hpp"
#include "tax/period_names.hpp"
#include "tax/vat_hints.hpp"

namespace moraven::accounting {
namespace {

// The year is compared as text with the start of the period. The form member in vat_preparation
// spells out the same year, so the two have to change together.
constexpr std::string_view form_of_rules_year = "2026";

constexpr std::string_view vat_notice =
    "Vorsteuer nach Rechnung und Leistung, auch unbezahlt (§ 15 Abs. 1 S. 1 Nr. 1 UStG), Steuer nach § 13b "
    "UStG und innergemeinschaftliche Erwerbe mit ihrem Entstehen, steuerfreie und nicht steuerbare Umsätze "
    "im Zeitraum ihrer Leistung, innergemeinschaftliche Lieferungen nach Rechnung (§ 18b UStG), auch "
    "unbezahlt, zur manuellen Übernahme in Mein ELSTER. Bemessungsgrundlagen in vollen Euro (abgerundet); "
    "die Steuer auf Umsätze zu 19 % und 7 % rechnet Mein ELSTER selbst. Keine Übermittlung und keine "
    "Steuerberatung.";

// Keeps "no amount" apart from zero: an unset value becomes null, while 0 cents is an amount and
// is written as a number.
records::Value optional_euros(const std::optional<std::int64_t>& cents) {
  return cents ? euro_value(*cents) : records::Value();
}

records::Value vat_line(const elster::VatField& field) {
  records::Object line{{"baseEur", optional_euros(field.baseCents)},
                       {"code", records::Value(field.code)},
                       {"label", records::Value(field.label)},
                       {"taxEur", optional_euros(field.taxCents)}};
  // Unlike the amounts, a missing date gives no member at all.
  if (field.date) line.set("date", records::Value(*field.date));
  return records::Value(std::move(line));
}

records::Value vat_hint(const tax::VatHint& hint) {
  records::Array receipt_ids(hint.receiptIds.begin(), hint.receiptIds.end());
  return records::Value(records::Object{{"baseEur", optional_euros(hint.baseCents)},
                                        {"code", records::Value(hint.code)},
                                        {"message", records::Value(hint.germanMessage)},
                                        {"receiptIds", records::Value(std::move(receipt_ids))},
                                        {"taxEur", optional_euros(hint.taxCents)}});
}

// Joins up to three parts: the basis note, the fixed text, and a sentence on the form. The fixed
// text has no space at either end, so the parts around it bring their own.
std::string notice_of(const elster::VatStatement& statement, bool small_business, std::string_view year) {
  std::string notice;
  if (!small_business) notice = statement.germanBasisNote + " ";
  notice += vat_notice;
  // For a period in 2025 the sentence says that the codes follow the 2026 form and that the 2025
  // form applies.
  if (year != form_of_rules_year) {
    notice += fmt::format(
        " Die Kennzahlen folgen dem Vordruck USt 1 A {}; für {} gilt der Vordruck USt 1 A {} – bitte beim "
        "Übertragen abgleichen.",
        form_of_rules_year, year, year);
  }
  return notice;
}

}  // namespace

Result<std::string> vat_preparation(const elster::VatStatement& statement,
                                    const std::set<std::string>& small_business_keys) {
  tax::Period period = TRY(tax::parse_period_key(statement.period));
  // The dates and the label come from calendar settings, whatever fiscal year the business has.
  const tax::FiscalYearSettings calendar = tax::FiscalYearSettings::calendar();
  tax::TextRange range = TRY(tax::period_date_range(period, calendar));
  const bool small_business = small_business_keys.contains(statement.period);

  records::Array fields;
  for (const elster::VatField& field : statement.fields) fields.push_back(vat_line(field));
  records::Array hints;
  for (const tax::VatHint& hint : statement.hints) hints.push_back(vat_hint(hint));

  records::Object preparation;
  preparation.set("balance", vat_line(statement.balance));
  preparation.set("fields", records::Value(std::move(fields)));
  preparation.set("form", "USt 1 A 2026");
  preparation.set("hints", records::Value(std::move(hints)));
  preparation.set("mode", "manual-preparation");
  // The year is the first four characters of the first day: 2025-11 starts on 2025-11-01 and gives
  // 2025. The view points into range, which outlives the call.
  preparation.set("notice", records::Value(notice_of(statement, small_business,
                                                     std::string_view(range.from).substr(0, 4))));
  if (small_business) {
    // The statement's own note goes before the general text.
    preparation.set("note", records::Value(statement.germanNote.value_or(tax::small_business_vat_note())));
  }
  preparation.set(
      "period",
      records::Object{{"from", records::Value(range.from)},
                      {"key", records::Value(statement.period)},
                      {"label", records::Value(tax::period_label(period, i18n::Language::de, calendar))},
                      {"to", records::Value(range.to)}});
  preparation.set("transmitted", false);
  // Members are sorted on writing, so the order of the set calls above has no effect on the file.
  return records::write_value_sorted(records::Value(std::move(preparation)), records::Layout::indented);
}

// The header is written in any case; lines that are all domestic or from outside the EU leave it
// standing alone.
std::string summary_report(std::span<const elster::SummaryReportLine> lines) {
  std::string text =
      "#v3.0\n#ve3.2.1\nUmsatzsteuer-Identifikationsnummer (USt-IdNr.),Summe (Euro),Art der Leistung\n";
  for (const elster::SummaryReportLine& line : lines) {
    if (!tax::is_foreign_eu_vat_id(line.vatId)) continue;
    // Writes whole euros with the cents cut off, so -150 cents become -1.
    text += fmt::format("{},{},{}\n", line.vatId, summary_line_whole_euros(line), line.kind);
  }
  return text;
}

}  // namespace moraven::accounting
