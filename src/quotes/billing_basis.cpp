/*
 * Takes the workspace read guard, then the connection, and holds both while the basis is computed
 * from receipts looked up with fetch_live_receipt.
 */
#include "quotes/billing_basis.hpp"

#include "receipts/rows.hpp"
#include "sales_documents/invoices_from_quotes.hpp"

namespace moraven::quotes {

Result<records::QuoteBillingBasis> quote_billing_basis(storage::Storage& storage, const std::string& quote_id) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  return sales_documents::quote_billing_basis_of(connection.connection(), quote_id, receipts::fetch_live_receipt);
}

}  // namespace moraven::quotes
