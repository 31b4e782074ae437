#pragma once
// The PIN/TAN envelope around the order segments of one request: message
// header HNHBK, encryption head HNVSK and encrypted data HNVSD holding the
// signature head HNSHK, the order segments and the signature closing HNSHA
// (with the PIN and a TAN), and the message closing HNHBS. Nothing is
// enciphered; the heads carry the fixed values of the PIN/TAN procedure.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moraven::fints {

// One order segment: its body is the data elements after the header,
// already escaped and joined with "+" and ":". The envelope numbers it.
struct FintsRequestSegment {
  std::string name;
  std::uint32_t version = 0;
  std::string body;
};

struct EnvelopeIdentity {
  std::string bank_code;
  std::string user;
  std::string pin;
  std::string system_id;          // "0" while none is known
  std::string security_function;  // "999", or the two-step method's code
  std::string dialog_id;          // "0" in a dialog's first message
  std::uint32_t message_number = 1;
};

// The whole message as ISO 8859-1 bytes: every value is transcoded before
// the lengths are counted, a character above U+00FF becomes ".".
[[nodiscard]] std::string build_fints_message(const EnvelopeIdentity& identity,
                                              const std::vector<FintsRequestSegment>& segments,
                                              const std::optional<std::string>& tan,
                                              std::chrono::system_clock::time_point now =
                                                  std::chrono::system_clock::now());

}  // namespace moraven::fints
