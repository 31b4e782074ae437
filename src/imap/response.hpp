#pragma once
// IMAP server responses: reading one whole response (its literals included)
// off the bytes received so far, and its parts as atoms, strings and lists.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::imap {

struct Item {
  enum class Kind { atom, string, list };
  Kind kind = Kind::atom;
  std::string text;          // atom or string (NIL is the atom "NIL")
  std::vector<Item> items;   // list
  [[nodiscard]] bool is(std::string_view atom) const;  // an atom, ASCII case ignored
};

// How many bytes the first complete response takes: its line and every
// literal it announces. None while it is still incomplete.
[[nodiscard]] std::optional<std::size_t> complete_response_length(std::string_view received);

// One response in parts; none when it cannot be read.
[[nodiscard]] std::optional<std::vector<Item>> parse_response(std::string_view response);

// The number in a response code ("[UIDVALIDITY 3857529045]") of a status line.
[[nodiscard]] std::optional<std::uint32_t> response_code_number(std::string_view line, std::string_view code);

// The text as a quoted string, or none when it holds CR or LF.
[[nodiscard]] std::optional<std::string> quoted_string(std::string_view text);

}  // namespace moraven::imap
