/*
 * Guards two moments in a quote's life: storing a version that replaces another quote, and
 * deleting a quote. Both checks only read, look at the customer's decision and then ask the
 * database for followers, and return either success or a translated refusal.
 */
#include "sales_documents/quote_versions.hpp"

#include <fmt/format.h>

#include "i18n/translate.hpp"
#include "sales_documents/document_sql.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::sales_documents {

Status check_quote_replacement(database::Connection& connection, const Receipt& document,
                               const LiveReceiptLoader& live_receipt) {
  const auto replaced_id = tax::receipt_reference_document_id(document);
  // Documents that are no quotes, and quotes that refer to nothing, replace nothing and pass
  // without a database read.
  if (!tax::is_quote(document) || !replaced_id) return {};
  const auto replaced = TRY(live_receipt(connection, *replaced_id));
  if (!replaced || !tax::is_quote(*replaced) || !tax::has_stored_document(*replaced))
    return fail(i18n::translate("core-receipts.quoteVersionSourceGone"));
  if (tax::quote_decision_of(*replaced) == "accepted")
    return fail(i18n::translate("core-receipts.acceptedQuoteNotReplaced"));
  // The document's own id goes along because only another version counts as a replacement.
  if (auto number = TRY(latest_replacement_number(connection, *replaced_id, document.id)))
    return fail(i18n::translate("core-receipts.quoteAlreadyReplaced", {{"number", *number}}));
  return {};
}

Status check_quote_deletable(database::Connection& connection, const Receipt& quote) {
  if (tax::quote_decision_of(quote) == "accepted")
    return fail(i18n::translate("core-receipts.acceptedQuoteKept"));
  static const std::string followed =
      fmt::format("SELECT id FROM receipts WHERE deleted_at IS NULL AND {} = ?1 LIMIT 1", kReferenceSql);
  auto statement = TRY(connection.prepare(followed));
  TRY(statement.bind_all({quote.id}));
  // One row is enough to refuse, hence the LIMIT 1; trashed followers are filtered out by the
  // query.
  if (TRY(statement.step())) return fail(i18n::translate("core-receipts.quoteWithFollowUpKept"));
  return {};
}

}  // namespace moraven::sales_documents
