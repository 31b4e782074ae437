#pragma once
// The texts of the DATEV booking batch: the cleaned document number and
// booking text of a line, and the file's Windows-1252 bytes.

#include <string>
#include <string_view>

namespace moraven::accounting {

// The document number as DATEV accepts it in "Belegfeld 1": German umlauts
// and ß spelt out, only ASCII letters, digits and "$&%*+-/" kept, no leading
// "+" or "-", at most 36 characters.
std::string datev_document_number(std::string_view number);

// The booking text as one line: control characters become spaces, a text
// that looks like a spreadsheet formula is guarded, at most 60 characters.
std::string datev_booking_text(std::string_view text);

// UTF-8 text as Windows-1252 bytes; a character the code page lacks, and a
// broken UTF-8 sequence, becomes "?".
std::string to_windows_1252(std::string_view text);

}  // namespace moraven::accounting
