#pragma once
// The road every edited receipt takes into the books: checks against the
// stored version, validation, filing of the original, and the receipts row
// with its journal event in one transaction; file work is undone when that
// transaction fails.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "receipts/filing.hpp"
#include "records/master_data.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

using records::Receipt;

// Extracted texts are kept up to this many bytes of their JSON-escaped form.
inline constexpr std::size_t kMaxExtractedTextBytes = 262'144;

struct SaveRequest {
  Receipt receipt;
  bool archive = false;
  std::optional<records::Customer> partner;
  std::optional<records::FullPaymentRequest> payment;
  std::optional<records::ReadingTemplate> reading;
  // A file the user picked (already checked as granted) that becomes the
  // original of a new receipt: copied among the synced originals by content.
  std::optional<std::filesystem::path> incomingOriginal;
};

struct SaveOutcome {
  Receipt receipt;
  // A step after the commit that failed; the receipt is saved all the same.
  std::optional<std::string> followUpFailure;
};

bool is_valid_reading(const records::ReadingTemplate& reading);
std::optional<std::int64_t> previous_gross_cents(const std::optional<Receipt>& stored);
// The text cut before the first character that takes its escaped length
// above the limit.
std::string cut_extracted_text(std::string_view text, std::size_t limit = kMaxExtractedTextBytes);

[[nodiscard]] Result<FilingSettings> filing_settings_of(database::Connection& connection,
                                                        const std::filesystem::path& root);

[[nodiscard]] Status carry_over_original_fields(database::Connection& connection, Receipt& receipt,
                                                bool issuing);
bool is_final_issued_document(const Receipt& receipt);
bool receipt_differs_except(const Receipt& a, const Receipt& b,
                            std::initializer_list<std::string_view> extra_keys);

// The payment guard of a receipt change over the stored receipts.
[[nodiscard]] Status ensure_payments_allow_change(database::Connection& connection, const Receipt& receipt,
                                                  bool with_payment);

[[nodiscard]] Status store_receipt(database::Connection& connection, Receipt& receipt,
                                   const std::optional<std::string>& content_hash,
                                   const std::optional<records::Customer>& partner,
                                   const std::optional<records::FullPaymentRequest>& payment);
// Stores the receipt in one transaction; `first` runs inside it before the
// receipt is stored (a refiling of its document).
[[nodiscard]] Status store_receipt_in_transaction(database::Connection& connection, Receipt& receipt,
                                                  const std::optional<std::string>& content_hash,
                                                  const std::optional<records::Customer>& partner,
                                                  const std::optional<records::FullPaymentRequest>& payment,
                                                  const std::function<void(Receipt&)>& first = {});
[[nodiscard]] Result<Receipt> persist_receipt(
    database::Connection& connection, const std::filesystem::path& root, const FilingSettings& settings,
    Receipt receipt, bool archive, const std::optional<records::Customer>& partner,
    const std::optional<records::FullPaymentRequest>& payment,
    const std::optional<std::filesystem::path>& incoming_original = {});

// The body of `save_receipt`: takes the workspace read guard, then the connection.
[[nodiscard]] Result<SaveOutcome> save_receipt(storage::Storage& storage, SaveRequest request);

// A new receipt made from a bank-line decision, in the caller's transaction.
[[nodiscard]] Result<Receipt> file_receipt_for_bank_line(database::Connection& connection, Receipt receipt);

}  // namespace moraven::receipts
