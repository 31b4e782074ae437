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
#include "storage/invoice_objects.hpp"

namespace moraven::receipts {

using records::Receipt;

// The MIME type of a content-named file's extension.
std::optional<std::string_view> mime_of_content_extension(std::string_view extension);

// Writes the bytes under originals/sync unless a file of the name is there.
[[nodiscard]] Status store_synced_original(const std::filesystem::path& root, std::string_view file_name,
                                           std::string_view bytes);

[[nodiscard]] Result<Receipt> store_invoice_logo(database::Connection& connection,
                                                 const std::filesystem::path& root, Receipt receipt,
                                                 const std::optional<std::string>& reference_document_id);

// The profile copy inside a receipt's invoice data, when it is an object.
records::Object* invoice_profile_of(Receipt& receipt);

// Puts a stored object file back as a data URL: when the file member names
// a vault object (a content name with a known extension) found among the
// synced originals, or else stored as another receipt's original of the same
// content, the data-URL member takes its place. Anything else leaves the
// object as it is.
void inline_invoice_object(database::Connection& connection, const std::filesystem::path& root,
                           records::Object& object, storage::ObjectMembers members);
// The logo of a settings profile and the PDFs of its legal documents.
void inline_invoice_profile_objects(database::Connection& connection, const std::filesystem::path& root,
                                    records::Value& profile);
// Only the logo of a receipt's profile copy; its legal PDFs stay file names.
void inline_invoice_logo(database::Connection& connection, const std::filesystem::path& root, Receipt& receipt);

}  // namespace moraven::receipts
