#pragma once
// The guards every writer to a place the user chose passes: the target needs
// a parent folder and must not overwrite the workspace's own data.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace moraven::backup {

// The target's parent folder ("core-storage.filePathInvalid" when it has none).
[[nodiscard]] Result<std::filesystem::path> check_parent_folder(const std::filesystem::path& target);
// The target as it will resolve on disk: its deepest existing ancestor made
// canonical, the missing rest appended.
[[nodiscard]] Result<std::filesystem::path> resolve_export_target(const std::filesystem::path& target);
// Refuses targets inside "originals" or "Belege", the database files and the
// workspace folder itself.
[[nodiscard]] Status refuse_export_into_workspace(const std::filesystem::path& root,
                                                  const std::filesystem::path& target);

}  // namespace moraven::backup

namespace moraven::storage {
class Storage;
}

namespace moraven::backup {

// The permitted export extensions and the size cap of one export file.
inline constexpr std::uint64_t kExportSizeCap = 268'435'456;

// Writes bytes the interface produced to the file the user picked.
[[nodiscard]] Status write_export_file(storage::Storage& storage, const std::filesystem::path& target,
                                       std::string_view bytes);

}  // namespace moraven::backup
