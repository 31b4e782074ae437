#pragma once
// Legal documents (terms, withdrawal form) sent with invoice mails, kept
// among the synced originals under the hash of their content.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

// The size the invoice profile allows a legal PDF.
inline constexpr std::size_t kMaxLegalPdfBytes = 409'600;

// Stores the PDF once; the 64 lower-case hex digits of its SHA-256.
[[nodiscard]] Result<std::string> archive_legal_document(storage::Storage& storage, std::string_view bytes);

}  // namespace moraven::receipts
