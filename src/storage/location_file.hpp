#pragma once
// "storage-location.json" in the configuration folder: the workspace folder
// the program opens at start.

#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace moraven::storage {

class Storage;

// The stored folder; none when the file does not exist.
[[nodiscard]] Result<std::optional<std::filesystem::path>> read_storage_location(const std::filesystem::path& file);
[[nodiscard]] Status write_storage_location_file(const std::filesystem::path& file,
                                                 const std::filesystem::path& folder);
// Writes the state's location file.
[[nodiscard]] Status write_storage_location(Storage& storage, const std::filesystem::path& folder);

}  // namespace moraven::storage
