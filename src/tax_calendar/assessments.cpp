/*
 * Appends assessment events to the workspace and hands notice PDFs to a viewer. The two entry
 * points share no state; each works through the storage it is given and returns the first failure
 * as its Status.
 */
#include "tax_calendar/assessments.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "receipts/filing.hpp"
#include "tax_events/pending_notices.hpp"
#include "tax_events/tax_event_rules.hpp"
#include "tax_events/tax_event_store.hpp"
#include "vault/apply.hpp"

namespace moraven::tax_calendar {

namespace fs = std::filesystem;

namespace {

// The name is tested before it is joined to the folder, and the guard is needed only to read the
// workspace root.
std::optional<fs::path> notice_document_path(storage::Storage& storage, std::string_view name) {
  if (!tax_events::is_tax_document_name(name)) return std::nullopt;
  auto guard = storage.read_workspace();
  if (!guard) return std::nullopt;
  return vault::synced_originals_dir(guard->root()) / name;
}

}  // namespace

Status record_assessment_locked(storage::Storage& storage,
                                const std::optional<tax_events::Assessment>& assessment,
                                const std::optional<std::string>& replaces) {
  const std::optional<std::string> document = assessment ? assessment->document : std::nullopt;
  {
    // The inner block releases the connection before the pending list is read and written through
    // the storage again.
    auto guard = TRY(storage.lock_workspace_connection());
    TRY(tax_events::append_tax_event(guard.connection(), assessment, replaces));
  }
  if (!document) return {};
  auto notices = TRY(tax_events::load_pending_notices(storage));
  std::erase_if(notices,
                [&](const tax_events::FetchedNotice& notice) { return notice.document == *document; });
  return tax_events::save_pending_notices(storage, notices);
}

Status open_tax_document(storage::Storage& storage, std::string_view name, const fs::path& opened_originals,
                         const receipts::OriginalOpener& open) {
  const auto path = notice_document_path(storage, name);
  std::error_code error;
  // symlink_status does not follow links, so a link is refused just like a folder or a missing
  // file. The error code keeps the lookup from throwing.
  if (!path || !fs::is_regular_file(fs::symlink_status(*path, error)))
    return fail(i18n::translate("core-accounting.noticeDocumentMissing"));
  const fs::path copy = TRY(receipts::place_read_only_copy(*path, opened_originals));
  if (auto opened = open(copy); !opened)
    return fail(i18n::translate("core-receipts.originalUnopenable", {{"error", opened.error()}}));
  return {};
}

}  // namespace moraven::tax_calendar
