/*
 * Converts between ISO 8859-1 bytes and UTF-8 text. Both functions that read UTF-8 walk it with
 * the same strict decoder and advance by the length it reports, so a text that passes the check
 * converts without a replacement dot. The other direction needs no decoder and refuses no input,
 * since each byte is a code point of its own.
 */
#include "fints/latin1.hpp"

#include <cstdint>
#include <optional>

namespace moraven::fints {

namespace {

// The code point starting at `at` and its length, or none for a broken sequence.
std::optional<std::pair<std::uint32_t, std::size_t>> code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return std::pair<std::uint32_t, std::size_t>{lead, 1};
  std::size_t length = 0;
  std::uint32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // Indexed by sequence length: the least value that needs that many bytes. C0 80 decodes to 0,
  // below 0x80, and is refused as overlong.
  static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return std::pair<std::uint32_t, std::size_t>{value, length};
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // Two bytes are enough up to 0xFF: 0xE4 becomes 0xC3 0xA4.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto point = code_point_at(text, at);
    if (!point) {
      // Only one byte is passed, so decoding resumes right behind it: a euro sign cut to E2 82
      // gives two dots, a whole one gives a single dot.
      out.push_back('.');
      ++at;
      continue;
    }
    out.push_back(point->first <= 0xFF ? static_cast<char>(point->first) : '.');
    at += point->second;
  }
  return out;
}

bool fits_latin1(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto point = code_point_at(text, at);
    if (!point || point->first > 0xFF) return false;
    at += point->second;
  }
  return true;
}

}  // namespace moraven::fints
