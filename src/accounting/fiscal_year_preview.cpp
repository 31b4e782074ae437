/*
 * Compares the days that fiscal-year keys cover under two profiles and lists the years that
 * recorded changes produce. `key_range` resolves a key under one set of settings, and
 * `year_inputs_moved_by_fiscal_year` does so under the stored and the next settings and words a
 * refusal from the differences. `fiscal_year_preview` describes the years around each change and
 * attaches that refusal. Nothing is stored here; both work on the profiles passed in.
 */
#include "accounting/fiscal_year_preview.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "tax/period.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"

namespace moraven::accounting {

namespace {

// The days a year or short-year key covers under the settings; none for any
// other key and for a year the settings do not produce.
std::optional<tax::TextRange> key_range(std::string_view key, const tax::FiscalYearSettings& settings) {
  // "2027-Q1" parses but is no year, so it has no range on either side and never counts as moved.
  Result<tax::Period> period = tax::parse_period_key(key);
  if (!period ||
      (period->kind != tax::PeriodKind::year && period->kind != tax::PeriodKind::short_fiscal_year))
    return std::nullopt;
  Result<tax::TextRange> range = tax::period_date_range(*period, settings);
  if (!range) return std::nullopt;
  return std::move(*range);
}

// A key present in both profiles with its days under the stored and the next settings; an empty
// side means that the year does not exist there.
struct MovedKey {
  std::string key;
  std::optional<tax::TextRange> before;
  std::optional<tax::TextRange> after;
};

std::string span_text(i18n::Language language, const std::optional<tax::TextRange>& range) {
  if (!range) return std::string(i18n::translate(language, "core-accounting.spanNone"));
  return i18n::translate(
      language, "core-accounting.span",
      {{"from", i18n::format_date(language, range->from)}, {"to", i18n::format_date(language, range->to)}});
}

}  // namespace

std::optional<std::string> year_inputs_moved_by_fiscal_year(const records::AccountingProfile& stored,
                                                            const records::AccountingProfile& next) {
  // With no recorded change on either side, a start month corrected from January to July passes
  // even though the days of "2025" differ.
  if (stored.fiscalYearChanges.empty() && next.fiscalYearChanges.empty()) return std::nullopt;
  const tax::FiscalYearSettings stored_settings = tax::fiscal_settings_of(stored);
  const tax::FiscalYearSettings next_settings = tax::fiscal_settings_of(next);
  std::vector<MovedKey> moved;
  for (const auto& [key, inputs] : next.years) {
    // Keys only in `next` are new inputs, and keys only in `stored` are never visited, so deleting
    // the inputs of a year lifts the refusal for it.
    if (!stored.years.contains(key)) continue;
    MovedKey entry{key, key_range(key, stored_settings), key_range(key, next_settings)};
    // Two empty ranges are equal, while an empty one differs from any range, so a year that
    // disappears counts as moved.
    if (entry.before != entry.after) moved.push_back(std::move(entry));
  }
  if (moved.empty()) return std::nullopt;
  const i18n::Language language = i18n::interface_language();
  std::string spans;
  std::string years;
  for (const MovedKey& entry : moved) {
    // Named under the stored settings, also when the next ones no longer have that year.
    const std::string name =
        tax::period_display_name(language, entry.key, stored_settings, tax::NameMode::short_name);
    // `spans` is filled in the first pass, so it decides the separators of both lists.
    if (!spans.empty()) {
      spans += "; ";
      years += ", ";
    }
    spans += i18n::translate(language, "core-accounting.movedSpan",
                             {{"year", name},
                              {"from", span_text(language, entry.before)},
                              {"to", span_text(language, entry.after)}});
    years += name;
  }
  // Equal changes leave the start month as what moved the days, which has its own message.
  const std::string_view message_key = stored.fiscalYearChanges == next.fiscalYearChanges
                                           ? "core-accounting.fiscalYearStartMovesYearInputs"
                                           : "core-accounting.fiscalYearChangeMovesYearInputs";
  return i18n::translate(language, message_key, {{"moved", spans}, {"years", years}});
}

records::FiscalYearPreview fiscal_year_preview(const records::AccountingProfile& base,
                                               const records::AccountingProfile& profile) {
  const tax::FiscalYearSettings settings = tax::fiscal_settings_of(profile);
  std::vector<std::int32_t> years;
  // A change in 2025 adds 2025 and 2026, as the year after it can also get other days.
  for (const tax::FiscalYearChange& change : settings.changes) {
    years.push_back(change.year);
    years.push_back(change.year + 1);
  }
  // `std::unique` drops only neighbouring duplicates, so the sort must come first. Changes in 2025
  // and 2026 give 2025, 2026, 2026, 2027 and leave three years.
  std::sort(years.begin(), years.end());
  years.erase(std::unique(years.begin(), years.end()), years.end());
  records::FiscalYearPreview preview;
  // The full year comes before the short year of the same number. A period without a description
  // under these settings is left out.
  for (std::int32_t year : years)
    for (const tax::Period& period : {tax::Period::of_year(year), tax::Period::short_year(year)})
      if (std::optional<tax::PeriodDescription> description = tax::describe_period(settings, period))
        preview.spans.push_back(std::move(*description));
  preview.refusal = year_inputs_moved_by_fiscal_year(base, profile);
  return preview;
}

}  // namespace moraven::accounting
