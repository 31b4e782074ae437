#pragma once
// The workspace side of tax notices: recording an assessment (and dropping
// the pending notice it came from) and showing a notice's PDF.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "receipts/opening.hpp"
#include "storage/storage.hpp"
#include "tax_events/tax_event.hpp"

namespace moraven::tax_calendar {

// Records a notice, a correction (`replaces` set) or a removal (no
// assessment) under the workspace connection; then drops the pending notices
// of the assessment's document. The event stays when that last step fails.
[[nodiscard]] Status record_assessment_locked(storage::Storage& storage,
                                              const std::optional<tax_events::Assessment>& assessment,
                                              const std::optional<std::string>& replaces);

// Shows a notice document of the synced originals through a read-only copy
// in `opened_originals`. Names other than a notice document's are refused
// before any file is looked at.
[[nodiscard]] Status open_tax_document(storage::Storage& storage, std::string_view name,
                                       const std::filesystem::path& opened_originals,
                                       const receipts::OriginalOpener& open);

}  // namespace moraven::tax_calendar
