#pragma once
// Turning a backup's database, unpacked into a staging folder, into the
// database of a workspace at another (or the same) folder: migrated, its
// receipts pointed at the files the archive really holds, the device-local
// and sync settings replaced, and read back as the interface will.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup/archive.hpp"
#include "core/result.hpp"

namespace moraven::backup {

// The archive entry name of a stored path below old_root/folder ("/"
// separators), or none when the path does not lie there.
std::optional<std::string> backup_entry_name(const std::string& stored, std::string_view folder,
                                             const std::filesystem::path& old_root);

// Answers the texts of the originals that are missing (only when they are
// accepted; otherwise a missing original fails).
[[nodiscard]] Result<std::vector<std::string>> adopt_backup_database(
    const std::filesystem::path& staging, const std::filesystem::path& root,
    const std::map<std::string, std::string>& device_settings,
    const std::map<std::string, std::string>& hashes, AdoptionMode mode, MissingOriginals missing);

}  // namespace moraven::backup
