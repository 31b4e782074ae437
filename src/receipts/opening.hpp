#pragma once
// Opening a receipt's original for the user: a read-only copy in the local
// folder of opened originals, shown by the system's default application.

#include <filesystem>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

// Shows a file; the failure text of the system.
using OriginalOpener = std::function<Status(const std::filesystem::path&)>;

// The system's default application for the file (no program named).
[[nodiscard]] Status open_original_externally(const std::filesystem::path& file);

[[nodiscard]] Status open_receipt_original(storage::Storage& storage, const std::string& receipt_id,
                                           bool as_stored, const std::filesystem::path& opened_originals,
                                           const OriginalOpener& open);

}  // namespace moraven::receipts
