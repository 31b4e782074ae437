// Feeds arbitrary bytes to the file-payload readers: as a raw body, and as
// the Base64 text under `body`. Neither may crash, and what they accept must
// hold together.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "app/payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  std::span<const std::uint8_t> bytes(data, size);

  if (auto parts = app::payload_parts(bytes)) {
    if (parts->header.size() > app::max_payload_header_bytes) std::abort();
    if (4 + parts->header.size() + parts->file.size() != size) std::abort();
  }
  auto split = app::split_ipc_payload<records::Value>(bytes);
  if (split && !app::payload_parts(bytes)) std::abort();

  // Strict Base64 has one text per byte sequence: what decodes encodes back to the same text.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = app::decode_base64_strict(text)) {
    if (app::encode_base64(*decoded) != text) std::abort();
  }

  app::CallInput raw(app::RawBody{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  app::CallInput encoded(app::JsonBody{std::string(R"({"body":")") + app::encode_base64(bytes) + R"("})"});
  auto from_raw = app::read_binary_command<records::Value>(raw);
  auto from_text = app::read_binary_command<records::Value>(encoded);
  if (from_raw.has_value() != from_text.has_value()) std::abort();
  if (from_raw && (from_raw->file != from_text->file || !(from_raw->header == from_text->header)))
    std::abort();
  return 0;
}
