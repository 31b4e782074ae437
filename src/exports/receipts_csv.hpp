#pragma once
// The receipt list as a spreadsheet: one row per receipt with 32 German
// columns (document data, amounts, tax case, filing, payment state, and the
// details of gifts, entertainment, trips and breakfast), all receipts or
// those the list's filter selects.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/result.hpp"
#include "records/listing.hpp"
#include "storage/storage.hpp"

namespace moraven::exports {

// The file's bytes: byte-order mark, header, one record per row.
std::string receipts_csv_text(std::span<const records::ReceiptListRow> rows);

// Writes the rows to `target` through a temporary sibling.
[[nodiscard]] Status export_receipts_csv(const std::filesystem::path& target,
                                         std::span<const records::ReceiptListRow> rows);

// The body of `export_csv`: the list rows, kept by the filter when one is
// given (its page and page size do not limit the export), written to `target`.
[[nodiscard]] Status export_receipts(storage::Storage& storage, const std::filesystem::path& target,
                                     const std::optional<records::ReceiptPageRequest>& filter);

}  // namespace moraven::exports
