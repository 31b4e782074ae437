// Feeds arbitrary bytes to the file-payload pieces: the length prefix, the
// strict Base64 and the header's JSON. Nothing may crash, and what they
// accept must hold together.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "app/payload_bytes.hpp"
#include "records/json_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven;
  std::span<const std::uint8_t> bytes(data, size);

  // The prefix: a header of at most 65,536 bytes, header and file making up the rest.
  if (auto parts = app::payload_parts(bytes)) {
    if (size < 4 || parts->header.size() > app::max_payload_header_bytes) std::abort();
    if (4 + parts->header.size() + parts->file.size() != size) std::abort();
    records::Value header;
    std::string error;
    if (!records::read_json_to(parts->header, header, error) && error.empty()) std::abort();
    // Rebuilt from its parts, the payload is the same bytes.
    auto rebuilt = app::make_ipc_payload(parts->header, parts->file);
    if (!std::equal(rebuilt.begin(), rebuilt.end(), bytes.begin(), bytes.end())) std::abort();
  } else if (size >= 4) {
    std::uint32_t length = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    if (length <= app::max_payload_header_bytes && length <= size - 4) std::abort();
  }

  // Strict Base64 has one text per byte sequence: what decodes encodes back to the same text.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = app::decode_base64_strict(text)) {
    if (app::encode_base64(*decoded) != text) std::abort();
  }

  // The same bytes under `body` of a JSON object come back unchanged.
  std::string body = R"({"body":")" + app::encode_base64(bytes) + R"("})";
  records::Value object;
  std::string error;
  if (!records::read_json_to(std::string_view(body), object, error)) std::abort();
  const records::Value* member = object.find("body");
  if (member == nullptr || !member->is_string()) std::abort();
  auto decoded = app::decode_base64_strict(member->as_string());
  if (!decoded || !std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end())) std::abort();
  return 0;
}
