#pragma once
// The byte layout of a file payload and the strict Base64 it may travel in.
// These pieces use no Result, so the fuzz target can build them alone.
//
//   offset 0   4 bytes  H, the header's length, unsigned 32-bit little-endian
//   offset 4   H bytes  the header: one JSON value, the command's arguments
//   offset 4+H the rest the file bytes, unchanged (possibly none)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::app {

// The header may be 65,536 bytes long, whatever the payload's total size.
inline constexpr std::size_t max_payload_header_bytes = 65'536;
// The largest file the program takes from the page: a receipt archive of 200 MiB.
inline constexpr std::size_t max_payload_file_bytes = 209'715'200;
// A raw request body holds at most one payload of the largest file.
inline constexpr std::size_t max_raw_body_bytes = 4 + max_payload_header_bytes + max_payload_file_bytes;
// A JSON request body holds at most that payload in Base64, with room for
// the object around it; larger argument texts are refused before parsing.
inline constexpr std::size_t max_json_body_bytes = (max_raw_body_bytes + 2) / 3 * 4 + 65'536;

// Strict standard Base64: "+" and "/", the trailing "=" present, no stray
// bits in the last character; nothing when the text is not such Base64.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);
[[nodiscard]] std::string encode_base64(std::span<const std::uint8_t> bytes);
// The value of one character of the standard Base64 alphabet, -1 for any
// other character; for the readers that skip or judge the others themselves.
[[nodiscard]] int base64_digit(char c);

// The header text and the file bytes of a payload, or nothing when the
// length prefix does not fit.
struct PayloadParts {
  std::string_view header;
  std::span<const std::uint8_t> file;
};
[[nodiscard]] std::optional<PayloadParts> payload_parts(std::span<const std::uint8_t> payload);

// A payload with the given header text and file bytes (for the page's side,
// tests and tools).
[[nodiscard]] std::vector<std::uint8_t> make_ipc_payload(std::string_view header,
                                                         std::span<const std::uint8_t> file);

}  // namespace moraven::app
