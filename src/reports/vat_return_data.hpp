#pragma once
// What a VAT advance-return submission starts from: the statement of the
// period as the year's report computes it, and the workspace settings with
// the tax model and the VAT period in force in that year.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "elster/vat_statement.hpp"
#include "storage/storage.hpp"
#include "workspace/settings.hpp"

namespace moraven::reports {

struct VatReturnFilingData {
  elster::VatStatement statement;
  workspace::WorkspaceSettings settings;
};

// `year` is the fiscal-year key of the report, `period_key` the VAT period
// among its statements; "core-accounting.elsterNoVatReturn" when the year has
// no statement of that period.
[[nodiscard]] Result<VatReturnFilingData> vat_return_filing_data(storage::Storage& storage,
                                                                 const std::filesystem::path& root,
                                                                 std::string_view year, std::string_view period_key);

// The workspace settings with the tax model and the VAT period in effect
// in the year (a text of four digits).
[[nodiscard]] Result<workspace::WorkspaceSettings> workspace_settings_of_year(storage::Storage& storage,
                                                                              const std::filesystem::path& root,
                                                                              std::string_view year);

}  // namespace moraven::reports
