#pragma once
// What the interface shows about the open workspace's files: how many stored
// originals exist and how large they are, whether the filing folder takes
// new files, whether the workspace lies in a cloud-synchronised folder.

#include <cstdint>
#include <filesystem>
#include <utility>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/workspace.hpp"

namespace moraven::storage {

class Storage;

// Computed at most once per change of the receipt rows, folder state and 299 seconds;
// the caller holds the connection.
[[nodiscard]] Result<records::StorageInfo> scan_originals_folder(Storage& storage, database::Connection& connection,
                                                                 const std::filesystem::path& root,
                                                                 const std::filesystem::path& filing);

// Files below a folder (not following links, leaving out names starting
// with "."), and their total size; (0, 0) for anything that is no folder.
std::pair<std::uint64_t, std::uint64_t> folder_size(const std::filesystem::path& folder);

}  // namespace moraven::storage
