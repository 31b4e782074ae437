#pragma once
// The Anlage EÜR of one fiscal year before it is filed: its lines with their
// Kennzahlen, the income, expense and profit totals, the readiness findings
// of the year and the private withdrawals and deposits the books know.

#include <filesystem>
#include <string_view>

#include "accounting/depreciation.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/replies.hpp"
#include "storage/storage.hpp"

namespace moraven::accounting {

// The preview of the fiscal year `year` ("2025" or "2025-R"); a quarter or a
// month is refused. Takes the workspace read guard and the connection.
[[nodiscard]] Result<records::EuerPreview> euer_preview(storage::Storage& storage, std::string_view year);

// The same for a caller that already holds the workspace and its connection.
[[nodiscard]] Result<records::EuerPreview> euer_preview(database::Connection& connection,
                                                        const std::filesystem::path& root, std::string_view year);

// The preview with the depreciation rows of the year's fixed assets, for the
// Anlage AVEÜR that goes with a filed EÜR.
struct EuerFigures {
  records::EuerPreview preview;
  std::vector<DepreciationRow> depreciationRows;
};
[[nodiscard]] Result<EuerFigures> euer_figures(storage::Storage& storage, std::string_view year);
[[nodiscard]] Result<EuerFigures> euer_figures(database::Connection& connection, const std::filesystem::path& root,
                                               std::string_view year);

}  // namespace moraven::accounting
