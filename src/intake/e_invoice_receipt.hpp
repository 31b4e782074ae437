#pragma once
// A new receipt filled from the e-invoice its file carries: the readable
// summary that becomes its extracted text, income or expense by who the
// invoice names as seller and buyer, the fields taken over, the VAT treatment
// under the tax model in effect, and the notes that warn where the booking
// needs a decision. Summary and notes are German, whatever the interface
// language.

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "invoice_import/imported_e_invoice.hpp"
#include "records/receipt.hpp"

namespace moraven::intake {

using invoice_import::ImportedEInvoice;
using records::Receipt;

// The company's own VAT id and tax number, letters and digits only, in capitals.
struct OwnIdentity {
  std::string vatId;
  std::string taxNumber;
};

std::string e_invoice_summary(const ImportedEInvoice& invoice);

// Changes the receipt; fails only when the identity, the accounting profile
// or the tax model cannot be read.
[[nodiscard]] Status complete_receipt_from_e_invoice(database::Connection& connection, Receipt& receipt,
                                                     const ImportedEInvoice& invoice);

[[nodiscard]] Result<OwnIdentity> read_own_identity(database::Connection& connection);
bool is_foreign_seller_without_german_vat_id(const ImportedEInvoice& invoice);
bool matches_either_text(const OwnIdentity& own, const std::optional<std::string>& vat_id,
                         const std::optional<std::string>& tax_number);
bool looks_like_german_tax_number(std::string_view text);
// The VAT treatment left for the user: "unassigned", the gross as net, no VAT.
void clear_vat_assignment(Receipt& receipt);

// The first line of the first line item that has one, cut to 100
// characters, when every later item that has one agrees.
std::optional<std::string> purpose_from_lines(const std::vector<invoice_import::ImportedEInvoiceLine>& lines);

}  // namespace moraven::intake
