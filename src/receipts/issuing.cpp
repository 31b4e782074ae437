/*
 * Issues generated documents: it checks the receipt, files its PDF and stores the row. Saving an
 * invoice takes the workspace and the connection, stores the logo, checks the payments and passes
 * the receipt to the invoice rules, which lead into the general issuing step. There the PDF is
 * written as an original and copied to its filing place before the row is stored, and both files
 * are removed if storing fails. The receipt travels by value, so a failed attempt leaves the
 * caller's copy as it was.
 */
#include "receipts/issuing.hpp"

#include <chrono>
#include <cmath>
#include <system_error>

#include "database/io_error.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/journal.hpp"
#include "receipts/logo.hpp"
#include "receipts/margin_scheme.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "receipts/validation.hpp"
#include "sales_documents/invoices_from_quotes.hpp"
#include "sales_documents/quote_versions.hpp"
#include "storage/files.hpp"
#include "tax/partner_vat.hpp"
#include "tax/receipt_class.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::receipts {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// The error_code overload keeps a failed removal from throwing, so the failure that led to the
// cleanup is the one reported.
void remove_quietly(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
}

std::optional<std::chrono::year_month_day> parse_date(const records::Value* value) {
  // The format test must come before the conversions, because std::stoi throws on text without
  // leading digits. "2026-08-21" is then cut into 2026, 8 and 21.
  if (value == nullptr || !value->is_string() || !is_iso_date(value->as_string())) return std::nullopt;
  const std::string& t = value->as_string();
  return std::chrono::year_month_day{std::chrono::year{std::stoi(t.substr(0, 4))},
                                     std::chrono::month{static_cast<unsigned>(std::stoi(t.substr(5, 2)))},
                                     std::chrono::day{static_cast<unsigned>(std::stoi(t.substr(8, 2)))}};
}

// Either a low mileage or a recent first use is enough. A missing or non-numeric kilometres field
// gives false before the dates are looked at.
bool vehicle_is_new(const Receipt& receipt) {
  const records::Value* vehicle = tax::invoice_data_field(receipt, "newVehicle");
  if (vehicle == nullptr || !vehicle->is_object()) return false;
  const records::Value* kilometres = vehicle->find("kilometres");
  if (kilometres == nullptr || !kilometres->is_number()) return false;
  const double km = kilometres->as_double();
  // Exactly 6000 still counts as new. A negative mileage proves nothing and leaves the decision to
  // the dates.
  if (!(km < 0) && km <= 6000) return true;
  const auto first_use = parse_date(vehicle->find("firstUse"));
  // The end of the service period serves as the supply date; it is wrapped in a Value so that
  // parse_date can check it like the first use.
  const records::Value supply_text(tax::service_period_of(receipt).second);
  const auto supply = parse_date(&supply_text);
  if (!first_use || !supply) return false;
  const std::chrono::year_month month =
      std::chrono::year_month{first_use->year(), first_use->month()} + std::chrono::months{6};
  std::chrono::year_month_day limit = month / first_use->day();
  // Adding months can reach a day that does not exist. First use on 2025-08-31 gives 2026-02-31,
  // which becomes 2026-02-28, and a supply on that very day still counts as new.
  if (!limit.ok()) limit = limit.year() / limit.month() / std::chrono::last;
  return std::chrono::sys_days{*supply} <= std::chrono::sys_days{limit};
}

// Compares the tax case with the kind of supply and the recipient's country, and the first rule
// broken decides the message. A receipt without a recipient passes, since there is no country to
// compare.
Status check_eu_supplies(const Receipt& receipt) {
  const tax::CountryTaxClass recipient = tax::partner_vat_country_class(receipt);
  if (recipient.countryClass == tax::CountryClass::no_recipient) return {};
  const bool goods = receipt.category == "Warenverkauf" || receipt.category == "Anlagenverkauf";
  const bool eu = recipient.countryClass == tax::CountryClass::eu_member ||
                  recipient.countryClass == tax::CountryClass::northern_ireland;
  // The recipient's flag counts only together with an EU member state or Northern Ireland; for
  // other countries it is treated as unset.
  const bool flag = eu && recipient.flag;
  // This branch returns on each path, so new vehicles skip the general rules below. They need a
  // goods category and an EU or Northern Ireland buyer without the flag, while an ordinary
  // intra-EU supply needs the flag set.
  if (tax::is_new_vehicle_supply(receipt)) {
    if (!goods) return refuse("core-receipts.intraEuSupplyOfServices");
    if (!eu || flag) return refuse("core-receipts.newVehicleBuyer");
    if (!vehicle_is_new(receipt)) return refuse("core-receipts.newVehicleNotNew");
    return {};
  }
  if (receipt.taxCase == "tax-exempt" && goods && flag)
    return refuse("core-receipts.goodsToEuBusinessIntraEuSupply");
  // Concerns goods going abroad; a recipient in neither group is not refused here.
  if (receipt.taxCase == "reverse-charge" && goods &&
      (eu || recipient.countryClass == tax::CountryClass::third_country))
    return refuse("core-receipts.goodsAbroadNoReverseCharge");
  if (receipt.taxCase == "intra-eu-supply") {
    if (!goods) return refuse("core-receipts.intraEuSupplyOfServices");
    if (!flag) return refuse("core-receipts.intraEuSupplyToEuBusiness");
  }
  return {};
}

}  // namespace

// The word becomes the start of the PDF's file name, hence the hyphens in place of spaces. German
// is used unless the language is exactly "en", and a type not listed here is named as an invoice.
std::string_view document_word(const Receipt& receipt) {
  const records::Value* language = tax::invoice_data_field(receipt, "language");
  const bool english = language != nullptr && language->is_string() && language->as_string() == "en";
  const std::string_view type = tax::document_type_of(receipt);
  if (type == "credit-note") return english ? "Credit-note" : "Gutschrift";
  if (type == "cancellation") return english ? "Cancellation" : "Stornorechnung";
  if (type == "quote") return english ? "Quote" : "Angebot";
  if (type == "order-confirmation") return english ? "Order-confirmation" : "Auftragsbestätigung";
  if (type == "delivery-note") return english ? "Delivery-note" : "Lieferschein";
  return english ? "Invoice" : "Rechnung";
}

// Numbers must be unique within a group, not across all documents. Quotes, order confirmations and
// delivery notes each form a group, and the remaining types share the invoice group: a quote may
// carry the number of an invoice, a credit note may not. The group computed here has to use the
// same names as the CASE in the query.
Result<std::optional<std::string>> number_in_use_by(database::Connection& connection,
                                                    const Receipt& receipt) {
  const std::string group = TRY(document_group_of_type(tax::document_type_of(receipt)));
  auto statement = TRY(connection.prepare(
      "SELECT vendor FROM receipts\n"
      "  WHERE invoice_number = ?1 AND id <> ?2 AND kind = 'income'\n"
      "  AND deleted_at IS NULL AND CASE COALESCE(document_type, 'invoice') WHEN 'quote' THEN 'quote' WHEN "
      "'order-confirmation' THEN 'order-confirmation' WHEN 'delivery-note' THEN 'delivery-note' ELSE "
      "'invoice' END "
      "= ?3\n"
      "  LIMIT 1"));
  // The receipt's own id is excluded, so storing it again under its number is no collision.
  TRY(statement.bind_all({receipt.invoiceNumber, receipt.id, group}));
  // An empty optional means the number is free, which keeps that answer apart from a failed query.
  if (!TRY(statement.step())) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(statement.text(0)));
}

Result<StoredPdf> store_generated_pdf(const fs::path& root, const FilingSettings& settings, Receipt& receipt,
                                      std::string_view word, std::string_view bytes) {
  // Both checks run before anything touches the disk, so a refusal here leaves no file behind.
  if (bytes.size() < 5 || !bytes.starts_with("%PDF-")) return refuse("core-receipts.generatedPdfInvalid");
  if (bytes.size() > kMaxGeneratedPdfBytes) return refuse("core-receipts.generatedPdfTooLarge");
  const std::string number = file_name_part(receipt.invoiceNumber, 40);
  StoredPdf stored;
  // The random part of the name keeps originals apart even when the same number is issued twice.
  stored.original = originals_dir(root) / "generated" / (number + "-" + database::new_uuid_v4() + ".pdf");
  if (auto error = storage::create_folder(stored.original.parent_path()))
    return fail(database::describe_io_error(error));
  TRY(storage::write_file_atomically(stored.original, bytes));
  receipt.originalFileName = std::string(word) + "_" + number + ".pdf";
  receipt.originalPath = stored.original.string();
  receipt.mimeType = "application/pdf";
  // Cleared before the filing path is sought, so the receipt no longer points to an earlier place.
  receipt.filedPath.reset();
  auto target = free_filing_path(receipt, settings);
  // Joins a missing target and a failed copy into one status, so that both lead to the same
  // removal of the original.
  Status copied =
      target ? storage::copy_file_atomically(stored.original, *target) : Status(fail(target.error()));
  if (!copied) {
    remove_quietly(stored.original);
    return fail(copied.error());
  }
  stored.filed = *target;
  // Path and status are set after the copy succeeded; a receipt marked as filed thus has its file.
  receipt.filedPath = target->string();
  receipt.status = "Abgelegt";
  stored.contentHash = storage::sha256_hex(bytes);
  return stored;
}

Status store_issued_document(database::Connection& connection, Receipt& receipt,
                             const std::string& content_hash) {
  // A taken number is refused with the name of the vendor on the other receipt, so the user can
  // find it.
  if (auto vendor = TRY(number_in_use_by(connection, receipt)))
    return fail(i18n::translate("core-receipts.numberTaken",
                                {{"number", receipt.invoiceNumber}, {"vendor", *vendor}}));
  return store_receipt_in_transaction(connection, receipt, content_hash, std::nullopt, std::nullopt);
}

// The cheap checks come first, then the files, then the row. After a failed store the files would
// belong to no receipt, so both are deleted.
Result<Receipt> issue_generated_document(database::Connection& connection, const fs::path& root,
                                         const FilingSettings& settings, Receipt receipt,
                                         std::string_view pdf) {
  TRY(ensure_receipt_unchanged(connection, receipt.id, receipt.versionEventId));
  // Has to precede the validation, so that the carried-over fields are checked too.
  TRY(carry_over_original_fields(connection, receipt, true));
  TRY(validate_receipt(receipt));
  if (receipt.kind != "income" || !receipt.invoiceData) return refuse("core-receipts.invoiceDataIncomplete");
  // Trimming first makes a number of blanks count as missing.
  if (master_data::trim_text(receipt.invoiceNumber).empty())
    return refuse("core-receipts.invoiceNumberMissing");
  const std::string_view word = document_word(receipt);
  const StoredPdf stored = TRY(store_generated_pdf(root, settings, receipt, word, pdf));
  if (auto done = store_issued_document(connection, receipt, stored.contentHash); !done) {
    remove_quietly(stored.original);
    remove_quietly(stored.filed);
    return fail(done.error());
  }
  return receipt;
}

Result<Receipt> issue_invoice(database::Connection& connection, const fs::path& root,
                              const FilingSettings& settings, Receipt receipt, std::string_view pdf) {
  // Order confirmations and delivery notes have the chain checks of their own commands.
  if (tax::is_order_confirmation(receipt) || tax::is_delivery_note(receipt))
    return refuse("core-receipts.chainDocumentFromQuote");
  // A receipt that cancels another is turned away here, because its own command issues it.
  if (receipt.cancelsReceiptId) return refuse("core-receipts.issuePreparedCancellationThroughCancel");
  if (tax::needs_eur_vat_amount(receipt) && !receipt.vatAmountEur)
    return refuse("core-receipts.eurVatMissing");
  // An invoice made from a quote or order confirmation agrees with its
  // source; a new quote version may replace the one it follows.
  TRY(sales_documents::check_invoice_from_source(connection, receipt, fetch_live_receipt));
  TRY(sales_documents::check_quote_replacement(connection, receipt, fetch_live_receipt));
  // Credit notes and documents that are no invoices skip the EU rules; credit notes have their own
  // check further down.
  if (!tax::is_non_invoice_document(receipt) && tax::document_type_of(receipt) != "credit-note")
    TRY(check_eu_supplies(receipt));
  if (has_margin_lines(receipt)) {
    // The live receipts are loaded only for invoices with margin lines, which spares the others
    // the full list.
    const std::vector<Receipt> live = TRY(list_live_receipts_lean(connection));
    TRY(margin_issue_checks(live, receipt));
  }
  if (tax::document_type_of(receipt) == "credit-note") TRY(check_credit_note(connection, receipt));
  return issue_generated_document(connection, root, settings, std::move(receipt), pdf);
}

// Holds the workspace guard and the connection until it returns, so checks, files and row belong
// to one locked run. The workspace is taken before the connection, in the same order as in
// forget_cloud_object.
Result<Receipt> save_generated_invoice(storage::Storage& storage, Receipt receipt, std::string_view pdf) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  // A reference into the guard, which must therefore outlive each use of root.
  const fs::path& root = guard.root();
  receipt = TRY(store_invoice_logo(connection.connection(), root, std::move(receipt), std::nullopt));
  // Comes before issuing, so a refusal because of payments happens before a PDF is written.
  TRY(ensure_payments_allow_change(connection.connection(), receipt, false));
  const FilingSettings settings = TRY(filing_settings_of(connection.connection(), root));
  Receipt issued = TRY(issue_invoice(connection.connection(), root, settings, std::move(receipt), pdf));
  // Runs after the row is stored and works on the receipt about to be returned.
  inline_invoice_logo(connection.connection(), root, issued);
  return issued;
}

}  // namespace moraven::receipts
