/*
 * Cleans the texts of a booking line and converts text to the code page of the file. All three
 * functions walk their UTF-8 input through each_character(), which separates decoded characters
 * from broken bytes, and each decides what becomes of them. The document number and booking text
 * are still UTF-8 when returned; to_windows_1252() is the step that leaves UTF-8, so it has to
 * come after them.
 */
#include "accounting/datev_batch_text.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "csv_transfer/cells.hpp"
#include "database/sqlite.hpp"
#include "diagnostics/redaction.hpp"

namespace moraven::accounting {

namespace {

constexpr std::size_t document_number_characters = 36;
constexpr std::size_t booking_text_characters = 60;

// The characters Windows-1252 holds at the bytes 0x80 to 0x9F; 0 where the
// code page leaves a byte unassigned.
constexpr std::array<char32_t, 32> windows_1252_high = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Codes below 0x80 and from 0xA0 to 0xFF equal their byte. Others are searched in the table, whose
// index is the offset from 0x80: U+201C stands at index 19 and becomes 0x93.
char windows_1252_byte(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  for (std::size_t i = 0; i < windows_1252_high.size(); ++i) {
    if (windows_1252_high[i] != 0 && windows_1252_high[i] == code) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// An empty result means that the character has no spelling of its own.
std::string_view spelt_out(char32_t code) {
  switch (code) {
    case U'Ä':
      return "AE";
    case U'Ö':
      return "OE";
    case U'Ü':
      return "UE";
    case U'ä':
      return "ae";
    case U'ö':
      return "oe";
    case U'ü':
      return "ue";
    case U'ß':
      return "ss";
    default:
      return {};
  }
}

bool kept_in_document_number(char32_t code) {
  const bool letter = (code >= U'A' && code <= U'Z') || (code >= U'a' && code <= U'z');
  const bool digit = code >= U'0' && code <= U'9';
  return letter || digit || std::u32string_view(U"$&%*+-/").contains(code);
}

bool is_control(char32_t code) { return code <= 0x1F || (code >= 0x7F && code <= 0x9F); }

// Calls `visit` with each character of UTF-8 text and its bytes; a broken
// sequence comes as one byte without a character.
template <class Visit>
void each_character(std::string_view text, Visit&& visit) {
  char32_t code = 0;
  std::size_t length = 1;
  for (std::size_t i = 0; i < text.size(); i += length) {
    // decode_utf8 also sets the length by which the loop moves on, so it must run before substr.
    const bool decoded = database::decode_utf8(text, i, code, length);
    visit(decoded ? std::optional<char32_t>(code) : std::nullopt, text.substr(i, length));
  }
}

}  // namespace

std::string datev_document_number(std::string_view number) {
  std::string out;
  each_character(number, [&](std::optional<char32_t> code, std::string_view bytes) {
    if (!code) return;
    if (const auto spelling = spelt_out(*code); !spelling.empty()) {
      out += spelling;
    } else if (kept_in_document_number(*code)) {
      out += bytes;
    }
  });
  // Runs after the filter, since dropping a character can expose a sign: "#-17" becomes "-17",
  // then "17". A text of signs alone ends up empty, as npos erases everything.
  out.erase(0, out.find_first_not_of("+-"));
  // Only ASCII is left here, so bytes and characters count the same.
  if (out.size() > document_number_characters) out.resize(document_number_characters);
  return out;
}

std::string datev_booking_text(std::string_view text) {
  // Broken sequences become U+FFFD here, so that the text can be cut by
  // characters and later shows "?" in their place.
  std::string one_line;
  one_line.reserve(text.size());
  each_character(text, [&](std::optional<char32_t> code, std::string_view bytes) {
    if (!code) {
      one_line += "\xEF\xBF\xBD";
    } else if (is_control(*code)) {
      one_line += ' ';
    } else {
      one_line += bytes;
    }
  });
  // The guard is added before the cut, so that its character falls within the limit.
  return std::string(
      diagnostics::first_characters(csv_transfer::escape_csv_cell(one_line), booking_text_characters));
}

std::string to_windows_1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  each_character(text, [&](std::optional<char32_t> code, std::string_view) {
    out += code ? windows_1252_byte(*code) : '?';
  });
  return out;
}

}  // namespace moraven::accounting
