/*
 * Reduces vendor names to forms that can be compared. `vendor_tokens` is the loose form, keeping
 * the significant words of the leading part, and `token_signature` condenses these into 64 bits.
 * `compact_vendor_key` is the strict form and drops nothing but case, spaces and punctuation.
 */
#include "recurring_costs/vendor_tokens.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "i18n/labels.hpp"

namespace moraven::recurring_costs {

namespace {

// Matched against whole lower-case words. The single letters are there because punctuation becomes
// a space, so "S.à r.l." arrives as four words.
constexpr std::array<std::string_view, 45> stop_words = {
    "gmbh", "mbh",  "ag",  "ug",  "kg",  "ohg",        "gbr",     "ek",          "se",       "ltd",
    "limited", "inc", "llc", "pbc", "ulc", "plc",      "sa",      "sarl",        "s",        "r",
    "l",    "\u00e0", "bv",  "nv",  "ab",  "oy",         "as",      "aps",         "co",       "corp",
    "corporation", "company", "international", "niederlassung", "deutschland", "germany", "europe", "eu",
    "ireland", "emea", "holding", "holdings", "the", "und", "and"};

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Text without the mark comes back whole; text that starts with it comes back empty.
std::string_view before(std::string_view text, std::string_view mark) {
  const std::size_t at = text.find(mark);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::vector<std::string> vendor_tokens(std::string_view vendor) {
  const std::string lowered = i18n::lower_case(vendor);
  std::string_view text = lowered;
  for (std::string_view mark : {std::string_view("\u2022"), std::string_view("|"), std::string_view("\u00b7")})
    text = before(text, mark);
  // Requiring spaces around the hyphen keeps a name such as "stadtwerke-nord" from being cut; it
  // later splits into two words.
  text = before(before(text, " - "), ", ");

  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString kept;
  int depth = 0;
  // Steps by code point, so a character stored as a surrogate pair is read once and whole.
  for (int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1)) {
    const UChar32 c = source.char32At(i);
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A stray closing bracket must not push the depth below zero, or the text after it would be
      // dropped.
      depth = std::max(depth - 1, 0);
    } else if (depth == 0) {
      // A space instead of nothing, so that words joined by punctuation stay apart.
      kept.append(is_alphanumeric(c) ? c : UChar32(' '));
    }
  }

  std::vector<std::string> tokens;
  const std::string words = utf8(kept);
  std::size_t start = 0;
  while (start < words.size()) {
    // Without a further space `find` gives npos, which the minimum turns into the end of the text.
    const std::size_t end = std::min(words.find(' ', start), words.size());
    std::string_view word(words.data() + start, end - start);
    if (!word.empty() && std::ranges::find(stop_words, word) == stop_words.end()) tokens.emplace_back(word);
    start = end + 1;
  }
  return tokens;
}

std::uint64_t token_signature(const std::vector<std::string>& tokens) {
  std::uint64_t signature = 0;
  for (const std::string& token : tokens) {
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : token) hash = (hash ^ c) * 1099511628211ULL;
    // Each token sets one bit, so two lists sharing a token share a bit. No common bit proves no
    // common token, while a common bit may be chance. An empty list gives 0.
    signature |= std::uint64_t{1} << (hash % 64);
  }
  return signature;
}

// Makes no cuts and keeps the stop words: "Stadtwerke Nord GmbH" becomes "stadtwerkenordgmbh".
std::string compact_vendor_key(std::string_view vendor) {
  const std::string lowered = i18n::lower_case(vendor);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(lowered.data(), static_cast<int32_t>(lowered.size())));
  icu::UnicodeString kept;
  for (int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1))
    if (is_alphanumeric(source.char32At(i))) kept.append(source.char32At(i));
  return utf8(kept);
}

}  // namespace moraven::recurring_costs
