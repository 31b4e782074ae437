#pragma once
// What the directory vault does to its folder, and nothing else does:
// creating the folder structure, listing and checking it, recognising iCloud
// Drive placeholders, scanning the root records, and publishing one entry
// through a staging folder so that an existing file is never replaced.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "vault/layout.hpp"
#include "vault/reading.hpp"

namespace moraven::vault {

// The kind folders of a vault folder, in listing order.
inline constexpr std::array<std::string_view, 9> kVaultKindFolders = {
    "compatibility", "events", "workspace", "master", "payments", "filings", "bank", "tax", "objects"};
// Beside every target: new files wait here until they are moved into place.
inline constexpr std::string_view kStagingFolder = ".moraven-staging";

// One file found in the vault folder.
struct ListedVaultEntry {
  std::string path;            // the vault path, "/" between folder and name
  std::filesystem::path file;  // where it lies
  VaultEntryClass entry_class;
  std::uint64_t size = 0;  // as listed
  std::string fingerprint;
};

struct VaultListing {
  std::vector<ListedVaultEntry> entries;
  // The vault paths present: the listed files and the placeholders.
  std::set<std::string> present;
  std::vector<std::string> placeholders;
  // Vault paths inside the kind folders that are links or folders: passed
  // over, never followed.
  std::vector<std::string> passed_over;
};

// The folder with missing parents and its nine kind folders.
[[nodiscard]] Status create_vault_folder(const std::filesystem::path& folder);

// Lists and checks the folder; a folder that does not exist lists as empty.
[[nodiscard]] Result<VaultListing> read_vault_directory(const std::filesystem::path& folder);

// The root records found: manifest, identity and compatibility files with
// their bytes, in listing order.
[[nodiscard]] Result<std::vector<VaultEntry>> scan_vault_folder(const std::filesystem::path& folder);

// True when folder/name or its placeholder is a regular file (links are not followed).
bool vault_file_present(const std::filesystem::path& folder, std::string_view name);

// "." + name + ".icloud" in the folder: the file iCloud Drive leaves for one
// that is not downloaded yet.
std::filesystem::path icloud_placeholder_path(const std::filesystem::path& folder, std::string_view name);

// The name a placeholder stands for, when it is one of a vault file of that folder.
std::optional<std::string> vault_entry_from_listing(std::string_view folder_name, std::string_view file_name);

// The bytes of a vault file of at most `limit` bytes.
[[nodiscard]] Result<std::string> read_vault_file(const std::filesystem::path& file, std::uint64_t limit);

// Asks for a placeholder's download and does not wait. Without iCloud Drive
// there is nothing to ask.
void request_placeholder_download(const std::filesystem::path& placeholder);

// Produces this device's bytes of the entry being published.
using LocalEntryReader = std::function<Result<std::string>()>;

// Writes the entry at `target` unless the folder holds it already: true when
// a file was written. An existing original is left alone unread; any other
// existing entry must hold the local bytes.
[[nodiscard]] Result<bool> publish_vault_entry(const std::filesystem::path& target, const std::string& vault_path,
                                               const LocalEntryReader& local);

// Stages the bytes beside the target and moves them into place without
// replacing a file that is there.
[[nodiscard]] Status stage_vault_file(const std::filesystem::path& target, std::string_view bytes);

// The size in decimal, ":", the last-write time in nanoseconds since 1970
// (0 before 1970).
std::string file_fingerprint(std::uint64_t size, std::filesystem::file_time_type written);

}  // namespace moraven::vault
