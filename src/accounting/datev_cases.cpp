/*
 * Holds the known case names and turns them into translated labels. A DATEV case is a direction
 * and a case word joined by ":", as in "expense:standard-19". The labels build on each other:
 * case_label_with_tax_key() adds the key to tax_case_label(), which joins the direction to
 * datev_case_label(), which falls back to the label of the tax case. No function here fails on an
 * unknown case; it ends at the label for "unassigned".
 */
#include "accounting/datev_cases.hpp"

#include <algorithm>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"

namespace moraven::accounting {

namespace {

// Each entry is also the end of a translation key under "core-labels.datevCase.", so a new case
// needs its text there. datev_cases() hands out this order.
constexpr std::string_view labelled_cases[] = {
    "income:standard-19",
    "income:standard-7",
    "income:standard-other",
    "income:standard-0",
    "income:margin-19",
    "income:margin-rest",
    "income:reverse-charge-eu",
    "income:reverse-charge-domestic",
    "income:not-taxable-third-country",
    "income:tax-exempt",
    "income:intra-eu-supply",
    "income:intra-eu-new-vehicle",
    "income:small-business",
    "income:private-use",
    "expense:standard-19",
    "expense:standard-7",
    "expense:standard-other",
    "expense:standard-nondeductible",
    "expense:reverse-charge-eu-19",
    "expense:reverse-charge-eu-7",
    "expense:reverse-charge-domestic-19",
    "expense:reverse-charge-domestic-7",
    "expense:reverse-charge-third-country-19",
    "expense:reverse-charge-third-country-7",
    "expense:reverse-charge-nondeductible-eu-19",
    "expense:reverse-charge-nondeductible-eu-7",
    "expense:reverse-charge-nondeductible-domestic-19",
    "expense:reverse-charge-nondeductible-domestic-7",
    "expense:reverse-charge-nondeductible-third-country-19",
    "expense:reverse-charge-nondeductible-third-country-7",
    "expense:intra-eu-acquisition-19",
    "expense:intra-eu-acquisition-7",
    "expense:intra-eu-acquisition-nondeductible-19",
    "expense:intra-eu-acquisition-nondeductible-7",
    "expense:tax-exempt",
    "expense:small-business",
};

constexpr std::string_view tax_cases[] = {
    "unassigned",      "standard",       "not-taxable",    "tax-exempt",
    "intra-eu-supply", "small-business", "reverse-charge",
};

// The part after the first ":", or the whole text.
std::string_view case_word(std::string_view datev_case) {
  auto colon = datev_case.find(':');
  return colon == std::string_view::npos ? datev_case : datev_case.substr(colon + 1);
}

}  // namespace

// Every text that does not start with "income:" counts as an expense, even an empty one.
std::string case_direction_label(i18n::Language language, std::string_view datev_case) {
  return std::string(i18n::translate(
      language, datev_case.starts_with("income:") ? "core-accounting.income" : "core-accounting.expenses"));
}

std::span<const std::string_view> datev_cases() { return labelled_cases; }

std::string tax_case_label_key(std::string_view tax_case) {
  const bool known = std::ranges::find(tax_cases, tax_case) != std::end(tax_cases);
  return "core-labels.taxCase." + std::string(known ? tax_case : "unassigned");
}

bool case_takes_tax_key(std::string_view datev_case) {
  const std::string_view word = case_word(datev_case);
  // These words count for both directions. The prefixes below also cover the nondeductible
  // variants, such as "reverse-charge-nondeductible-eu-19". "standard-0" takes a key for income
  // only, as the classification turns an expense at 0 % into "tax-exempt".
  for (std::string_view keyed : {"standard-19", "standard-7", "standard-other", "margin-19", "private-use",
                                 "not-taxable-third-country"}) {
    if (word == keyed) return true;
  }
  return word.starts_with("reverse-charge") || word.starts_with("intra-eu-acquisition") ||
         datev_case == "income:standard-0";
}

std::string datev_case_label(i18n::Language language, std::string_view datev_case) {
  if (std::ranges::find(labelled_cases, datev_case) != std::end(labelled_cases)) {
    return std::string(i18n::translate(language, "core-labels.datevCase." + std::string(datev_case)));
  }
  // "expense:not-taxable", for example, is not in the list and takes the label of the tax case
  // "not-taxable".
  return std::string(i18n::translate(language, tax_case_label_key(case_word(datev_case))));
}

std::string tax_case_label(i18n::Language language, std::string_view datev_case, std::optional<double> rate) {
  const std::string name = datev_case_label(language, datev_case);
  const std::string direction = case_direction_label(language, datev_case);
  // The other standard cases already name their rate. A missing rate also leads to
  // "standard-other", and the label then goes without one.
  if (rate && *rate != 0 && datev_case.ends_with("standard-other")) {
    return i18n::translate(
        language, "core-accounting.caseWithRate",
        {{"direction", direction}, {"case", name}, {"rate", i18n::format_percent(language, *rate)}});
  }
  return i18n::translate(language, "core-accounting.case", {{"direction", direction}, {"case", name}});
}

std::string case_label_with_tax_key(i18n::Language language, const Booking& booking) {
  std::string label = tax_case_label(language, booking.datevCase, booking.vatRate);
  // The key is empty both for a case that takes none and for one the profile sets to "automatic".
  if (booking.taxKey.empty()) return label;
  return i18n::translate(language, "core-accounting.caseWithTaxKey",
                         {{"case", label}, {"key", booking.taxKey}});
}

}  // namespace moraven::accounting
