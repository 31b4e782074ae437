#pragma once
// The lines of the Anlage EÜR: their Kennzahlen in the order of the form,
// and the line each built-in category goes to.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/accounting_profile.hpp"

namespace moraven::tax {

// clang-format off
inline constexpr std::array<std::string_view, 10> income_kennzahlen = {
    "111", "119", "104", "112", "103", "140", "141", "102", "106", "108"};
inline constexpr std::array<std::string_view, 50> expense_kennzahlen = {
    "195", "100", "110", "120", "136", "131", "130", "134", "138", "132", "137", "135", "150", "152", "151",
    "153", "280", "221", "281", "194", "222", "225", "223", "228", "229", "226", "227", "224", "232", "234",
    "185", "186", "183", "164", "174", "165", "175", "171", "162", "172", "163", "168", "177", "144", "145",
    "146", "147", "142", "176", "139"};
// clang-format on

// The position of a Kennzahl in the EÜR order (the income lines, then the
// expense lines); none for one outside it.
std::optional<std::size_t> euer_line_position(std::string_view kennzahl);

// A built-in category with the label of its EÜR line ("Kz 229 – ...").
struct StandardCategoryLine {
  std::string_view category;
  std::string_view label;
};

// The 30 built-in categories that have an EÜR line, in their fixed order.
std::span<const StandardCategoryLine> standard_category_lines();

// The EÜR line of a category: the profile's own, else the built-in one.
std::optional<std::string> category_euer_label(const records::AccountingProfile& profile,
                                               std::string_view category);

}  // namespace moraven::tax
