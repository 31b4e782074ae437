#pragma once
// Recording a submission that ELSTER accepted: its transmission protocol is
// kept in the workspace, the filing is built and stored as an event for the
// vault. And what the tax views read off the stored filings.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/filing.hpp"
#include "storage/storage.hpp"
#include "tax/period_names.hpp"

namespace moraven::tax_calendar {

// What the ELSTER send task hands over once the transfer ticket came back.
struct FilingRequest {
  std::string kind;
  std::string period;
  std::string transferTicket;
  // The exact bytes of the data that were sent; only their hash is kept.
  std::string record;
  // The transmission protocol PDF; empty when ELSTER returned none.
  std::string protocol;
  std::vector<std::string> reported;
  std::optional<std::string> corrects;
  bool revoked = false;
};

// Keeps the protocol (a failure there only leaves `protocolFile` out), then
// builds the filing and stores it waiting for the vault. The caller holds the
// workspace read lock and the connection lock.
[[nodiscard]] Result<records::Filing> record_filing(database::Connection& connection,
                                                    const std::filesystem::path& root,
                                                    const FilingRequest& request);

// record_filing under the workspace read lock and then the connection lock.
[[nodiscard]] Result<records::Filing> record_filing_locked(storage::Storage& storage,
                                                           const FilingRequest& request);

// Whether every fiscal year of the list has an "euer" filing of its key:
// true for no years.
bool all_years_have_euer_filing(std::span<const tax::PeriodDescription> years,
                                std::span<const records::Filing> filings);
// Whether the Anlage EÜR of every one of the fiscal-year periods was sent:
// false without periods.
bool euer_sent_for_periods(std::span<const tax::PeriodDescription> periods,
                           std::span<const records::Filing> filings);

}  // namespace moraven::tax_calendar
