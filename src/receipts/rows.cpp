/*
 * Maps a receipt to one row of the table `receipts` and back, with SQL put together from shared
 * fragments. Writing turns the record into 43 bound values for one upsert; reading goes through
 * receipt_from_row, which takes each field from a fixed position in kColumns. The loaders add a
 * condition and an order to these columns and hand the text to single for one row or to collect
 * for a list. A new column has to be entered in the select, the upsert, the bound values and the
 * row reader together.
 */
#include "receipts/rows.hpp"

#include <fmt/format.h>

#include "records/json.hpp"
#include "sales_documents/document_sql.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::receipts {

namespace {

using database::SqlValue;
using database::SqlValues;
using database::Statement;

// clang-format off
constexpr std::string_view kColumns =
    "SELECT id, kind, vendor, invoice_date, invoice_number, net_amount, vat_rate, vat_amount, "
    "deductible_vat_amount, tax_case, gross_amount, currency, category, status, notes, original_file_name, "
    "original_path, mime_type, filed_path, created_at, invoice_json, extracted_text, extraction_status, "
    "extraction_source, extraction_confidence, current_event_id, cancels_receipt_id, partner_id, due_date, "
    "vat_amount_eur, vat_splits_json, service_date, service_end_date, tax_payment_json, asset_json, "
    "private_percent, gift_recipients_json, recurring, purpose, entertainment_json, travel_json, "
    "breakfast_json FROM receipts";

// Needs the outer table under its own name: the subquery calls its copy `original`, so
// `receipts.cancels_receipt_id` reaches the row being tested, and a query that gives receipts an
// alias would break it. The OR stands in brackets, so that further conditions can follow with AND.
constexpr std::string_view kLive =
    "deleted_at IS NULL AND (cancels_receipt_id IS NULL OR EXISTS (\n"
    "    SELECT 1 FROM receipts original WHERE original.id = receipts.cancels_receipt_id AND original.deleted_at IS NULL\n"
    "))";

// Newest first, receipts of one date and creation time by id, so that any
// selection of them keeps the order of all.
constexpr std::string_view kLiveOrder = " ORDER BY invoice_date DESC, created_at DESC, id DESC";

constexpr std::string_view kNoQuote =
    "NOT COALESCE(document_type, 'invoice') IN ('quote', 'order-confirmation', 'delivery-note')";

// The outer brackets let a caller put NOT in front of the whole condition. An empty path counts
// like NULL, and a row without invoice_json is no draft, whatever its paths and status say.
constexpr std::string_view kDraft =
    "(invoice_json IS NOT NULL AND NOT (COALESCE(original_path, '') <> '' OR COALESCE(filed_path, '') <> '' OR "
    "status = 'Abgelegt') AND NOT COALESCE(document_type, 'invoice') IN ('quote', 'order-confirmation', "
    "'delivery-note'))";

// The parameters follow this column list and not kColumns: content_hash (?21) and document_type
// (?40) are written here but not selected there, and current_event_id is selected but not written.
// So invoice_json is ?22 here and read position 20 there. In the update part `excluded` is the row
// that was to be inserted and `receipts` the stored one.
constexpr std::string_view kUpsert =
    "INSERT INTO receipts (id, kind, vendor, invoice_date, invoice_number, net_amount, vat_rate, vat_amount, "
    "deductible_vat_amount, tax_case, gross_amount, currency, category, status, notes, original_file_name, "
    "original_path, mime_type, filed_path, created_at, content_hash, invoice_json, extracted_text, "
    "extraction_status, extraction_source, extraction_confidence, cancels_receipt_id, partner_id, due_date, "
    "vat_amount_eur, vat_splits_json, service_date, service_end_date, tax_payment_json, asset_json, "
    "private_percent, gift_recipients_json, recurring, purpose, document_type, entertainment_json, travel_json, "
    "breakfast_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
    "?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, "
    "?40, ?41, ?42, ?43) ON CONFLICT(id) DO UPDATE SET kind=excluded.kind, vendor=excluded.vendor, "
    "invoice_date=excluded.invoice_date, invoice_number=excluded.invoice_number, "
    "net_amount=excluded.net_amount, vat_rate=excluded.vat_rate, vat_amount=excluded.vat_amount, "
    "deductible_vat_amount=excluded.deductible_vat_amount, tax_case=excluded.tax_case, "
    "gross_amount=excluded.gross_amount, currency=excluded.currency, category=excluded.category, "
    "status=excluded.status, notes=excluded.notes, original_file_name=excluded.original_file_name, "
    "original_path=excluded.original_path, mime_type=excluded.mime_type, filed_path=excluded.filed_path, "
    "content_hash=COALESCE(excluded.content_hash, receipts.content_hash), invoice_json=excluded.invoice_json, "
    "extracted_text=excluded.extracted_text, extraction_status=excluded.extraction_status, "
    "extraction_source=excluded.extraction_source, extraction_confidence=excluded.extraction_confidence, "
    "cancels_receipt_id=excluded.cancels_receipt_id, partner_id=excluded.partner_id, "
    "due_date=excluded.due_date, vat_amount_eur=excluded.vat_amount_eur, "
    "vat_splits_json=excluded.vat_splits_json, service_date=excluded.service_date, "
    "service_end_date=excluded.service_end_date, tax_payment_json=excluded.tax_payment_json, "
    "asset_json=excluded.asset_json, private_percent=excluded.private_percent, "
    "gift_recipients_json=excluded.gift_recipients_json, recurring=excluded.recurring, "
    "purpose=excluded.purpose, document_type=excluded.document_type, "
    "entertainment_json=excluded.entertainment_json, travel_json=excluded.travel_json, "
    "breakfast_json=excluded.breakfast_json, deleted_at=NULL";
// clang-format on

SqlValue text_or_null(const std::optional<std::string>& text) {
  // Absent text becomes NULL, while an empty string stays an empty string; the two read back
  // differently.
  if (!text) return std::monostate{};
  return *text;
}

SqlValue real_or_null(const std::optional<double>& value) {
  if (!value) return std::monostate{};
  return *value;
}

// Free JSON is written with its keys sorted, so the order in which members were set doesn't show
// in the stored text: z before a is stored as a before z. json_column picks its reader by the same
// type test, so the two have to change together.
template <class T>
SqlValue json_column_text(const std::optional<T>& value) {
  if (!value) return std::monostate{};
  if constexpr (std::is_same_v<T, records::Value>) {
    return records::write_value_sorted(*value);
  } else {
    return records::write_json(*value);
  }
}

// Reads what json_column_text wrote: NULL gives an empty optional, and text that doesn't parse
// gives an error. The name serves the message alone; the position decides what is read.
template <class T>
Result<std::optional<T>> json_column(const Statement& row, int column, std::string_view name) {
  if (row.column_is_null(column)) return std::optional<T>{};
  const std::string text = TRY(row.text(column));
  if constexpr (std::is_same_v<T, records::Value>) {
    auto value = records::parse_json(text);
    if (!value)
      return fail(fmt::format("Conversion error of column {} ({}): {}", column, name, value.error()));
    return std::optional<T>(std::move(*value));
  } else {
    auto value = records::read_json<T>(text);
    if (!value)
      return fail(fmt::format("Conversion error of column {} ({}): {}", column, name, value.error()));
    return std::optional<T>(std::move(*value));
  }
}

// One row that can't be read fails the whole list, so a caller never gets a shortened list that
// looks complete. No rows give an empty vector and no error.
Result<std::vector<Receipt>> collect(database::Connection& connection, const std::string& sql,
                                     const SqlValues& values) {
  auto statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all(values));
  std::vector<Receipt> out;
  while (TRY(statement.step())) out.push_back(TRY(receipt_from_row(statement)));
  return out;
}

// Reads at most one row, which is enough because the upsert's ON CONFLICT(id) needs unique ids. No
// row is an empty optional and not an error; a row that can't be read is one.
Result<std::optional<Receipt>> single(database::Connection& connection, const std::string& sql,
                                      std::string_view id) {
  auto statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all({std::string(id)}));
  if (!TRY(statement.step())) return std::optional<Receipt>{};
  return std::optional<Receipt>(TRY(receipt_from_row(statement)));
}

// Swaps two columns for smaller expressions and leaves their number and order alone, so that
// receipt_from_row can read the result by the same positions. Receipts loaded this way must not be
// written back: the upsert would replace the stored logo and text with the reduced ones.
std::string lean_columns() {
  std::string columns(kColumns);
  auto replace_first = [&](std::string_view from, std::string_view to) {
    auto at = columns.find(from);
    // If kColumns changes so that the text isn't found, the column silently stays as it was and
    // the list loads it in full.
    if (at != std::string::npos) columns.replace(at, from.size(), to);
  };
  // The replacement contains `invoice_json,` itself, so replacing in a loop would not end.
  // json_remove leaves NULL as NULL and changes nothing where there is no logo.
  replace_first("invoice_json,", "json_remove(invoice_json, '$.profile.logoDataUrl'),");
  // Without an ELSE the CASE gives NULL, which reads back as no text. An expense of -50 from
  // zugferd keeps its text; the same expense at 50, or with the source ocr, comes without it.
  replace_first("extracted_text,",
                "CASE WHEN kind = 'expense' AND gross_amount < 0\n"
                "               AND extraction_source IN ('xrechnung', 'zugferd') THEN extracted_text END,");
  return columns;
}

}  // namespace

const std::string_view kReceiptColumns = kColumns;
const std::string_view kLiveReceiptCondition = kLive;
const std::string_view kInvoiceDraftCondition = kDraft;
const std::string_view kNoQuoteCondition = kNoQuote;

Status write_receipt_row(database::Connection& connection, const Receipt& r,
                         const std::optional<std::string>& content_hash) {
  SqlValue invoice = json_column_text(r.invoiceData);
  SqlValue splits = json_column_text(r.vatSplits);
  SqlValue tax_payment = json_column_text(r.taxPayment);
  SqlValue asset = json_column_text(r.asset);
  SqlValue gifts = json_column_text(r.giftRecipients);
  SqlValue entertainment = json_column_text(r.entertainment);
  SqlValue travel = json_column_text(r.travel);
  SqlValue breakfast = json_column_text(r.breakfast);
  // Derived anew at each write, so that SQL conditions such as kDraft can tell the kinds of
  // document apart without opening the JSON. Without invoice data the column is NULL, which those
  // conditions treat as 'invoice'.
  SqlValue document_type = std::monostate{};
  if (r.invoiceData) document_type = std::string(tax::document_type_of(r));
  SqlValue private_percent = std::monostate{};
  if (r.privatePercent) private_percent = std::int64_t{*r.privatePercent};
  SqlValue recurring = std::monostate{};
  if (r.recurring) recurring = std::int64_t{*r.recurring ? 1 : 0};
  // The order of this list is the only link to ?1 to ?43. Two neighbouring texts swapped here
  // would land in each other's columns without an error.
  return connection.run(kUpsert, {r.id,
                                  r.kind,
                                  r.vendor,
                                  r.invoiceDate,
                                  r.invoiceNumber,
                                  r.netAmount,
                                  real_or_null(r.vatRate),
                                  r.vatAmount,
                                  r.deductibleVatAmount,
                                  r.taxCase,
                                  r.grossAmount,
                                  r.currency,
                                  r.category,
                                  r.status,
                                  r.notes,
                                  text_or_null(r.originalFileName),
                                  text_or_null(r.originalPath),
                                  text_or_null(r.mimeType),
                                  text_or_null(r.filedPath),
                                  r.createdAt,
                                  text_or_null(content_hash),
                                  std::move(invoice),
                                  text_or_null(r.extractedText),
                                  text_or_null(r.extractionStatus),
                                  text_or_null(r.extractionSource),
                                  real_or_null(r.extractionConfidence),
                                  text_or_null(r.cancelsReceiptId),
                                  text_or_null(r.partnerId),
                                  text_or_null(r.dueDate),
                                  real_or_null(r.vatAmountEur),
                                  std::move(splits),
                                  text_or_null(r.serviceDate),
                                  text_or_null(r.serviceEndDate),
                                  std::move(tax_payment),
                                  std::move(asset),
                                  std::move(private_percent),
                                  std::move(gifts),
                                  std::move(recurring),
                                  text_or_null(r.purpose),
                                  std::move(document_type),
                                  std::move(entertainment),
                                  std::move(travel),
                                  std::move(breakfast)});
}

// Each number is the zero-based position in kColumns, so a new column goes best at the end, as 42;
// one put in the middle shifts those behind it. The receipt doesn't carry deleted_at: whether it
// is in the trash has to be asked separately.
Result<Receipt> receipt_from_row(const Statement& s) {
  Receipt r;
  // Declared order of the record's fields, each by its read position.
  r.partnerId = TRY(s.optional_text(27));
  r.id = TRY(s.text(0));
  r.versionEventId = TRY(s.optional_text(25));
  r.kind = TRY(s.text(1));
  r.cancelsReceiptId = TRY(s.optional_text(26));
  r.vendor = TRY(s.text(2));
  r.purpose = TRY(s.optional_text(38));
  r.invoiceDate = TRY(s.text(3));
  r.dueDate = TRY(s.optional_text(28));
  r.serviceDate = TRY(s.optional_text(31));
  r.serviceEndDate = TRY(s.optional_text(32));
  r.invoiceNumber = TRY(s.text(4));
  r.netAmount = TRY(s.real(5));
  r.vatRate = TRY(s.optional_real(6));
  r.vatAmount = TRY(s.real(7));
  r.deductibleVatAmount = TRY(s.real(8));
  r.vatAmountEur = TRY(s.optional_real(29));
  r.taxCase = TRY(s.text(9));
  r.vatSplits = TRY(json_column<std::vector<records::VatSplit>>(s, 30, "vat_splits_json"));
  r.grossAmount = TRY(s.real(10));
  r.currency = TRY(s.text(11));
  r.category = TRY(s.text(12));
  r.taxPayment = TRY(json_column<records::TaxPayment>(s, 33, "tax_payment_json"));
  r.asset = TRY(json_column<records::Asset>(s, 34, "asset_json"));
  if (auto percent = TRY(s.optional_integer(35))) {
    // Checked before the cast, because 300 would turn into 44 in an 8-bit number and pass as a
    // real share.
    if (*percent < 0 || *percent > 255)
      return fail(fmt::format("Integer {} out of range at index 35 (private_percent)", *percent));
    r.privatePercent = static_cast<std::uint8_t>(*percent);
  }
  r.giftRecipients = TRY(json_column<std::vector<std::string>>(s, 36, "gift_recipients_json"));
  r.entertainment = TRY(json_column<records::Entertainment>(s, 39, "entertainment_json"));
  r.travel = TRY(json_column<records::Travel>(s, 40, "travel_json"));
  r.breakfast = TRY(json_column<records::Breakfast>(s, 41, "breakfast_json"));
  // Anything but 0 counts as true, so a stored 2 reads as yes and goes back as 1 with the next
  // write.
  if (auto recurring = TRY(s.optional_integer(37))) r.recurring = *recurring != 0;
  r.status = TRY(s.text(13));
  r.notes = TRY(s.text(14));
  r.originalFileName = TRY(s.optional_text(15));
  r.originalPath = TRY(s.optional_text(16));
  r.mimeType = TRY(s.optional_text(17));
  r.filedPath = TRY(s.optional_text(18));
  r.createdAt = TRY(s.text(19));
  r.invoiceData = TRY(json_column<records::Value>(s, 20, "invoice_json"));
  r.extractedText = TRY(s.optional_text(21));
  r.extractionStatus = TRY(s.optional_text(22));
  r.extractionSource = TRY(s.optional_text(23));
  r.extractionConfidence = TRY(s.optional_real(24));
  return r;
}

Result<std::optional<Receipt>> load_receipt_by_id(database::Connection& connection, std::string_view id) {
  static const std::string sql = std::string(kColumns) + " WHERE id = ?1";
  return single(connection, sql, id);
}

Result<std::optional<Receipt>> fetch_live_receipt(database::Connection& connection, std::string_view id) {
  // A trashed receipt and a cancellation without its original look the same to the caller as an id
  // that doesn't exist.
  static const std::string sql = std::string(kColumns) + " WHERE id = ?1 AND " + std::string(kLive);
  return single(connection, sql, id);
}

Result<std::vector<Receipt>> list_live_receipts(database::Connection& connection) {
  static const std::string sql = std::string(kColumns) + " WHERE " + std::string(kLive) + std::string(kLiveOrder);
  return collect(connection, sql, {});
}

Result<std::vector<Receipt>> list_live_receipts_of(database::Connection& connection,
                                                   std::span<const std::string> ids) {
  // The ids travel as one JSON array in ?1, which json_each takes apart again, so the statement is
  // the same for any number of them. An id given twice yields one row, an unknown or deleted one
  // none, and an empty span an empty list.
  static const std::string sql =
      std::string(kColumns) + " WHERE id IN (SELECT value FROM json_each(?1)) AND " + std::string(kLive) +
      std::string(kLiveOrder);
  const std::vector<std::string> wanted(ids.begin(), ids.end());
  return collect(connection, sql, {records::write_json(wanted)});
}

Result<std::vector<Receipt>> list_live_receipts_lean(database::Connection& connection) {
  static const std::string sql = lean_columns() + " WHERE " + std::string(kLive) + std::string(kLiveOrder);
  return collect(connection, sql, {});
}

Result<std::int64_t> count_booked_receipts(database::Connection& connection) {
  // NOT covers the whole draft condition thanks to its brackets. An expense without invoice data
  // therefore counts even when no file belongs to it.
  static const std::string sql =
      "SELECT COUNT(*) FROM receipts WHERE " + std::string(kLive) + " AND NOT " + std::string(kDraft);
  auto statement = TRY(connection.prepare(sql));
  // COUNT without GROUP BY gives exactly one row, so whether there is one isn't asked.
  TRY(statement.step());
  return statement.integer(0);
}

Result<std::optional<std::string>> receipt_content_hash(database::Connection& connection,
                                                        std::string_view id) {
  auto statement = TRY(connection.prepare("SELECT content_hash FROM receipts WHERE id = ?1"));
  TRY(statement.bind_all({std::string(id)}));
  // Two cases look alike to the caller: no row, and a row without a hash. Deleted rows answer too,
  // since the query has no live condition.
  if (!TRY(statement.step())) return std::optional<std::string>{};
  return statement.optional_text(0);
}

Result<std::vector<std::string>> cancelled_invoice_ids(database::Connection& connection) {
  auto statement = TRY(connection.prepare(sales_documents::kIssuedCancellationsSql));
  std::vector<std::string> ids;
  while (TRY(statement.step())) ids.push_back(TRY(statement.text(0)));
  return ids;
}

// The filter stands between the columns and the fixed order, so it can't bring an ORDER BY or
// LIMIT of its own; its values belong in placeholders. Nothing here limits the rows to live ones:
// a caller who wants that adds kLiveReceiptCondition.
Result<std::vector<Receipt>> load_receipt_rows(database::Connection& connection, std::string_view filter,
                                               const SqlValues& values) {
  std::string sql = std::string(kColumns) + " " + std::string(filter) +
                    " ORDER BY invoice_date DESC, created_at DESC, id DESC";
  return collect(connection, sql, values);
}

}  // namespace moraven::receipts
