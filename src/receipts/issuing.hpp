#pragma once
// Documents the business issues: the interface hands over the finished
// receipt and its PDF; the PDF becomes the stored original with a filed copy,
// numbers stay unique per document group, and the receipt is stored.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "receipts/filing.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

using records::Receipt;

inline constexpr std::size_t kMaxGeneratedPdfBytes = 20'971'520;

struct StoredPdf {
  std::string contentHash;
  std::filesystem::path original;
  std::filesystem::path filed;
};

// The word the stored PDF's name begins with, in the document's own language.
std::string_view document_word(const Receipt& receipt);

// The vendor of another live income document with the same number in the same group.
[[nodiscard]] Result<std::optional<std::string>> number_in_use_by(database::Connection& connection,
                                                                  const Receipt& receipt);

[[nodiscard]] Result<StoredPdf> store_generated_pdf(const std::filesystem::path& root,
                                                    const FilingSettings& settings, Receipt& receipt,
                                                    std::string_view word, std::string_view bytes);
[[nodiscard]] Status store_issued_document(database::Connection& connection, Receipt& receipt,
                                           const std::string& content_hash);
[[nodiscard]] Result<Receipt> issue_generated_document(database::Connection& connection,
                                                       const std::filesystem::path& root,
                                                       const FilingSettings& settings, Receipt receipt,
                                                       std::string_view pdf);
[[nodiscard]] Result<Receipt> issue_invoice(database::Connection& connection,
                                            const std::filesystem::path& root, const FilingSettings& settings,
                                            Receipt receipt, std::string_view pdf);
// The body of `save_generated_invoice`.
[[nodiscard]] Result<Receipt> save_generated_invoice(storage::Storage& storage, Receipt receipt,
                                                     std::string_view pdf);

}  // namespace moraven::receipts
