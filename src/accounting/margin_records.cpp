/*
 * Reads the purchases under margin taxation with their balances and writes the records of margin
 * sales as CSV text. `margin_purchases` works on the live receipts of the workspace, while
 * `write_margin_records` touches no storage and formats just the rows it is given, so the caller
 * chooses the sales, the open purchases and the days.
 */
#include "accounting/margin_records.hpp"

#include "csv_transfer/cells.hpp"
#include "csv_transfer/csv_writer.hpp"
#include "receipts/rows.hpp"

namespace moraven::accounting {

namespace {

using csv_transfer::escape_csv_cell;
using csv_transfer::format_cents_comma;

// A record of one empty field: a line of two quotation marks.
const std::vector<std::string> kBlankRecord = {""};

}  // namespace

// The connection stays locked through the guard until the balances are computed. `excluding` is
// passed on to that computation and does not narrow the list read here.
Result<std::vector<records::MarginPurchase>> margin_purchases(storage::Storage& storage,
                                                              const std::optional<std::string>& excluding) {
  auto guard = TRY(storage.lock_workspace_connection());
  const auto receipts = TRY(receipts::list_live_receipts_lean(guard.connection()));
  return receipts::margin_purchase_balances(receipts, excluding, std::nullopt);
}

// The title and the column heads are written even when there are no sales. Rows keep the order of
// the spans.
std::string write_margin_records(std::span<const receipts::MarginSaleRow> sales,
                                 std::span<const records::MarginPurchase> open_purchases,
                                 std::string_view first_day, std::string_view last_day) {
  std::string bytes;
  csv_transfer::CsvWriter csv = csv_transfer::open_csv_writer(bytes);
  csv.write_record({"Moraven Aufzeichnungen zur Differenzbesteuerung (§ 25a Abs. 6 UStG)",
                    std::string(first_day) + " bis " + std::string(last_day)});
  csv.write_record(kBlankRecord);
  // The nine heads match the nine cells of each sale row by position, so a column must change in
  // both places.
  csv.write_record({"Rechnungsdatum", "Rechnungsnummer", "Kunde", "Gegenstand", "Verkaufspreis",
                    "Einkaufspreis", "Ankauf", "Bemessungsgrundlage", "Umsatzsteuer"});
  // Texts such as names and numbers of invoices go through `escape_csv_cell`; the date and the
  // formatted amounts are written directly.
  for (const receipts::MarginSaleRow& sale : sales)
    csv.write_record({sale.invoiceDate, escape_csv_cell(sale.invoiceNumber), escape_csv_cell(sale.vendor),
                      escape_csv_cell(sale.description), format_cents_comma(sale.saleCents),
                      format_cents_comma(sale.purchaseCents), escape_csv_cell(sale.purchase),
                      format_cents_comma(sale.marginNetCents), format_cents_comma(sale.vatCents)});
  // Without open purchases the text ends after the sales, with no blank record and no second
  // heading.
  if (open_purchases.empty()) return bytes;

  csv.write_record(kBlankRecord);
  csv.write_record(
      {"Ankäufe ohne Umsatzsteuer, die noch keine Rechnung mit Differenzbesteuerung ganz verkauft hat",
       std::string(last_day)});
  csv.write_record(
      {"Belegdatum", "Belegnummer", "Verkäufer", "Gegenstand", "Einkaufspreis", "davon verkauft"});
  // A purchase without a purpose gets an empty cell, which keeps the two amounts under their
  // heads.
  for (const records::MarginPurchase& purchase : open_purchases)
    csv.write_record({purchase.invoiceDate, escape_csv_cell(purchase.invoiceNumber),
                      escape_csv_cell(purchase.vendor), escape_csv_cell(purchase.purpose.value_or("")),
                      format_cents_comma(purchase.grossCents), format_cents_comma(purchase.soldCents)});
  return bytes;
}

}  // namespace moraven::accounting
