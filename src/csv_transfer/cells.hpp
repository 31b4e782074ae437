#pragma once
// The two texts every spreadsheet file of the program writes its cells with.

#include <cstdint>
#include <string>
#include <string_view>

namespace moraven::csv_transfer {

// Keeps a spreadsheet program from running a cell as a formula: an apostrophe
// goes before a text that starts with TAB or CR or, after white space and
// control characters, with "=", "+", "-" or "@", and after every TAB, ","
// or ";" that such a start follows. Nothing is removed.
std::string escape_csv_cell(std::string_view text);

// Cents as euros with a decimal comma: "-1234" gives "-12,34"; no "+", no
// grouping.
std::string format_cents_comma(std::int64_t cents);

}  // namespace moraven::csv_transfer
