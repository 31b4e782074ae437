#pragma once
// Stored formats and the versions this program reads and writes. Every reader
// of a stored event, the database opening and the vault reader test the
// version they find here first: a newer one stops the work with the
// update-required error (a machine-readable marker line, then the user's
// text), an older one than still supported is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/json.hpp"

namespace moraven::formats {

enum class FormatComponent : std::uint8_t {
  database,
  vault,
  vaultIdentity,
  receiptEvents,
  workspaceEvents,
  masterEvents,
  paymentEvents,
  filingEvents,
  bankEvents,
  taxEvents,
  compatibility,
};

constexpr auto enum_codes(records::FormOf<FormatComponent>) {
  return records::codes("database", "vault", "vaultIdentity", "receiptEvents", "workspaceEvents",
                        "masterEvents", "paymentEvents", "filingEvents", "bankEvents", "taxEvents",
                        "compatibility");
}

struct FormatRange {
  std::uint64_t oldest = 0;   // the oldest version still read
  std::uint64_t current = 0;  // the version this program writes
};

FormatRange format_range(FormatComponent component);

// What a newer format demands of this device.
struct RequiredUpdate {
  FormatComponent component = FormatComponent::database;
  std::uint64_t requiredVersion = 0;
  friend bool operator==(const RequiredUpdate&, const RequiredUpdate&) = default;
};

constexpr auto record_form(records::FormOf<RequiredUpdate>) {
  return records::record("RequiredUpdate", records::Strict,
                         records::always("component", &RequiredUpdate::component),
                         records::always("requiredVersion", &RequiredUpdate::requiredVersion));
}

// The text an error starts with when it carries a RequiredUpdate.
inline constexpr std::string_view update_required_marker = "MORAVEN_UPDATE_REQUIRED:";

// Nothing when `version` lies within the component's range (both ends read).
[[nodiscard]] Status check_format_version(FormatComponent component, std::uint64_t version);
// The same checks; on success the event object's `formatVersion` becomes the
// current version. On failure the object is left as it was.
[[nodiscard]] Status accept_event_format(FormatComponent component, std::uint64_t version,
                                         records::Value& event);
// Only the newer-than-current half of the check.
[[nodiscard]] Status format_too_new_check(FormatComponent component, std::uint64_t version);
// "core-storage.earlierFormat" with the version found.
[[nodiscard]] std::string format_too_old_error(std::uint64_t version);
// The marker, the record's JSON, a line feed, then "core-storage.incompatibleFormat".
[[nodiscard]] std::string update_required_error(const RequiredUpdate& update);
// The record of an error text that starts with the marker line; nothing otherwise.
[[nodiscard]] std::optional<RequiredUpdate> parse_update_required(std::string_view error_text);

// The vault's compatibility file: the versions its writer used.
struct Policy {
  std::uint64_t formatVersion = 0;
  std::uint64_t vault = 0;
  std::uint64_t receiptEvents = 0;
  std::uint64_t workspaceEvents = 0;
  std::uint64_t masterEvents = 0;
  std::uint64_t paymentEvents = 0;
  std::uint64_t filingEvents = 0;
  std::uint64_t bankEvents = 0;
  std::uint64_t taxEvents = 0;
};

constexpr auto record_form(records::FormOf<Policy>) {
  return records::record("Policy", records::Strict, records::always("formatVersion", &Policy::formatVersion),
                         records::always("vault", &Policy::vault),
                         records::always("receiptEvents", &Policy::receiptEvents),
                         records::always("workspaceEvents", &Policy::workspaceEvents),
                         records::always("masterEvents", &Policy::masterEvents),
                         records::always("paymentEvents", &Policy::paymentEvents),
                         records::defaulted("filingEvents", &Policy::filingEvents),
                         records::defaulted("bankEvents", &Policy::bankEvents),
                         records::defaulted("taxEvents", &Policy::taxEvents));
}

struct CompatibilityFile {
  std::string name;   // "compatibility/" + SHA-256 of the bytes + ".json"
  std::string bytes;  // the compact JSON of this program's Policy
};

// "compatibility/" + the SHA-256 of `bytes` in hexadecimal + ".json".
[[nodiscard]] std::string compatibility_file_name(std::string_view bytes);
// This program's compatibility file, as the vault writer stores it.
[[nodiscard]] CompatibilityFile compatibility_policy_json();
// Tests a compatibility file found in a vault (its vault-relative name and bytes).
[[nodiscard]] Status check_vault_compatibility(std::string_view name, std::string_view bytes);

}  // namespace moraven::formats
