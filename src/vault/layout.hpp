#pragma once
// The vault's folder layout: which vault-relative paths exist, what each
// holds, how large it may be, and the two root records.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "vault/events.hpp"

namespace moraven::vault {

inline constexpr std::string_view kManifestPath = "manifest.json";
inline constexpr std::string_view kIdentityPath = "vault.json";
inline constexpr std::uint64_t kOriginalSizeLimit = 50ull * 1024 * 1024;

struct ManifestEntry {
  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};
struct IdentityEntry {
  friend bool operator==(const IdentityEntry&, const IdentityEntry&) = default;
};
struct CompatibilityEntry {
  std::string hash;
  friend bool operator==(const CompatibilityEntry&, const CompatibilityEntry&) = default;
};
struct EventEntry {
  EventKind kind = EventKind::receipt;
  std::string id;
  friend bool operator==(const EventEntry&, const EventEntry&) = default;
};
struct OriginalEntry {
  std::string hash;
  std::string extension;
  friend bool operator==(const OriginalEntry&, const OriginalEntry&) = default;
};

// The typed form of a vault path, in the order manifest, identity,
// compatibility, event, original.
using VaultEntryClass = std::variant<ManifestEntry, IdentityEntry, CompatibilityEntry, EventEntry, OriginalEntry>;

[[nodiscard]] Result<VaultEntryClass> classify_vault_path(std::string_view path);
std::string vault_entry_path(const VaultEntryClass& entry);
std::uint64_t entry_size_limit(const VaultEntryClass& entry);
[[nodiscard]] Status check_entry_size(const VaultEntryClass& entry, std::uint64_t length);
bool is_ignored_vault_file(std::string_view name);
[[nodiscard]] Status check_sha256_name(std::string_view text);
bool is_original_extension(std::string_view extension);
// The extension a stored original travels under: the file name's, lower-cased,
// or nothing when the vault does not carry that type.
std::string original_extension_of(std::string_view file_name);

// The workspace's vault id, created on first use.
[[nodiscard]] Result<std::string> ensure_vault_id(database::Connection& connection);

// The written forms of the two root records.
std::string manifest_bytes();
std::string identity_bytes(std::string_view vault_id);

}  // namespace moraven::vault
