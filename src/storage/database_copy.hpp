#pragma once
// The trial opening of a workspace database before a folder is taken over:
// a database that would not open or migrate is refused while the file itself
// stays exactly as it is.

#include <filesystem>

#include "core/result.hpp"

namespace moraven::storage {

// Reads the schema version from the file opened read-only; a version the
// program knows or an older one is migrated on a copy in a temporary folder.
// A newer version passes: the opening refuses it with the update request.
[[nodiscard]] Status open_database_copy(const std::filesystem::path& database_file);

}  // namespace moraven::storage
