/*
 * Measures a request body against the limit for its kind and obtains the payload bytes from it.
 * Raw bytes are borrowed, so the CallInput must outlive that result; decoded Base64 is owned by
 * it.
 */
#include "app/payload.hpp"

namespace moraven::app {

bool request_body_within_limit(const RequestBody& body) {
  if (const auto* raw = std::get_if<RawBody>(&body)) return raw->bytes.size() <= max_raw_body_bytes;
  return std::get<JsonBody>(body).text.size() <= max_json_body_bytes;
}

Result<PayloadBytes> ipc_payload_bytes(const CallInput& input) {
  if (const auto* raw = std::get_if<RawBody>(&input.body))
    return PayloadBytes(std::span<const std::uint8_t>(raw->bytes));
  if (!input.args) return fail(ipc_incomplete_text());
  // The object check comes first, so an array or a plain string ends in the same error as a
  // missing key.
  const records::Value* body = input.args->is_object() ? input.args->find("body") : nullptr;
  if (body == nullptr || !body->is_string()) return fail(ipc_incomplete_text());
  auto decoded = decode_base64_strict(body->as_string());
  if (!decoded) return fail(ipc_incomplete_text());
  return PayloadBytes(std::move(*decoded));
}

}  // namespace moraven::app
