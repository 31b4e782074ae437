#include "listing/filter.hpp"

#include <algorithm>

#include "i18n/labels.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"
#include "tax/dates.hpp"

namespace moraven::listing {

namespace {

using records::ReceiptPageRequest;

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::ranges::find(allowed, value) != allowed.end();
}

constexpr std::string_view kNotNonInvoice =
    "NOT COALESCE(document_type, 'invoice') IN ('quote', 'order-confirmation', 'delivery-note')";

constexpr std::string_view kInvoicesOnly =
    "kind = 'income' AND invoice_json IS NOT NULL AND (COALESCE(original_path, '') <> '' OR "
    "COALESCE(filed_path, '') <> '' OR status = 'Abgelegt') AND NOT COALESCE(document_type, 'invoice') IN "
    "('quote', 'order-confirmation', 'delivery-note')";

// The status of the last invoice delivery, the empty text when there is none.
constexpr std::string_view kLastInvoiceDelivery =
    "COALESCE((SELECT json_extract(delivery.value, '$.status') FROM json_each(receipts.invoice_json, "
    "'$.deliveryHistory') AS delivery WHERE json_extract(delivery.value, '$.type') = 'invoice' ORDER BY "
    "CAST(delivery.key AS INTEGER) DESC LIMIT 1), '')";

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

void add_search_clause(std::vector<std::string>& clauses, database::SqlValues& parameters,
                       std::string_view search) {
  const std::string trimmed = master_data::trim_text(search);
  if (trimmed.empty()) return;
  const std::string needle = i18n::lower_case(trimmed);
  clauses.emplace_back(kSearch);
  for (int i = 0; i < 7; ++i) parameters.emplace_back(needle);
  const i18n::Language language = i18n::interface_language();
  parameters.emplace_back(records::write_json(i18n::labels_matching_search(language, "category.", needle)));
  parameters.emplace_back(
      records::write_json(i18n::labels_matching_search(language, "receiptStatus.", needle)));
}

}  // namespace

Result<std::string> document_type_filter_sql(const ReceiptPageRequest& request) {
  if (!request.documentType) return std::string(kNotNonInvoice);
  const std::string& type = *request.documentType;
  if (type == "quote") return std::string("COALESCE(document_type, 'invoice') = 'quote'");
  if (type == "order-confirmation")
    return std::string("COALESCE(document_type, 'invoice') = 'order-confirmation'");
  if (type == "delivery-note") return std::string("COALESCE(document_type, 'invoice') = 'delivery-note'");
  return refuse("core-receipts.documentTypeFilterInvalid");
}

Status period_filter(std::string_view text, std::size_t length) {
  bool shaped = text.size() == length;
  for (std::size_t i = 0; shaped && i < text.size(); ++i) {
    const bool dash = length == 7 && i == 4;
    shaped = dash ? text[i] == '-' : (text[i] >= '0' && text[i] <= '9');
  }
  if (!shaped) return refuse("core-receipts.periodInvalid");
  if (length == 7 && !tax::parse_iso_date(std::string(text) + "-01"))
    return refuse("core-receipts.monthInvalid");
  return {};
}

Status add_year_range_clauses(std::vector<std::string>& clauses, database::SqlValues& parameters,
                              const ReceiptPageRequest& request) {
  if (request.yearFrom) {
    TRY(period_filter(*request.yearFrom, 4));
    clauses.emplace_back("substr(invoice_date, 1, 4) >= ?");
    parameters.emplace_back(*request.yearFrom);
  }
  if (request.yearTo) {
    TRY(period_filter(*request.yearTo, 4));
    clauses.emplace_back("substr(invoice_date, 1, 4) <= ?");
    parameters.emplace_back(*request.yearTo);
  }
  if (request.yearFrom && request.yearTo && *request.yearFrom > *request.yearTo)
    return refuse("core-receipts.yearRangeReversed");
  return {};
}

Result<ReceiptFilter> receipt_filter_sql(const ReceiptPageRequest& request) {
  const std::string document_type = TRY(document_type_filter_sql(request));
  std::vector<std::string> clauses{std::string(receipts::kLiveReceiptCondition),
                                   "NOT " + std::string(receipts::kInvoiceDraftCondition), document_type};
  database::SqlValues parameters;
  if (request.invoicesOnly) clauses.emplace_back(kInvoicesOnly);
  if (request.withoutDocuments) clauses.emplace_back("invoice_json IS NULL");
  if (request.referenceDocumentId) {
    if (!master_data::parses_as_uuid(*request.referenceDocumentId))
      return refuse("core-receipts.documentReferenceInvalid");
    clauses.emplace_back("json_extract(invoice_json, '$.referenceDocumentId') = ?");
    parameters.emplace_back(*request.referenceDocumentId);
  }
  if (request.ids) {
    clauses.emplace_back("id IN (SELECT value FROM json_each(?))");
    parameters.emplace_back(records::write_json(*request.ids));
  }
  if (request.deliveryState) {
    if (*request.deliveryState == "sent") {
      clauses.push_back(std::string(kLastInvoiceDelivery) + " = 'sent'");
    } else if (*request.deliveryState == "open") {
      clauses.push_back(std::string(kLastInvoiceDelivery) + " <> 'sent'");
    } else {
      return refuse("core-receipts.deliveryFilterInvalid");
    }
  }
  if (request.dueOnly) clauses.emplace_back(kDueOnly);
  add_search_clause(clauses, parameters, request.search);
  if (request.kind) {
    if (!is_one_of(*request.kind, {"income", "expense"})) return refuse("core-receipts.receiptFilterInvalid");
    clauses.emplace_back("kind = ?");
    parameters.emplace_back(*request.kind);
  }
  if (request.status) {
    if (!is_one_of(*request.status, {"Zu prüfen", "Bereit", "Abgelegt"}))
      return refuse("core-receipts.receiptFilterInvalid");
    clauses.emplace_back("status = ?");
    parameters.emplace_back(*request.status);
  }
  if (request.category && !request.category->empty()) {
    clauses.emplace_back("category = ?");
    parameters.emplace_back(*request.category);
  }
  if (request.currency) {
    const std::string& code = *request.currency;
    if (code.size() != 3 || !std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; }))
      return refuse("core-receipts.currencyFilterInvalid");
    clauses.emplace_back("currency = ?");
    parameters.emplace_back(code);
  }
  if (request.month) {
    TRY(period_filter(*request.month, 7));
    clauses.emplace_back("substr(invoice_date, 1, 7) = ?");
    parameters.emplace_back(*request.month);
  }
  TRY(add_year_range_clauses(clauses, parameters, request));

  ReceiptFilter filter;
  for (const auto& clause : clauses) {
    if (!filter.where.empty()) filter.where += " AND ";
    filter.where += clause;
  }
  filter.parameters = std::move(parameters);
  return filter;
}

}  // namespace moraven::listing
