#pragma once
// What an invoice mail carries of the stored document: its number, the
// stored PDF and the e-invoice XML that PDF embeds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "storage/storage.hpp"

namespace moraven::email {

struct InvoiceMailDocuments {
  std::string invoiceNumber;  // may be empty
  std::string pdf;
  std::optional<std::string> originalFileName;
  std::optional<std::string> eInvoice;  // the embedded XRechnung
};

// The live issued document of the id with its stored PDF.
[[nodiscard]] Result<InvoiceMailDocuments> load_invoice_mail_documents(storage::Storage& storage,
                                                                       std::string_view receipt_id);

// The e-invoice XML the invoice's stored PDF embeds, none when it has none.
[[nodiscard]] Result<std::optional<std::vector<std::uint8_t>>> stored_xrechnung(storage::Storage& storage,
                                                                                std::string_view receipt_id);

}  // namespace moraven::email
