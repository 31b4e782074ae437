#pragma once
// The gate every receipt passes before it is written, whatever road it takes:
// the first rule that fails is the answer, as one translated message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/uuid.hpp"
#include "i18n/language.hpp"
#include "records/receipt.hpp"
#include "storage/file_types.hpp"

namespace moraven::receipts {

using records::Receipt;

// Exactly YYYY-MM-DD and a real calendar date.
bool is_iso_date(std::string_view text);

// The id of the cancellation document of an invoice.
using database::cancellation_receipt_id;

// The file types a stored original may have.
using storage::content_matches_file_type;
using storage::mime_matches_extension;

[[nodiscard]] Status validate_receipt(const Receipt& receipt);
[[nodiscard]] Status validate_vat_splits(const std::vector<records::VatSplit>& splits, double net, double vat,
                                         double gross);

// Names a receipt inside the messages of other parts of the program.
std::string describe_receipt_error(i18n::Language language, std::string_view vendor, std::string_view date,
                                   std::string_view number);
// invoiceData.referenceInvoiceNumber, trimmed; empty when there is none.
std::string reference_invoice_number(const Receipt& receipt);

}  // namespace moraven::receipts
