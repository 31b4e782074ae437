/*
 * Turns a page request into SQL conditions on the receipts table and the values bound to them.
 * receipt_filter_sql checks the request, appends clauses to one list and their values to another,
 * and lets join_clauses tie the clauses together with AND. The placeholders are positional, so a
 * clause and its values must be appended in the same step and order. base_clauses gives a smaller
 * set that needs no bound values. Text from the request reaches the SQL only as bound values;
 * column names and document types come from literals here.
 */
#include "listing/filter.hpp"

#include "i18n/labels.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/list_request.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"

namespace moraven::listing {

namespace {

using records::ReceiptPageRequest;

// Translates the key right away, so the error carries text for the user and not the key.
std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// NOT binds more loosely than IN in SQL, so it negates the whole list test. A missing type counts
// as an invoice, and a type outside the list, such as a cancellation, is kept as well.
constexpr std::string_view kInvoicesOnly =
    "kind = 'income' AND invoice_json IS NOT NULL AND (COALESCE(original_path, '') <> '' OR "
    "COALESCE(filed_path, '') <> '' OR status = 'Abgelegt') AND NOT COALESCE(document_type, 'invoice') IN "
    "('quote', 'order-confirmation', 'delivery-note')";

// The status of the last invoice delivery, the empty text when there is none.
constexpr std::string_view kLastInvoiceDelivery =
    "COALESCE((SELECT json_extract(delivery.value, '$.status') FROM json_each(receipts.invoice_json, "
    "'$.deliveryHistory') AS delivery WHERE json_extract(delivery.value, '$.type') = 'invoice' ORDER BY "
    "CAST(delivery.key AS INTEGER) DESC LIMIT 1), '')";

// Income counts with invoice data or a due date, an expense only in the status 'Abgelegt'. The
// outer parentheses keep the OR together once the clause is joined with AND.
constexpr std::string_view kDueOnly =
    "((kind = 'income' AND (invoice_json IS NOT NULL OR due_date IS NOT NULL)) OR (kind = 'expense' AND "
    "status = 'Abgelegt'))";

// The needle is bound seven times, then the matching category labels and the
// matching status labels as JSON arrays. unicode_lower takes text only, so
// every value that may be null or a number is made text first; elements of
// the invoice lines and fields that are no objects are passed over.
constexpr std::string_view kSearch =
    "(instr(unicode_lower(vendor), ?) > 0 OR instr(unicode_lower(invoice_number), ?) > 0 OR "
    "instr(unicode_lower(category), ?) > 0 OR instr(unicode_lower(notes), ?) > 0 OR "
    "instr(unicode_lower(COALESCE(purpose, '')), ?) > 0 OR EXISTS (SELECT 1 FROM "
    "json_each(receipts.invoice_json, '$.lines') AS line WHERE line.type = 'object' AND "
    "instr(unicode_lower(COALESCE(CAST(json_extract(line.value, '$.description') AS TEXT), '') || ' ' || "
    "COALESCE(CAST(json_extract(line.value, '$.details') AS TEXT), '')), ?) > 0) OR EXISTS (SELECT 1 FROM "
    "json_each(receipts.invoice_json, '$.fields') AS field WHERE field.type = 'object' AND "
    "instr(unicode_lower(COALESCE(CAST(json_extract(field.value, '$.value') AS TEXT), '')), ?) > 0) OR "
    "category IN (SELECT value FROM json_each(?)) OR status IN (SELECT value FROM json_each(?)))";

// A search of blanks adds neither clause nor value. The needle is lowered because the SQL lowers
// the columns, and instr takes it literally, so % and _ are ordinary characters.
void add_search_clause(std::vector<std::string>& clauses, database::SqlValues& parameters,
                       std::string_view search) {
  const std::string trimmed = master_data::trim_text(search);
  if (trimmed.empty()) return;
  const std::string needle = i18n::lower_case(trimmed);
  clauses.emplace_back(kSearch);
  // One value for each of the seven needle placeholders in kSearch. The count has to change with
  // that text, or the label arrays below would land in the wrong places.
  for (int i = 0; i < 7; ++i) parameters.emplace_back(needle);
  const i18n::Language language = i18n::interface_language();
  // The labels are matched in the current interface language, and the matches travel as one JSON
  // array each: first for category, then for status, as the last two placeholders of kSearch
  // expect.
  parameters.emplace_back(records::write_json(i18n::labels_matching_search(language, "category.", needle)));
  parameters.emplace_back(
      records::write_json(i18n::labels_matching_search(language, "receiptStatus.", needle)));
}

}  // namespace

// Without a type the general condition applies; a known type gives a fixed literal, and an unknown
// or empty one is refused. The request's own text is never put into the SQL.
Result<std::string> document_type_filter_sql(const ReceiptPageRequest& request) {
  if (!request.documentType) return std::string(receipts::kNoQuoteCondition);
  const std::string& type = *request.documentType;
  if (type == "quote") return std::string("COALESCE(document_type, 'invoice') = 'quote'");
  if (type == "order-confirmation")
    return std::string("COALESCE(document_type, 'invoice') = 'order-confirmation'");
  if (type == "delivery-note") return std::string("COALESCE(document_type, 'invoice') = 'delivery-note'");
  return refuse("core-receipts.documentTypeFilterInvalid");
}

// Compares the first four characters of the date as text, with both ends included: from 2023 to
// 2024 keeps 2023-01-01 and 2024-12-31. Either end may be missing. The bounds are appended in the
// order of their placeholders.
void add_year_range_clauses(std::vector<std::string>& clauses, database::SqlValues& parameters,
                            const ReceiptPageRequest& request) {
  if (request.yearFrom) {
    clauses.emplace_back("substr(invoice_date, 1, 4) >= ?");
    parameters.emplace_back(*request.yearFrom);
  }
  if (request.yearTo) {
    clauses.emplace_back("substr(invoice_date, 1, 4) <= ?");
    parameters.emplace_back(*request.yearTo);
  }
}

// With invoicesOnly the document type is neither applied nor checked, because kInvoicesOnly takes
// its place; receipt_filter_sql applies both.
Result<std::vector<std::string>> base_clauses(const ReceiptPageRequest& request) {
  std::string kept =
      request.invoicesOnly ? std::string(kInvoicesOnly) : TRY(document_type_filter_sql(request));
  return std::vector<std::string>{std::string(receipts::kLiveReceiptCondition),
                                  "NOT " + std::string(receipts::kInvoiceDraftCondition), std::move(kept)};
}

// Checks come first, so a refused request yields an error before a clause is built.
Result<ReceiptFilter> receipt_filter_sql(const ReceiptPageRequest& request) {
  TRY(receipts::check_receipt_filter_values(request));
  const std::string document_type = TRY(document_type_filter_sql(request));
  std::vector<std::string> clauses{std::string(receipts::kLiveReceiptCondition),
                                   "NOT " + std::string(receipts::kInvoiceDraftCondition), document_type};
  database::SqlValues parameters;
  // An empty text counts as no filter, just like a missing value. The column is spliced into the
  // SQL, so it must be a literal name from this code.
  const auto add_equal = [&](std::string_view column, const std::optional<std::string>& value) {
    if (!value || value->empty()) return;
    clauses.push_back(std::string(column) + " = ?");
    parameters.emplace_back(*value);
  };
  // Added on top of the document type clause, so asking for quotes together with invoicesOnly
  // matches nothing.
  if (request.invoicesOnly) clauses.emplace_back(kInvoicesOnly);
  if (request.withoutDocuments) clauses.emplace_back("invoice_json IS NULL");
  if (request.referenceDocumentId) {
    clauses.emplace_back("json_extract(invoice_json, '$.referenceDocumentId') = ?");
    parameters.emplace_back(*request.referenceDocumentId);
  }
  // The whole list is bound as one JSON array, so the SQL stays the same for two ids or two
  // thousand. A list that is present but empty matches no receipt, while a missing list does not
  // filter.
  if (request.ids) {
    clauses.emplace_back("id IN (SELECT value FROM json_each(?))");
    parameters.emplace_back(records::write_json(*request.ids));
  }
  // An invoice without a delivery has the empty text as its last status and so falls under <>
  // 'sent'. Only the last delivery counts: sent first and failed later is not sent.
  if (request.deliveryState)
    clauses.push_back(std::string(kLastInvoiceDelivery) +
                      (*request.deliveryState == "sent" ? " = 'sent'" : " <> 'sent'"));
  if (request.dueOnly) clauses.emplace_back(kDueOnly);
  add_search_clause(clauses, parameters, request.search);
  add_equal("kind", request.kind);
  add_equal("status", request.status);
  add_equal("category", request.category);
  add_equal("currency", request.currency);
  // The first seven characters are year and month, so "2025-03" matches 2025-03-01 through
  // 2025-03-31.
  if (request.month) {
    clauses.emplace_back("substr(invoice_date, 1, 7) = ?");
    parameters.emplace_back(*request.month);
  }
  add_year_range_clauses(clauses, parameters, request);
  return ReceiptFilter{join_clauses(clauses), std::move(parameters)};
}

// Adds no parentheses of its own, so a clause with an OR at its top level must bring them, as
// kDueOnly and kSearch do. Clauses a, b and c become "a AND b AND c", and an empty list gives an
// empty text.
std::string join_clauses(const std::vector<std::string>& clauses) {
  std::string where;
  for (const auto& clause : clauses) {
    if (!where.empty()) where += " AND ";
    where += clause;
  }
  return where;
}

}  // namespace moraven::listing
