/*
 * Brings bank texts into a comparable form and tells whether a line mentions a reference or a
 * name. The purpose is cut into words, figures are dropped, and the folded pieces are joined
 * without gaps, with the pieces and their start positions kept beside the text. The two checks at
 * the end search this view and do not fold their own argument, so references and names must
 * already be normalized.
 */
#include "bank/match_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

#include "master_data/matching.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::bank {

namespace {

// Besides letters and decimal digits this accepts number signs such as "²" or "½".
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Works on bytes and steps over a whole white space character at once, however many bytes it has.
// Runs of spaces give no empty words.
std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t space = tax::white_space_length(text.substr(i)); space > 0) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      i += space;
      continue;
    }
    word.push_back(text[i++]);
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The word without anything but letters and digits at either end.
std::string trim_marks(const std::string& word) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(word);
  int32_t start = 0;
  int32_t end = u.length();
  while (start < end && !is_alphanumeric(u.char32At(start))) start = u.moveIndex32(start, 1);
  // moveIndex32 steps by whole code points, so a surrogate pair is not cut. "(RE-2025/17),"
  // becomes "RE-2025/17": marks inside the word stay.
  while (end > start) {
    const int32_t previous = u.moveIndex32(end, -1);
    if (is_alphanumeric(u.char32At(previous))) break;
    end = previous;
  }
  std::string out;
  u.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

// An empty text passes; digits rules it out through its lower length bound.
bool all_of_chars(std::string_view text, std::string_view allowed_marks) {
  for (char c : text)
    if (!is_digit(c) && allowed_marks.find(c) == std::string_view::npos) return false;
  return true;
}

bool digits(std::string_view part, std::size_t low, std::size_t high) {
  return part.size() >= low && part.size() <= high && all_of_chars(part, "");
}

// An amount, a time or a date, which carries no reference.
bool looks_like_figure(const std::string& word) {
  // "1.234,56", "12:30" and "01.03.2025" are figures. "12345" has no mark and stays, as it may be
  // a reference.
  if (word.find_first_of(".,:") != std::string::npos && all_of_chars(word, ".,:")) return true;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end to close the last part. "2025-03-01" and "1/3/25" are dates, while
  // "2025-0017" has only two parts and is kept.
  for (std::size_t i = 0; i <= word.size(); ++i)
    if (i == word.size() || word[i] == '/' || word[i] == '-') {
      parts.push_back(std::string_view(word).substr(start, i - start));
      start = i + 1;
    }
  if (parts.size() != 3) return false;
  const bool day_first = digits(parts[0], 1, 2) && digits(parts[1], 1, 2) &&
                         (digits(parts[2], 2, 2) || digits(parts[2], 4, 4));
  const bool year_first = digits(parts[0], 4, 4) && digits(parts[1], 1, 2) && digits(parts[2], 1, 2);
  return day_first || year_first;
}

// Two marks in a row give an empty piece, which the caller must expect.
std::vector<std::string> alphanumeric_pieces(const std::string& word) {
  std::vector<std::string> pieces;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(word);
  icu::UnicodeString piece;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (is_alphanumeric(c)) {
      piece.append(c);
      continue;
    }
    std::string text;
    pieces.push_back(piece.toUTF8String(text));
    piece.remove();
  }
  std::string text;
  pieces.push_back(piece.toUTF8String(text));
  return pieces;
}

}  // namespace

std::string normalize_for_matching(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  // Lower case comes first, since only the small umlauts are replaced below. The root locale keeps
  // the result the same on every machine. "Müller & Söhne" becomes "muellersoehne".
  u.toLower(icu::Locale::getRoot());
  u.findAndReplace(icu::UnicodeString::fromUTF8("ä"), "ae");
  u.findAndReplace(icu::UnicodeString::fromUTF8("ö"), "oe");
  u.findAndReplace(icu::UnicodeString::fromUTF8("ü"), "ue");
  u.findAndReplace(icu::UnicodeString::fromUTF8("ß"), "ss");
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (is_alphanumeric(c)) kept.append(u_tolower(c));
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

LineView tokenize_for_matching(const MatchLine& line) {
  LineView view;
  // The view keeps only a pointer, so the line must outlive it.
  view.line = &line;
  view.counterparty = normalize_for_matching(line.counterparty);
  // An unreadable date does not fail the line; it falls back to 1 January 1970.
  view.date = tax::parse_iso_date(line.date)
                  .value_or(tax::Date{std::chrono::year{1970}, std::chrono::month{1}, std::chrono::day{1}});
  for (const std::string& raw : split_white_space(line.purpose)) {
    const std::string word = trim_marks(raw);
    if (word.empty() || looks_like_figure(word)) continue;
    for (const std::string& piece : alphanumeric_pieces(word)) {
      // Recorded before appending, as a byte offset. "Rechnung RE-2025/17 vom 01.03.2025" gives
      // the text "rechnungre202517vom" with starts 0, 8, 10, 14 and 16; the date is dropped.
      view.wordStarts.insert(view.text.size());
      const std::string folded = normalize_for_matching(piece);
      view.text += folded;
      if (!folded.empty()) view.tokens.insert(folded);
    }
  }
  return view;
}

bool mentions_reference(const LineView& view, std::string_view reference) {
  const bool has_digit = reference.find_first_of("0123456789") != std::string_view::npos;
  const std::size_t length = tax::character_count(reference);
  if (!has_digit || length < 4) return false;
  // References of four or five characters must equal a whole piece, as they would easily turn up
  // by chance. Longer ones may span pieces: "re202517" is found in the text above.
  if (length <= 5) return view.tokens.contains(std::string(reference));
  const std::string& text = view.text;
  for (std::size_t at = text.find(reference); at != std::string::npos;
       at = text.find(reference, at + reference.size())) {
    const std::size_t end = at + reference.size();
    // A hit must not begin or end inside a run of digits, unless a piece starts there. "123456" is
    // rejected in "91234567" but accepted after a separate piece "99".
    const bool start_ok = at == 0 || !is_digit(text[at - 1]) || !is_digit(text[at]) || view.wordStarts.contains(at);
    const bool end_ok =
        end >= text.size() || !is_digit(text[end - 1]) || !is_digit(text[end]) || view.wordStarts.contains(end);
    if (start_ok && end_ok) return true;
  }
  return false;
}

bool name_matches_text(const LineView& view, std::string_view name) {
  if (name.empty()) return false;
  if (master_data::name_similarity(name, view.counterparty) >= 0.65) return true;
  // Names of up to four characters count only by similarity to the counterparty, since the joined
  // text could contain them by accident.
  return tax::character_count(name) > 4 && view.text.find(name) != std::string::npos;
}

}  // namespace moraven::bank
