#pragma once
// The mail import's way into the workspace: attachments whose content the
// synchronised vault folder already holds (imported on this or another
// device) are answered as duplicates instead of being imported again.

#include <functional>
#include <string_view>
#include <vector>

#include "records/mail.hpp"
#include "storage/storage.hpp"

namespace moraven::vault {

// Imports one document into the workspace, taking the workspace locks
// itself; `count_trashed` makes receipts in the trash count as imported.
// The receipts module's import has this form.
using ImportDocument = std::function<records::DocumentImport(
    storage::Storage& storage, std::string_view file_name, std::string_view mime_type, std::string_view bytes,
    bool count_trashed)>;

// One outcome per attachment, in their order. Never fails as a whole: when
// the vault folder cannot be found or listed, every attachment is imported.
std::vector<records::DocumentImport> import_attachments_not_in_vault(
    storage::Storage& storage, const std::vector<records::MailAttachment>& attachments,
    const ImportDocument& import_document);

}  // namespace moraven::vault
