/*
 * Finds the tax model of a receipt from its year and lists the years whose VAT basis is not
 * today's. A receipt is first swapped for the invoice it refers to, then dated, then looked up by
 * year; the summary-report check builds on that result. The functions keep no state between calls.
 */
#include "accounting/tax_model_by_date.hpp"

#include <algorithm>
#include <optional>

#include "tax/tax_dates.hpp"

namespace moraven::accounting {

namespace {

// The first four characters of a date, when they end on a character boundary.
std::optional<std::string> year_of(std::string_view date) {
  if (date.size() < 4) return std::nullopt;
  // In UTF-8 a byte of the form 10xxxxxx continues a character, so "202é" has no year here
  // although it is five bytes long.
  if (date.size() > 4 && (static_cast<unsigned char>(date[4]) & 0xC0) == 0x80) return std::nullopt;
  return std::string(date.substr(0, 4));
}

}  // namespace

std::string tax_model_of_receipt(const TaxModelLookup& lookup, const records::Receipt& receipt) {
  auto replaced = lookup.replacements.find(receipt.id);
  const records::Receipt& decisive = replaced == lookup.replacements.end() ? receipt : replaced->second;
  // For a replaced receipt the invoice's id is looked up, so a date fixed for the cancellation
  // itself has no effect.
  auto dated = lookup.dates.find(decisive.id);
  const std::string date =
      dated == lookup.dates.end() ? tax::service_period_of(decisive).second : dated->second;
  std::optional<std::string> model;
  if (auto year = year_of(date)) model = vault::value_on_date(lookup.taxModels.timeline, *year);
  return tax::effective_tax_model(lookup.smallBusinessYears.ends, model.value_or(lookup.taxModels.current),
                                  decisive.id, date);
}

bool entry_outside_small_business(std::string_view vat_id, std::string_view kind,
                                  std::span<const records::Receipt> receipts, const TaxModelLookup& lookup,
                                  const elster::SummaryReportEntry& entry) {
  if (entry.vatId != vat_id || entry.kind != kind) return false;
  auto found = std::find_if(receipts.begin(), receipts.end(),
                            [&](const records::Receipt& receipt) { return receipt.id == entry.receiptId; });
  if (found == receipts.end()) return false;
  return tax_model_of_receipt(lookup, *found) != "small-business";
}

std::vector<YearVatBasis> years_with_other_vat_basis(const VatBasisTimeline& timeline, bool agreed_today,
                                                     std::int32_t first_year, std::int32_t last_year) {
  std::vector<YearVatBasis> years;
  // The 64-bit counter can step past the largest 32-bit last_year, so the loop ends.
  for (std::int64_t year = first_year; year <= last_year; ++year) {
    std::string text = std::to_string(year);
    bool agreed = timeline.agreedByDefault;
    // Walking backwards over the ascending entries, the first match is the latest change; with
    // none, the default stands.
    for (auto it = timeline.entries.rbegin(); it != timeline.entries.rend(); ++it)
      if (it->first <= text) {
        agreed = it->second;
        break;
      }
    if (agreed != agreed_today) years.push_back({std::move(text), agreed ? "agreed" : "received"});
  }
  // Counting up gives 999 before 1000, the text order gives "1000" before "999".
  std::sort(years.begin(), years.end(),
            [](const YearVatBasis& a, const YearVatBasis& b) { return a.year < b.year; });
  return years;
}

}  // namespace moraven::accounting
