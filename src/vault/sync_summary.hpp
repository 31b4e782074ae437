#pragma once
// What a finished sync tells the user and the diagnostics log: the summary
// of events taken over and files transferred, and the operation's closing
// event. The folder vault, iCloud Drive and the cloud providers share it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "diagnostics/log.hpp"

namespace moraven::vault {

// "core-storage.syncSummary" with both counts in their plural forms; none
// when neither count is above 0.
std::optional<std::string> sync_summary_text(std::uint64_t imported_events, std::uint64_t uploaded_entries);

// Closes a sync operation in the log: an error event with the failure text,
// a success event with the summary when there is one, nothing otherwise.
// A log that cannot be written never fails the sync.
void finish_sync_operation(const diagnostics::OperationContext& operation, const Status& result,
                           std::uint64_t imported_events, std::uint64_t uploaded_entries);

}  // namespace moraven::vault
