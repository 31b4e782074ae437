#pragma once
// Checking and sending the Anlage EÜR of a fiscal year (a year key such as
// "2026" or "2026-R"; the whole key is the filing's period).

#include <optional>
#include <string>
#include <string_view>

#include "accounting/euer_preview.hpp"
#include "core/result.hpp"
#include "elster_filing/euer_xml.hpp"
#include "eric/processing.hpp"
#include "records/filing.hpp"
#include "storage/storage.hpp"
#include "workspace/settings.hpp"

namespace moraven::elster_filing {

struct EuerFilingFigures {
  accounting::EuerFigures figures;
  std::string businessDescription;
  bool propertyWithdrawn = false;
  Activity activity = Activity::trade;
  workspace::WorkspaceSettings settings;
};

// Refuses a profile without a known activity with "core-accounting.elsterActivityMissing".
[[nodiscard]] Result<EuerFilingFigures> load_euer_figures(storage::Storage& storage, std::string_view year_key);

[[nodiscard]] Result<eric::CheckReply> check_euer(storage::Storage& storage, std::string_view year_key);
[[nodiscard]] Result<records::Filing> send_euer(storage::Storage& storage, std::string_view year_key,
                                                const std::optional<std::string>& pin);

}  // namespace moraven::elster_filing
