/*
 * Stores the draft note's logo, lets the sales document rules accept or refuse the note for its
 * quote, and only then files it with its PDF, so a refused note is never filed.
 */
#include "quotes/delivery_notes.hpp"

#include "receipts/issuing.hpp"
#include "receipts/logo.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "sales_documents/delivery_notes.hpp"

namespace moraven::quotes {

Result<records::Receipt> create_delivery_note(storage::Storage& storage, const std::string& quote_id,
                                              records::Receipt note, std::string_view pdf) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  database::Connection& db = connection.connection();
  const auto& root = guard.root();
  note = TRY(receipts::store_invoice_logo(db, root, std::move(note), quote_id));
  TRY(sales_documents::issue_delivery_note(db, note, quote_id, receipts::fetch_live_receipt));
  const receipts::FilingSettings settings = TRY(receipts::filing_settings_of(db, root));
  records::Receipt issued = TRY(receipts::issue_generated_document(db, root, settings, std::move(note), pdf));
  // Comes after filing, so the inlined image is only in the returned receipt and not in what was
  // filed.
  receipts::inline_invoice_logo(db, root, issued);
  return issued;
}

}  // namespace moraven::quotes
