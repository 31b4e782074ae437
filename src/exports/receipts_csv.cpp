/*
 * Turns receipt rows into German CSV text and writes it to a file chosen by the user. The export
 * first checks the target, then reads the rows and applies the optional filter under one workspace
 * lock, and writes the file once the lock is released. Text building is separate from reading and
 * writing, so it works on any span of rows. Header and cells are matched by position alone.
 */
#include "exports/receipts_csv.hpp"

#include <set>

#include "accounting/datev_cases.hpp"
#include "backup/export_guards.hpp"
#include "core/clock.hpp"
#include "csv_transfer/cells.hpp"
#include "csv_transfer/csv_writer.hpp"
#include "i18n/translate.hpp"
#include "listing/selection.hpp"
#include "listing/snapshot.hpp"
#include "listing/view.hpp"
#include "receipts/delivery.hpp"
#include "records/money.hpp"
#include "storage/files.hpp"
#include "tax/dates.hpp"

namespace moraven::exports {

namespace {

using csv_transfer::escape_csv_cell;
using csv_transfer::format_cents_comma;

// Rounds to whole cents before formatting, so 1234.5 becomes 123450 and then "1234,50". The VAT
// rate takes the same path: 19 gives "19,00".
std::string amount(double euros) { return format_cents_comma(records::round_to_cents(euros * 100.0)); }

// An unknown amount stays blank, which keeps it apart from a real "0,00".
std::string optional_amount(const std::optional<double>& euros) { return euros ? amount(*euros) : std::string(); }

// The separator depends on whether the text so far is empty, so "Anna" and "Ben" give "Anna; Ben"
// and an empty list gives an empty cell.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : "; ") + name;
  return out;
}

// There is no default branch, so a compiler can warn when a status is added without a word for it.
// `none` leaves the switch and gets the dash.
std::string_view payment_status_word(records::PaymentStatus status) {
  switch (status) {
    case records::PaymentStatus::open:
      return "Offen";
    case records::PaymentStatus::partlyPaid:
      return "Teilbezahlt";
    case records::PaymentStatus::overdue:
      return "Überfällig";
    case records::PaymentStatus::paid:
      return "Bezahlt";
    case records::PaymentStatus::cancelled:
      return "Storniert";
    case records::PaymentStatus::none:
      break;
  }
  return "—";
}

// The order must match the header in `receipts_csv_text`; a new column has to be added at the same
// position in both. Free text goes through `escape_csv_cell`, so that a vendor named =HYPERLINK(1)
// arrives in the spreadsheet as text. Lists are joined first and escaped once as a whole, because
// only the start of the finished cell matters for that.
std::vector<std::string> row_cells(const records::ReceiptListRow& row) {
  // Unknown and zero charges are treated alike and leave the cell blank. The value is already in
  // cents, so it is formatted directly instead of through `amount`.
  const std::int64_t reminders = receipts::sent_reminder_charges(row).value_or(0);
  return {
      std::string(row.kind == "income" ? "Einnahme" : "Ausgabe"),
      escape_csv_cell(row.vendor),
      row.invoiceDate,
      row.dueDate.value_or(""),
      row.paymentDate.value_or(""),
      escape_csv_cell(row.invoiceNumber),
      amount(row.netAmount),
      optional_amount(row.vatRate),
      amount(row.vatAmount),
      amount(row.deductibleVatAmount),
      std::string(i18n::translate(i18n::Language::de, accounting::tax_case_label_key(row.taxCase))),
      amount(row.grossAmount),
      row.currency,
      escape_csv_cell(row.category),
      escape_csv_cell(row.status),
      escape_csv_cell(row.notes),
      escape_csv_cell(row.originalFileName.value_or("")),
      escape_csv_cell(row.filedPath.value_or("")),
      row.id,
      optional_amount(row.paymentAmountEur),
      std::string(payment_status_word(row.paymentStatus)),
      optional_amount(row.vatAmountEur),
      row.privatePercent ? std::to_string(*row.privatePercent) : std::string(),
      row.giftRecipients ? escape_csv_cell(joined(*row.giftRecipients)) : std::string(),
      reminders != 0 ? format_cents_comma(reminders) : std::string(),
      std::string(row.recurring.value_or(false) ? "ja" : ""),
      escape_csv_cell(row.purpose.value_or("")),
      row.entertainment ? escape_csv_cell(row.entertainment->occasion) : std::string(),
      row.entertainment ? escape_csv_cell(joined(row.entertainment->participants)) : std::string(),
      row.travel ? escape_csv_cell(row.travel->occasion) : std::string(),
      row.travel ? escape_csv_cell(row.travel->destination) : std::string(),
      row.breakfast ? amount(row.breakfast->amount) : std::string(),
  };
}

}  // namespace

// The header is written even when there are no rows, so an empty export is still a valid table.
std::string receipts_csv_text(std::span<const records::ReceiptListRow> rows) {
  std::string bytes;
  auto writer = csv_transfer::open_csv_writer(bytes);
  writer.write_record({"Typ", "Geschäftspartner", "Rechnungsdatum", "Fälligkeitsdatum", "Zahlungsdatum",
                       "Rechnungsnummer", "Nettobetrag", "Umsatzsteuersatz", "Umsatzsteuer", "Abziehbare Vorsteuer",
                       "Steuerfall", "Bruttobetrag", "Währung", "Kategorie", "Status", "Notizen", "Originaldatei",
                       "Ablagepfad", "Beleg-ID", "Zahlungsbetrag EUR", "Zahlungsstatus", "Umsatzsteuer EUR",
                       "Privatanteil %", "Beschenkte", "Mahnkosten und Verzugszinsen EUR",
                       "Regelmäßig wiederkehrend", "Wofür", "Anlass der Bewirtung", "Teilnehmer der Bewirtung",
                       "Anlass der Reise", "Reiseziel", "Frühstück brutto"});
  for (const auto& row : rows) writer.write_record(row_cells(row));
  return bytes;
}

// The whole text exists before the file is touched, and the atomic write keeps a half-written
// export from appearing under the target's name.
Status export_receipts_csv(const std::filesystem::path& target, std::span<const records::ReceiptListRow> rows) {
  return storage::write_file_atomically(target, receipts_csv_text(rows));
}

Status export_receipts(storage::Storage& storage, const std::filesystem::path& target,
                       const std::optional<records::ReceiptPageRequest>& filter) {
  auto workspace = TRY(storage.read_workspace());
  // Both checks on the target come before the lock and the reading, so a refused export costs
  // nothing and creates no file.
  TRY(backup::refuse_export_into_workspace(workspace.root(), target));
  (void)TRY(backup::check_parent_folder(target));
  std::vector<records::ReceiptListRow> rows;
  {
    // Snapshot, rows and filter share one lock, so they describe the same state. The block ends
    // before the file is written, which keeps a slow disk from holding up other users of the
    // connection.
    auto guard = TRY(storage.lock_workspace_connection());
    auto& connection = guard.connection();
    // Taken once and used for both the rows and the filter, so an export running over midnight
    // does not mix two days.
    const tax::Date today = Clock::system().today();
    const auto snapshot = TRY(listing::cached_receipt_snapshot(storage.read_cache(), connection));
    rows = TRY(listing::load_listing_receipts(connection, *snapshot, tax::format_iso_date(today)));
    if (filter) {
      // The filter yields ids only. Erasing the rows that are not among them keeps the remaining
      // ones in list order, and a filter that matches nothing leaves just the header.
      const std::set<std::string> kept = TRY(listing::select_receipts_by_filter(connection, *filter, *snapshot, today));
      std::erase_if(rows, [&](const records::ReceiptListRow& row) { return !kept.contains(row.id); });
    }
  }
  return export_receipts_csv(target, rows);
}

}  // namespace moraven::exports
