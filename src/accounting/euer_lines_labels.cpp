/*
 * Reads Kennzahlen out of label texts, folds a map of working lines down to one line per Kennzahl,
 * and cuts finished labels into the parts of a reply line. Most of it rests on kennzahl_of_label:
 * canonical_lines groups labels by its answer, lets chosen_label pick one name per group, then
 * adds the cents and moves the evidence; unmapped_categories uses it to see whether a category's
 * label leads to a form line. Reply lines are cut more strictly, since only a label that starts
 * with exactly "Kz " and a digit yields a code. Apart from constant tables there is no state, so
 * no call depends on an earlier one.
 */
#include "accounting/euer_lines_labels.hpp"

// How a label names its Kennzahl, which label a Kennzahl's line takes, and
// how a label becomes a reply line.

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "accounting/chart_defaults.hpp"
#include "tax/cents.hpp"
#include "tax/euer_form.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::accounting {

namespace {

constexpr std::string_view en_dash = "–";

// is_standard_label looks these up. A label missing here would pass for a description of its own
// and count as such in chosen_label.
constexpr std::array<std::string_view, 14> fixed_labels = {
    euer_label::kz103, euer_label::kz111, euer_label::kz119, euer_label::kz140, euer_label::kz141,
    euer_label::kz185, euer_label::kz186, euer_label::kz168, euer_label::kz175, euer_label::kz165,
    euer_label::kz174, euer_label::kz164, euer_label::kz232, euer_label::kz102};

// unmapped_categories reports in this order, and it never reports a category that is neither here
// nor among the income categories.
constexpr std::array<std::string_view, 29> standard_expense_categories = {"Büro",
                                                                          "Fahrtkosten",
                                                                          "Kfz-Leasing",
                                                                          "Kfz-Steuer & Versicherung",
                                                                          "Kfz-Betriebskosten",
                                                                          "Bewirtung",
                                                                          "Bewirtung Mitarbeiter",
                                                                          "Geschenke",
                                                                          "Darlehenszinsen",
                                                                          "Bankgebühren",
                                                                          "Marketing",
                                                                          "Reisen",
                                                                          "Software",
                                                                          "Telefon & Internet",
                                                                          "Versicherung",
                                                                          "Miete & Pacht",
                                                                          "Sonstige Raumkosten",
                                                                          "Arbeitszimmer",
                                                                          "Wareneinkauf",
                                                                          "Löhne & Gehälter",
                                                                          "Sozialabgaben",
                                                                          "Fremdleistungen",
                                                                          "Rechts- & Steuerberatung",
                                                                          "Fortbildung",
                                                                          "Miete & Leasing (ohne Kfz)",
                                                                          "Fachliteratur",
                                                                          "Porto & Versand",
                                                                          "Arbeitsmittel",
                                                                          "Sonstiges"};

// Bytes of multi-byte UTF-8 characters fall outside the range whether char is signed or not, so
// they simply count as no digit.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded, so the prefix must be given in lower case.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::ranges::equal(text.substr(0, prefix.size()), prefix,
                            [](char a, char b) { return ascii_lower(a) == b; });
}

// Takes the whole run of digits, so "1850" is not mistaken for 185. Empty when the text starts
// with anything else.
std::string_view leading_digits(std::string_view text) {
  auto end = std::ranges::find_if_not(text, is_ascii_digit);
  return text.substr(0, static_cast<std::size_t>(end - text.begin()));
}

// Hands back the entry of the form's list and not the digits passed in, so the result does not
// depend on the label staying alive.
std::optional<std::string_view> known_kennzahl(std::string_view digits) {
  for (const auto& list : {std::span<const std::string_view>(tax::income_kennzahlen),
                           std::span<const std::string_view>(tax::expense_kennzahlen)}) {
    if (auto at = std::ranges::find(list, digits); at != list.end()) return *at;
  }
  return std::nullopt;
}

std::optional<std::string_view> section_of(std::string_view kennzahl) {
  if (std::ranges::find(tax::income_kennzahlen, kennzahl) != tax::income_kennzahlen.end()) return "income";
  if (std::ranges::find(tax::expense_kennzahlen, kennzahl) != tax::expense_kennzahlen.end()) return "expense";
  return std::nullopt;
}

// How a known Kennzahl's cents enter its section's total.
std::int8_t line_sign(std::string_view kennzahl) {
  // These appear on the form without entering a total: a business meal of 100 euros puts 30 on
  // 165, which must not count as a cost.
  static constexpr std::array<std::string_view, 6> shown_only = {"119", "153", "164", "165", "162", "168"};
  if (std::ranges::find(shown_only, kennzahl) != shown_only.end()) return 0;
  // These two are taken off their section's total.
  if (kennzahl == "142" || kennzahl == "139") return -1;
  return 1;
}

// A label that says no more than its Kennzahl ("229", "Kz 229", "Kennzahl 229").
bool is_bare(std::string_view label, std::string_view kennzahl) {
  // Blanks, dots and dashes drop out, so "Kz. 229 –" folds to "kz229" and is bare, while "Kz 229
  // Briefmarken" is not.
  std::string folded;
  for (char c : label) {
    if (is_ascii_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'))
      folded.push_back(ascii_lower(c));
  }
  std::string code(kennzahl);
  return folded == code || folded == "kz" + code || folded == "kennzahl" + code;
}

// Every standard label that names the Kennzahl: the category lines, the
// fixed lines, the car-cost, depreciation and allowance lines.
bool is_standard_label(std::string_view label) {
  auto equal = [&](std::string_view standard) { return standard == label; };
  return std::ranges::any_of(tax::standard_category_lines(), equal, &tax::StandardCategoryLine::label) ||
         std::ranges::any_of(fixed_labels, equal) ||
         std::ranges::any_of(car_cost_lines, equal, &CategoryLine::label) ||
         std::ranges::any_of(depreciation_lines, equal, &DepreciationLine::label) ||
         std::ranges::any_of(allowance_kinds, equal, &AllowanceKind::euerLabel);
}

// The one label for the lines of `kennzahl`, given all labels that name it
// (in label order).
std::string chosen_label(std::string_view kennzahl, const std::vector<std::string_view>& labels) {
  std::string bare = "Kz " + std::string(kennzahl);
  std::vector<std::string_view> standard;
  std::size_t descriptive = 0;
  for (std::string_view label : labels) {
    if (is_standard_label(label)) {
      standard.push_back(label);
    } else if (!is_bare(label, kennzahl)) {
      ++descriptive;
    }
  }
  // Two different descriptions cannot share one wording, so "Kz 229 Büromaterial" and "Kz 229
  // Briefmarken" meet under plain "Kz 229", even with the standard label beside them.
  if (descriptive >= 2) return kennzahl == "172" ? std::string(euer_label::merged_home_office) : bare;
  if (kennzahl == "172" && labels.size() > 1) return std::string(euer_label::merged_home_office);
  // A single standard label wins over bare numbers and over one description.
  if (standard.size() == 1) return std::string(standard.front());
  // Reached with no standard label or with several. The first category line naming the Kennzahl
  // decides, so a lone "Kz 229 Büromaterial" still takes the standard wording.
  for (const tax::StandardCategoryLine& line : tax::standard_category_lines()) {
    if (kennzahl_of_label(line.label) == kennzahl) return std::string(line.label);
  }
  std::optional<std::string_view> longest;
  for (std::string_view label : labels) {
    // The test is case-sensitive: of "kz 186" and "Kz 186 Steuer" only the second qualifies. Among
    // labels of equal length the later one wins.
    if (label.starts_with("Kz ") && (!longest || label.size() >= longest->size())) longest = label;
  }
  return longest ? std::string(*longest) : bare;
}

// Leading blanks, en dashes and hyphens.
std::string_view without_leading_dashes(std::string_view text) {
  while (!text.empty()) {
    if (text.front() == ' ' || text.front() == '-') {
      text.remove_prefix(1);
    } else if (text.starts_with(en_dash)) {
      // The dash takes several bytes in UTF-8 and must go as a whole, or the rest would begin
      // inside a character.
      text.remove_prefix(en_dash.size());
    } else {
      break;
    }
  }
  return text;
}

}  // namespace

const CategoryLine* car_cost_line(std::string_view category) {
  auto found = std::ranges::find(car_cost_lines, category, &CategoryLine::category);
  return found == car_cost_lines.end() ? nullptr : &*found;
}

std::optional<std::string_view> kennzahl_of_label(std::string_view label) {
  std::string_view text = tax::trim_white_space(label);
  // At most one prefix goes, with one dot and the blanks after it: "  KZ. 111 Kleinunternehmer"
  // becomes "111 Kleinunternehmer". Without a prefix the text itself must start with the digits.
  for (std::string_view prefix : {std::string_view("kennzahl"), std::string_view("kz")}) {
    if (!starts_with_ignoring_ascii_case(text, prefix)) continue;
    text.remove_prefix(prefix.size());
    if (text.starts_with('.')) text.remove_prefix(1);
    text = tax::trim_white_space(text);
    break;
  }
  return known_kennzahl(leading_digits(text));
}

std::map<std::string, EuerLineEntry> canonical_lines(std::map<std::string, EuerLineEntry> working) {
  // The lists hold views of the keys in working, so its entries must stay in place until the
  // labels are chosen. Walking the map fills each list in label order, as chosen_label expects.
  std::map<std::string_view, std::vector<std::string_view>> labels_of_kennzahl;
  for (const auto& [label, entry] : working) {
    if (auto kennzahl = kennzahl_of_label(label)) labels_of_kennzahl[*kennzahl].push_back(label);
  }
  std::map<std::string_view, std::string> label_of_kennzahl;
  for (const auto& [kennzahl, labels] : labels_of_kennzahl)
    label_of_kennzahl[kennzahl] = chosen_label(kennzahl, labels);

  std::map<std::string, EuerLineEntry> lines;
  for (auto& [label, entry] : working) {
    std::optional<std::string_view> kennzahl = kennzahl_of_label(label);
    // The lookup cannot miss, because the first loop saw the same labels. Labels with the same
    // Kennzahl land on the same entry here.
    EuerLineEntry& line = lines[kennzahl ? label_of_kennzahl.at(*kennzahl) : label];
    // The sum stops at the limit of the type instead of overflowing.
    line.cents = tax::add_saturating(line.cents, entry.cents);
    std::ranges::move(entry.evidence, std::back_inserter(line.evidence));
  }
  return lines;
}

std::vector<records::EuerLine> build_euer_line_list(const std::map<std::string, EuerLineEntry>& lines) {
  std::vector<records::EuerLine> list;
  list.reserve(lines.size());
  for (const auto& [label, entry] : lines) {
    records::EuerLine line{.label = {}, .cents = entry.cents};
    std::string_view rest = label;
    // The prefix check comes first, so substr(3) never starts past the end. For "Kz x" there are
    // no digits, and the text stays whole without a code.
    if (std::string_view digits =
            label.starts_with("Kz ") ? leading_digits(rest.substr(3)) : std::string_view();
        !digits.empty()) {
      line.code = std::string(digits);
      rest.remove_prefix(3 + digits.size());
      // An unknown number such as 999 keeps its code but gets no section and no sign of its own.
      if (auto section = section_of(digits)) {
        line.section = std::string(*section);
        line.sign = line_sign(digits);
      }
    }
    line.label = std::string(without_leading_dashes(rest));
    list.push_back(std::move(line));
  }
  return list;
}

std::vector<std::string> unmapped_categories(const std::set<std::string, std::less<>>& categories_in_use,
                                             const records::AccountingProfile& profile) {
  std::vector<std::string> unmapped;
  auto check = [&](std::string_view category) {
    // Whole names are compared, so "Bewirtung Mitarbeiter" is still checked.
    if (category == "Bewirtung" || category == "Geschenke" || car_cost_line(category)) return;
    if (!categories_in_use.contains(category)) return;
    std::optional<std::string> label = tax::category_euer_label(profile, category);
    if (!label || !kennzahl_of_label(*label)) unmapped.emplace_back(category);
  };
  std::ranges::for_each(standard_expense_categories, check);
  std::ranges::for_each(income_categories(), check);
  return unmapped;
}

}  // namespace moraven::accounting
