/*
 * Finds white space, control characters and character borders in UTF-8 text by looking at bytes,
 * without decoding code points. white_space_length is the base for trimming and for the space
 * check, while cutting and counting rely on continuation bytes having the form 10xxxxxx. The
 * returned views point into the caller's text, which must outlive them.
 */
#include "tax/unicode_text.hpp"

namespace moraven::tax {

std::size_t white_space_length(std::string_view text) {
  static constexpr std::string_view multi_byte_spaces[] = {
      "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
      "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
      "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
      "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  if (text.empty()) return 0;
  char c = text.front();
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  // Every other white-space character starts with one of these bytes.
  const auto lead = static_cast<unsigned char>(c);
  if (lead != 0xC2 && lead != 0xE1 && lead != 0xE2 && lead != 0xE3) return 0;
  for (std::string_view space : multi_byte_spaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

bool has_space_or_control(std::string_view text) {
  for (; !text.empty(); text.remove_prefix(1)) {
    if (white_space_length(text) > 0) return true;
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x20 || lead == 0x7F) return true;
    // U+0080 to U+009F are encoded as 0xC2 and a second byte from 0x80 to 0x9F, so the lead byte
    // alone does not decide.
    if (lead == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) >= 0x80 &&
        static_cast<unsigned char>(text[1]) <= 0x9F)
      return true;
  }
  return false;
}

std::string_view leading_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  // Each round takes a lead byte with its continuation bytes, so the cut never splits a character:
  // "é1" with count 1 gives two bytes.
  for (std::size_t seen = 0; seen < count && at < text.size(); ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty() && white_space_length(text) > 0) text.remove_prefix(white_space_length(text));
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The white space must fill the whole tail, or stray continuation bytes after a space would be
    // removed with it.
    if (white_space_length(text.substr(start)) != text.size() - start) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace moraven::tax
