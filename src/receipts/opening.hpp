#pragma once
// Opening a receipt's original for the user: a read-only copy in the local
// folder of opened originals, shown by the system's default application.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

// Shows a file; the failure text of the system.
using OriginalOpener = std::function<Status(const std::filesystem::path&)>;

// A stored mail printed as PDF bytes; none when it cannot be printed.
using MailRenderer = std::function<std::optional<std::string>(std::string_view message)>;

// The system's default application for the file (no program named).
[[nodiscard]] Status open_original_externally(const std::filesystem::path& file);

// Shows the receipt's original as a read-only copy. A stored mail is shown as
// a PDF printed beside that copy unless `as_stored` asks for the mail file
// itself; when the printing fails, the mail file is shown.
[[nodiscard]] Status open_receipt_original(storage::Storage& storage, const std::string& receipt_id,
                                           bool as_stored, const std::filesystem::path& opened_originals,
                                           const OriginalOpener& open, const MailRenderer& render_mail);

}  // namespace moraven::receipts
