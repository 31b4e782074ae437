#pragma once
// The invoice logo of an issued document lives as a content-named file among
// the synced originals; stored receipts keep only its name, replies to the
// interface carry it inline again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"

namespace moraven::receipts {

using records::Receipt;

// The extensions a content-named file may have, with their MIME types.
std::optional<std::string_view> extension_of_mime(std::string_view mime_type);
std::optional<std::string_view> mime_of_content_extension(std::string_view extension);

// When the member holds an accepted data URL: removes it, sets the file
// member to the content name and gives the name and the bytes.
std::optional<std::pair<std::string, std::string>> externalize_data_url(records::Object& object,
                                                                        std::string_view data_url_member,
                                                                        std::string_view file_member);

// Writes the bytes under originals/sync unless a file of the name is there.
[[nodiscard]] Status store_synced_original(const std::filesystem::path& root, std::string_view file_name,
                                           std::string_view bytes);

[[nodiscard]] Result<Receipt> store_invoice_logo(database::Connection& connection,
                                                 const std::filesystem::path& root, Receipt receipt,
                                                 const std::optional<std::string>& reference_document_id);

// Puts a stored logo back as a data URL. A logo file name that is not a
// content name (64 hex digits and a known extension) is never read.
void inline_invoice_logo(const std::filesystem::path& root, Receipt& receipt);

}  // namespace moraven::receipts
