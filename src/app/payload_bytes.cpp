/*
 * Converts between bytes and strict Base64, and joins or splits a payload's length prefix, header
 * and file bytes. One alphabet string serves both directions: the encoder indexes it, and the
 * decoder uses a table built from it at compile time. Splitting copies nothing, so the parts are
 * valid only as long as the payload's buffer.
 */
#include "app/payload_bytes.hpp"

#include <array>

namespace moraven::app {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_decoding() {
  std::array<std::int8_t, 256> table{};
  // Characters outside the alphabet keep -1, and so does "=", which is therefore accepted only
  // where the decoder has counted it as padding.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto decoding = make_decoding();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // At most two "=" are counted. In "T===" the second character is then read as data and refused.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::uint32_t quad = 0;
    // Padding shortens only the last group, so "TQ==TQ==" fails at the first "=".
    std::size_t data_chars = last ? 4 - padding : 4;
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint32_t sextet = 0;
      if (j < data_chars) {
        auto v = decoding[static_cast<unsigned char>(text[i + j])];
        if (v < 0) return std::nullopt;
        sextet = static_cast<std::uint32_t>(v);
      }
      // Padding positions shift in zero bits, which keeps the real bytes at the top of the 24
      // bits.
      quad = (quad << 6) | sextet;
    }
    out.push_back(static_cast<std::uint8_t>(quad >> 16));
    if (data_chars >= 3) out.push_back(static_cast<std::uint8_t>(quad >> 8));
    if (data_chars == 4) out.push_back(static_cast<std::uint8_t>(quad));
    // The bits the last character carries beyond the final byte must be zero.
    if (data_chars == 3 && (quad & 0xFF) != 0) return std::nullopt;
    // "TQ==" gives 0x4D0000 and passes; "TR==" gives 0x4D1000 and is refused, so one byte has only
    // one accepted spelling.
    if (data_chars == 2 && (quad & 0xFFFF) != 0) return std::nullopt;
  }
  return out;
}

int base64_digit(char c) { return decoding[static_cast<unsigned char>(c)]; }

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One left-over byte gives two characters and "=="; two give three characters and "=".
  if (rest > 0) {
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<PayloadParts> payload_parts(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) return std::nullopt;
  std::uint32_t length =
      static_cast<std::uint32_t>(payload[0]) | static_cast<std::uint32_t>(payload[1]) << 8 |
      static_cast<std::uint32_t>(payload[2]) << 16 | static_cast<std::uint32_t>(payload[3]) << 24;
  // Cannot wrap, as at least 4 bytes are present. Comparing length with the rest also avoids a sum
  // that could overflow.
  std::size_t rest = payload.size() - 4;
  if (length > max_payload_header_bytes || length > rest) return std::nullopt;
  std::string_view header(reinterpret_cast<const char*>(payload.data() + 4), length);
  return PayloadParts{header, payload.subspan(4 + length)};
}

std::vector<std::uint8_t> make_ipc_payload(std::string_view header, std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + header.size() + file.size());
  auto n = static_cast<std::uint32_t>(header.size());
  // Lowest byte first: a header of 258 bytes is written as 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

}  // namespace moraven::app
