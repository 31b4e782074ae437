#pragma once
// White space and characters (code points) of UTF-8 texts, for the rules
// that trim or cut what the user typed.

#include <cstddef>
#include <string_view>

namespace moraven::tax {

// The length in bytes of the white-space character (Unicode White_Space) at
// the start of `text`, 0 when there is none.
std::size_t white_space_length(std::string_view text);

// The text without white space at either end.
std::string_view trim_white_space(std::string_view text);

// The first `count` characters of a text, or fewer.
std::string_view leading_characters(std::string_view text, std::size_t count);

std::size_t character_count(std::string_view text);

}  // namespace moraven::tax
