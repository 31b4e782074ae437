/*
 * Searches the table `receipts` against the direction of its references: given document ids, it
 * finds the rows that follow them. The confirmation lookups are stacked, from pairs to a map by
 * quote, to the ids of one quote, to the loaded receipt. `billing_source_of` sits on top of them,
 * so a change to the SQL condition for a valid confirmation also changes what invoices and
 * delivery notes are made from. Database errors leave through `TRY`, while finding no row is an
 * ordinary empty result.
 */
#include "sales_documents/follow_ups.hpp"

#include <fmt/format.h>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "sales_documents/document_sql.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::sales_documents {

namespace {

std::string ids_json(std::span<const std::string> ids) {
  return records::write_json(std::vector<std::string>(ids.begin(), ids.end()));
}

}  // namespace

// The ids travel as one bound parameter that `json_each` unfolds, so the statement needs no
// placeholder per id and an empty list matches no row. `condition` is pasted between two ANDs
// without parentheses, so one with an OR at its top level must bring its own.
Result<std::vector<std::pair<std::string, std::string>>> follow_up_rows(database::Connection& connection,
                                                                        std::string_view column,
                                                                        std::string_view condition,
                                                                        std::span<const std::string> ids,
                                                                        std::string_view excluded_id) {
  auto statement = TRY(connection.prepare(
      fmt::format("SELECT {0}, {1} FROM receipts WHERE deleted_at IS NULL AND {2} AND {0} IN (SELECT value "
                  "FROM json_each(?1)) AND id <> ?2",
                  kReferenceSql, column, condition)));
  TRY(statement.bind_all({ids_json(ids), std::string(excluded_id)}));
  std::vector<std::pair<std::string, std::string>> rows;
  while (TRY(statement.step())) rows.emplace_back(TRY(statement.text(0)), TRY(statement.text(1)));
  return rows;
}

// `COALESCE` reads a missing document type as an invoice, so such a row is no newer quote version.
// `GROUP BY` gives one row per reference, so `emplace` meets no duplicate key. When A-0003 and
// A-0007 both follow a quote, `MAX` leaves A-0007.
Result<std::map<std::string, std::string>> latest_follow_up_numbers(database::Connection& connection,
                                                                    std::span<const std::string> ids,
                                                                    std::string_view excluded_id) {
  auto statement = TRY(connection.prepare(fmt::format(
      "SELECT {0}, MAX(invoice_number) FROM receipts WHERE deleted_at IS NULL AND kind = 'income' AND "
      "COALESCE(document_type, 'invoice') = 'quote' AND {1} AND {0} IN (SELECT value FROM json_each(?1)) "
      "AND id <> ?2 GROUP BY {0}",
      kReferenceSql, kStoredDocumentSql)));
  TRY(statement.bind_all({ids_json(ids), std::string(excluded_id)}));
  std::map<std::string, std::string> numbers;
  while (TRY(statement.step())) numbers.emplace(TRY(statement.text(0)), TRY(statement.text(1)));
  return numbers;
}

// Asks for a list of one id. Excluding the newest version gives the one before it: with A-0007
// left out, the answer is A-0003.
Result<std::optional<std::string>> latest_replacement_number(database::Connection& connection,
                                                             const std::string& quote_id,
                                                             std::string_view excluded_id) {
  auto numbers = TRY(latest_follow_up_numbers(connection, std::span(&quote_id, 1), excluded_id));
  if (auto found = numbers.find(quote_id); found != numbers.end()) return std::move(found->second);
  return std::nullopt;
}

Result<std::map<std::string, std::vector<std::string>>> valid_confirmations_by_quote(
    database::Connection& connection, std::span<const std::string> quote_ids) {
  // `json_extract` gives SQL NULL for a missing key and for a JSON null, so both count as not
  // cancelled. The condition does not ask for a stored document, so a confirmation that is not
  // issued yet counts too.
  const auto rows = TRY(follow_up_rows(connection, "id",
                                       "kind = 'income' AND COALESCE(document_type, 'invoice') = "
                                       "'order-confirmation' AND json_extract(invoice_json, "
                                       "'$.confirmationCancelledAt') IS NULL",
                                       quote_ids, ""));
  std::map<std::string, std::vector<std::string>> by_quote;
  for (const auto& [quote, id] : rows) by_quote[quote].push_back(id);
  return by_quote;
}

Result<std::vector<std::string>> valid_confirmation_ids(database::Connection& connection,
                                                        const std::string& quote_id) {
  auto by_quote = TRY(valid_confirmations_by_quote(connection, std::span(&quote_id, 1)));
  // A quote without confirmations has no entry in the map; `operator[]` then supplies an empty
  // list.
  return std::move(by_quote[quote_id]);
}

Result<std::optional<Receipt>> valid_confirmation_of(database::Connection& connection,
                                                     const std::string& quote_id,
                                                     const LiveReceiptLoader& live_receipt) {
  const auto ids = TRY(valid_confirmation_ids(connection, quote_id));
  if (ids.empty()) return std::nullopt;
  // Two valid confirmations are an error and not a choice: the query sets no order, so taking the
  // first would make invoices depend on which row happens to come first.
  if (ids.size() > 1) return fail(i18n::translate("core-receipts.quoteSeveralConfirmations"));
  return live_receipt(connection, ids.front());
}

Result<bool> delivery_note_exists(database::Connection& connection, const std::string& document_id) {
  auto statement = TRY(connection.prepare(
      fmt::format("SELECT id FROM receipts WHERE deleted_at IS NULL AND COALESCE(document_type, 'invoice') = "
                  "'delivery-note' AND {} = ?1 LIMIT 1",
                  kReferenceSql)));
  TRY(statement.bind_all({document_id}));
  // `step` is true when a row came back, and one row is enough for the answer, hence the `LIMIT
  // 1`.
  return statement.step();
}

Result<Receipt> billing_source_of(database::Connection& connection, const std::string& quote_id,
                                  const LiveReceiptLoader& live_receipt) {
  auto quote = TRY(live_receipt(connection, quote_id));
  if (!quote) return fail(i18n::translate("core-receipts.quoteNotInBooks"));
  // The quote is judged before its confirmation is looked up, so a rejected quote fails even while
  // a valid confirmation follows it.
  if (!tax::is_quote(*quote) || !tax::has_stored_document(*quote) ||
      tax::quote_decision_of(*quote) != "accepted")
    return fail(i18n::translate("core-receipts.invoiceOnlyFromAcceptedQuote"));
  if (auto confirmation = TRY(valid_confirmation_of(connection, quote_id, live_receipt)))
    return std::move(*confirmation);
  return std::move(*quote);
}

}  // namespace moraven::sales_documents
