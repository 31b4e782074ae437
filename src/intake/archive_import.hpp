#pragma once
// A ZIP archive of receipts imported in one go: unpacked in memory within
// fixed limits, folders, hidden files, macOS metadata, links and unsupported
// types passed over, every supported entry imported on its own, and the PDF
// that only prints an XML e-invoice of the same archive kept out.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/mail.hpp"
#include "storage/storage.hpp"

namespace moraven::intake {

using ReceiptImportSummary = records::ReceiptImportOutcome;

inline constexpr std::uint64_t kMaxArchiveBytes = 209'715'200;  // 200 MiB
inline constexpr std::uint64_t kMaxArchiveEntries = 10'000;
inline constexpr std::uint64_t kMaxArchiveReceipts = 1'000;
// Of the declared and of the read sizes of the supported entries.
inline constexpr std::uint64_t kMaxArchiveTotalBytes = 2'147'483'648;  // 2 GiB

// The summary, or one translated message (with the archive's name in front)
// that fails the whole archive before anything is imported.
[[nodiscard]] Result<ReceiptImportSummary> import_receipt_archive_entries(database::Connection& connection,
                                                                          const std::filesystem::path& root,
                                                                          std::string_view archive_name,
                                                                          std::string_view archive_bytes,
                                                                          std::string_view default_currency);

// The body of `import_receipt_archive`: the locks, the workspace's default
// currency, and one counted change once the settings were read.
[[nodiscard]] Result<ReceiptImportSummary> import_receipt_archive_into_workspace(
    storage::Storage& storage, std::string_view archive_name, std::string_view archive_bytes);

}  // namespace moraven::intake
