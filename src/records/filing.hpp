#pragma once
// One submission that ELSTER accepted, kept as an event that travels to the
// other devices through the vault. Written once, never changed; a later
// submission that replaces it names it in `corrects`.
//
// The JSON form leaves out `person`, `protocolFile` and `corrects` when
// absent, `reported` when empty and `revoked` when false; readers take the
// keys in any order and refuse keys the record does not know.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"

namespace moraven::records {

struct Filing {
  std::uint8_t formatVersion = 5;
  std::string eventId;
  std::string deviceId;
  std::optional<std::string> person;
  std::string sentAt;
  // "vat-return", "summary-report", "euer", "vat-annual", "special-prepayment",
  // "trade-tax", "income-tax" or "registration".
  std::string kind;
  std::string period;
  std::string transferTicket;
  std::string recordSha256;
  // The protocol PDF among the synced originals: its SHA-256 in hex and ".pdf".
  std::optional<std::string> protocolFile;
  std::optional<std::string> corrects;
  // One entry per Kennzahl: the number, ":" and the reported cents.
  std::vector<std::string> reported;
  // The summary report took back the monthly reporting.
  bool revoked = false;
  friend bool operator==(const Filing&, const Filing&) = default;
};

// clang-format off
template <>
inline constexpr auto json_form<Filing> = record("Filing", Strict,
    always("formatVersion", &Filing::formatVersion),
    always("eventId", &Filing::eventId),
    always("deviceId", &Filing::deviceId),
    unless_absent("person", &Filing::person),
    always("sentAt", &Filing::sentAt),
    always("kind", &Filing::kind),
    always("period", &Filing::period),
    always("transferTicket", &Filing::transferTicket),
    always("recordSha256", &Filing::recordSha256),
    unless_absent("protocolFile", &Filing::protocolFile),
    unless_absent("corrects", &Filing::corrects),
    unless_empty("reported", &Filing::reported),
    unless_true("revoked", &Filing::revoked));
// clang-format on

}  // namespace moraven::records
