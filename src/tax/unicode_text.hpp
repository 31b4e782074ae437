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

// Whether the text holds a white-space character or a control character
// (U+0000 to U+001F, U+007F to U+009F): credentials and keys hold neither.
bool has_space_or_control(std::string_view text);

}  // namespace moraven::tax
