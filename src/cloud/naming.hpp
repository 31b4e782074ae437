#pragma once
// The one mapping between vault paths and the names of their objects at a
// provider, and the one rule that turns a failed Dropbox or Google Drive
// answer into the user's message.
//
// Dropbox keeps the vault as files below "/Moraven-Vault/"; Google Drive and
// WebDAV keep every object side by side in one flat container, the vault
// path inside the name: "xv1_" + URL-safe Base64 of the path, unpadded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/providers.hpp"
#include "core/result.hpp"

namespace moraven::cloud {

inline constexpr std::string_view kFlatPrefix = "xv1_";
inline constexpr std::size_t kMaxListedObjects = 500'000;

[[nodiscard]] Result<std::string> provider_object_name(CloudProvider provider, std::string_view vault_path);
[[nodiscard]] Result<std::string> vault_path_of_object(CloudProvider provider, std::string_view object_name);
// None for a file the vault ignores (".…", "Thumbs.db", "desktop.ini"); a
// foreign name is an error, never skipped.
[[nodiscard]] Result<std::optional<std::string>> listed_vault_path(CloudProvider provider,
                                                                   std::string_view object_name);

// 401: the sign-in expired; quota words in the body: storage full; else the
// status with the body's first 240 characters.
std::string provider_error(std::string_view provider, long status, std::string_view body);

// More than 500,000 listed objects: "core-storage.cloudVaultTooManyEntries".
[[nodiscard]] Status check_cloud_entry_count(std::size_t listed);

// The object name with quotes, backslashes and control characters written
// as escapes, as {file} of "core-storage.cloudForeignFile".
std::string escaped_object_name(std::string_view name);

}  // namespace moraven::cloud
