#pragma once
// File payloads: file bytes that the page sends with a command without
// encoding them into JSON. One byte sequence:
//
//   offset 0   4 bytes  H, the header's length, unsigned 32-bit little-endian
//   offset 4   H bytes  the header: one JSON value, the command's arguments
//   offset 4+H the rest the file bytes, unchanged (possibly none)
//
// It arrives as the raw request body, or, from a page that cannot send raw
// bodies, as the standard Base64 text of the same bytes under the JSON key
// `body`. Every defect answers the text of "core-storage.ipcIncomplete"; the
// decoder's own message is not passed on.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_registry.hpp"
#include "app/messages.hpp"
#include "app/payload_bytes.hpp"
#include "core/result.hpp"
#include "records/json.hpp"

namespace moraven::app {

// False when the body is larger than its kind allows.
[[nodiscard]] bool request_body_within_limit(const RequestBody& body);

// The payload bytes of a call: a view of the raw body, or the bytes decoded
// from the Base64 text under `body`. Movable; the view stays valid.
class PayloadBytes {
 public:
  explicit PayloadBytes(std::span<const std::uint8_t> borrowed) : view_(borrowed) {}
  explicit PayloadBytes(std::vector<std::uint8_t> owned) : owned_(std::move(owned)), view_(owned_) {}
  PayloadBytes(PayloadBytes&& other) noexcept = default;
  PayloadBytes& operator=(PayloadBytes&&) = delete;
  PayloadBytes(const PayloadBytes&) = delete;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return view_; }

 private:
  std::vector<std::uint8_t> owned_;  // moving keeps its buffer, so view_ stays valid
  std::span<const std::uint8_t> view_;
};

[[nodiscard]] Result<PayloadBytes> ipc_payload_bytes(const CallInput& input);

template <class Header>
struct BinaryCommand {
  Header header;
  std::vector<std::uint8_t> file;
};

// Reads the header as one JSON value of type Header (white space around it
// allowed) and copies the file bytes out once.
template <class Header>
[[nodiscard]] Result<BinaryCommand<Header>> split_ipc_payload(std::span<const std::uint8_t> payload) {
  auto parts = payload_parts(payload);
  if (!parts) return fail(ipc_incomplete_text());
  auto header = records::read_json<Header>(parts->header);
  if (!header) return fail(ipc_incomplete_text());
  return BinaryCommand<Header>{std::move(*header),
                               std::vector<std::uint8_t>(parts->file.begin(), parts->file.end())};
}

// ipc_payload_bytes, then split_ipc_payload; the first failure is the answer.
template <class Header>
[[nodiscard]] Result<BinaryCommand<Header>> read_binary_command(const CallInput& input) {
  auto payload = ipc_payload_bytes(input);
  if (!payload) return fail(std::move(payload.error()));
  return split_ipc_payload<Header>(payload->bytes());
}

template <class Header>
[[nodiscard]] Result<BinaryCommand<Header>> read_binary_command(const Call& call) {
  return read_binary_command<Header>(call.input());
}

}  // namespace moraven::app
