/*
 * Turns free UTF-8 text into XML text in four passes: spaced middle dots become commas, each
 * character is kept, replaced or broken down, whitespace at the ends goes, and markup characters
 * are escaped. Trimming follows the mapping so that spaces made from replaced characters, or bared
 * at an end by dropped ones, go too. Escaping comes last, so the ampersands it writes are not
 * escaped again.
 */
#include "elster/xml_text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <optional>

namespace moraven::elster {

namespace {

// Characters with a fixed ASCII replacement; none when the character has none.
std::optional<std::string_view> replacement_of(char32_t c) {
  if (c == U'\t' || c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F) return " ";
  if (c == 0x00B4 || (c >= 0x2018 && c <= 0x201B) || c == 0x2032) return "'";
  if (c == 0x00B7 || c == 0x2022) return ".";
  if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212) return "-";
  if ((c >= 0x201C && c <= 0x201F) || c == 0x2033) return "\"";
  if (c == 0x2026) return "...";
  // These letters have no canonical decomposition, so NFD would not yield a base letter and they
  // would be dropped without an entry here.
  switch (c) {
    case 0x0110: return "D";
    case 0x0111: return "d";
    case 0x0131: return "i";
    case 0x0141: return "L";
    case 0x0142: return "l";
    default: return std::nullopt;
  }
}

void append_utf8(std::string& out, char32_t c) {
  icu::UnicodeString one(static_cast<UChar32>(c));
  one.toUTF8String(out);
}

}  // namespace

bool in_elster_repertoire(char32_t c) {
  if (c == U'\n' || c == U'\r' || (c >= 0x20 && c <= 0x7E)) return true;
  if ((c >= 0xA1 && c <= 0xA3) || c == 0xA5 || c == 0xA7 || (c >= 0xAA && c <= 0xAC)) return true;
  if ((c >= 0xAE && c <= 0xB3) || c == 0xB5 || (c >= 0xB9 && c <= 0xBB) || (c >= 0xBF && c <= 0xFF)) return true;
  // The characters ISO 8859-15 has in place of some of ISO 8859-1; their code points lie above
  // 0xFF, so the ranges miss them.
  switch (c) {
    case 0x0152: case 0x0153: case 0x0160: case 0x0161:
    case 0x0178: case 0x017D: case 0x017E: case 0x20AC:
      return true;
    default:
      return false;
  }
}

std::string escape_xml_text(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  constexpr std::string_view kSpacedDot = " \xC2\xB7 ";
  for (std::size_t i = 0; i < text.size();) {
    // Compared as bytes before any mapping: "Café · Bar" becomes "Café, Bar", while the dot in
    // "A·B" falls through to replacement_of and becomes a full stop.
    if (text.substr(i, kSpacedDot.size()) == kSpacedDot) {
      joined += ", ";
      i += kSpacedDot.size();
    } else {
      joined += text[i++];
    }
  }

  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(joined);
  std::string mapped;
  for (int32_t i = 0; i < source.length();) {
    const UChar32 c = source.char32At(i);
    i += U16_LENGTH(c);
    const auto code = static_cast<char32_t>(c);
    if (in_elster_repertoire(code)) {
      append_utf8(mapped, code);
    } else if (auto replaced = replacement_of(code)) {
      mapped += *replaced;
    } else if (U_SUCCESS(status)) {
      icu::UnicodeString decomposed;
      UErrorCode each = U_ZERO_ERROR;
      nfd->normalize(icu::UnicodeString(c), decomposed, each);
      if (U_FAILURE(each)) continue;
      // U+0107 breaks into "c" and a combining accent; the accent is outside the repertoire, so
      // only "c" stays. An emoji has no decomposition and disappears.
      for (int32_t j = 0; j < decomposed.length();) {
        const UChar32 part = decomposed.char32At(j);
        j += U16_LENGTH(part);
        if (in_elster_repertoire(static_cast<char32_t>(part))) append_utf8(mapped, static_cast<char32_t>(part));
      }
    }
  }

  const icu::UnicodeString cleaned = icu::UnicodeString::fromUTF8(mapped);
  int32_t begin = 0;
  int32_t end = cleaned.length();
  while (begin < end && u_hasBinaryProperty(cleaned.char32At(begin), UCHAR_WHITE_SPACE)) ++begin;
  while (end > begin && u_hasBinaryProperty(cleaned.char32At(end - 1), UCHAR_WHITE_SPACE)) --end;
  std::string trimmed;
  cleaned.tempSubStringBetween(begin, end).toUTF8String(trimmed);

  std::string out;
  out.reserve(trimmed.size());
  // Going byte by byte works because the bytes of multi-byte UTF-8 characters are all 0x80 or
  // above and cannot equal the ASCII characters escaped here.
  for (const char ch : trimmed) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace moraven::elster
