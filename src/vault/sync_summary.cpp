/*
 * Words the result of a sync and writes its closing log event: the error of a failed sync, or else
 * the text from sync_summary_text if there is one.
 */
#include "vault/sync_summary.hpp"

#include "i18n/translate.hpp"

namespace moraven::vault {

std::optional<std::string> sync_summary_text(std::uint64_t imported_events, std::uint64_t uploaded_entries) {
  // One count above 0 is enough: 0 events and 2 files still give a summary that names both.
  if (imported_events == 0 && uploaded_entries == 0) return std::nullopt;
  return i18n::translate("core-storage.syncSummary",
                         {{"events", i18n::translate_count("core-storage.syncEvents", imported_events)},
                          {"files", i18n::translate_count("core-storage.syncFiles", uploaded_entries)}});
}

void finish_sync_operation(const diagnostics::OperationContext& operation, const Status& result,
                           std::uint64_t imported_events, std::uint64_t uploaded_entries) {
  if (!result) {
    (void)operation.record(diagnostics::DiagnosticLevel::error, result.error());
    // After a failure the counts are not logged, even if they are above 0.
    return;
  }
  if (auto summary = sync_summary_text(imported_events, uploaded_entries))
    (void)operation.record(diagnostics::DiagnosticLevel::success, *summary);
}

}  // namespace moraven::vault
