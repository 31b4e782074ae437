#pragma once
// FinTS speaks ISO 8859-1: every byte of an answer is the character of the
// same code, and every character of a request must fit one byte.

#include <string>
#include <string_view>

namespace moraven::fints {

// Bytes read as ISO 8859-1, written as UTF-8.
[[nodiscard]] std::string latin1_to_utf8(std::string_view bytes);

// UTF-8 text as ISO 8859-1 bytes; a character above U+00FF, and a byte that
// starts no UTF-8 character, becomes ".".
[[nodiscard]] std::string utf8_to_latin1(std::string_view text);

// Whether every character is at most U+00FF (an empty text fits).
[[nodiscard]] bool fits_latin1(std::string_view text);

}  // namespace moraven::fints
