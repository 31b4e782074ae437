/*
 * Builds the yearly tax evaluation as CSV: a block of totals, then a table of the receipts behind
 * them. A receipt can belong to the year by its EÜR date, by its VAT date or by both, and these
 * two flags decide which euro cells are filled and what the type cell says. Receipts with several
 * VAT rates are spread over several lines. The export reads its inputs under the workspace lock,
 * releases it, and only then builds and writes the text. All sums are in whole cents.
 */
#include "exports/tax_evaluation_csv.hpp"

#include "accounting/datev_cases.hpp"
#include "accounting/depreciation.hpp"
#include "backup/export_guards.hpp"
#include "csv_transfer/cells.hpp"
#include "csv_transfer/csv_writer.hpp"
#include "i18n/translate.hpp"
#include "records/money.hpp"
#include "storage/files.hpp"
#include "tax/period_names.hpp"
#include "tax/gifts.hpp"
#include "tax/profile_settings.hpp"
#include "tax/receipt_class.hpp"
#include "tax/small_business.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"
#include "tax/year_report.hpp"
#include "workspace/settings.hpp"

namespace moraven::exports {

namespace {

using csv_transfer::escape_csv_cell;
using csv_transfer::format_cents_comma;

constexpr std::string_view kTitle =
    "Moraven Steuerauswertung nach Zahlungsdatum (Zufluss/Abfluss, Vorsteuer nicht nach Rechnungsdatum, § 13b "
    "UStG nach Steuerdatum)";

// Both ends belong to the range. Comparing text works because ISO dates sort like the days they
// name. A missing date lies in no range.
bool inside(const std::optional<std::string>& date, const tax::TextRange& range) {
  return date && range.from <= *date && *date <= range.to;
}

// Drafts and documents that are no invoices are left out of both the table and the VAT correction,
// so the two agree on which receipts exist.
bool counts_at_all(const records::Receipt& receipt) {
  return !tax::is_invoice_draft(receipt) && !tax::is_non_invoice_document(receipt);
}

// The VAT that payments moved across the year's end by § 11 EStG: counted in
// the EÜR of one year and in the VAT of another. Negated for the profit.
std::int64_t deferred_payment_vat_correction(std::span<const tax::SettledReceipt> rows,
                                             const tax::FiscalYearSettings& settings, const tax::TextRange& year) {
  std::int64_t sum = 0;
  for (const tax::SettledReceipt& row : rows) {
    const records::Receipt& receipt = row.receipt;
    if (!counts_at_all(receipt)) continue;
    const auto euer = tax::euer_date(row, settings);
    // Only a payment whose EÜR date differs from its payment date was moved; all others count in
    // the year they were paid and need no correction.
    if (euer == row.paymentDate || !euer || !row.paymentDate) continue;
    // Under reverse charge the supplier is not paid any VAT, so moving the payment moves none.
    if (receipt.taxPayment || receipt.taxCase == "reverse-charge") continue;
    const auto eur = tax::eur_amounts_for_payment(receipt, row.paidAmountEur);
    if (!eur) continue;
    // VAT received raises the sum, and deductible VAT paid lowers it, so one sign change at the
    // end serves income and expenses alike.
    const std::int64_t signed_vat = receipt.kind == "income" ? eur->vatCents : -eur->deductibleVatCents;
    const auto vat = tax::vat_date(row);
    // Take income with 19,00 VAT paid in early January 2024, its EÜR date in 2023 and its VAT date
    // in 2024. The report for 2023 adds 1900 and returns -1900, since its income holds VAT that
    // its VAT figures lack. The report for 2024 subtracts 1900 and returns +1900. If both dates
    // fall in the same year, neither line applies.
    if (inside(euer, year) && !inside(vat, year)) sum += signed_vat;
    if (inside(vat, year) && !inside(euer, year)) sum -= signed_vat;
  }
  return -sum;
}

// Either date brings a receipt into the table, except that a tax payment gets in by its EÜR date
// alone. Without a gross amount in euros it is left out.
bool is_table_receipt(const tax::SettledReceipt& row, const tax::FiscalYearSettings& settings,
                      const tax::TextRange& year) {
  if (!counts_at_all(row.receipt) || !tax::gross_eur(row)) return false;
  return inside(tax::euer_date(row, settings), year) || (!row.receipt.taxPayment && inside(tax::vat_date(row), year));
}

// One VAT-rate line of a receipt: its own amounts and, where known, its share of the euro figures.
struct TableLine {
  // None leaves the rate cell blank, which differs from a rate of 0.
  std::optional<double> rate;
  std::optional<records::MarginPart> margin;
  // In the receipt's own currency, unlike the two euro fields below.
  tax::RateShare amounts;
  // Set only when the receipt counts in the year's EÜR and the paid amount is known.
  std::optional<std::int64_t> paymentEurCents;
  // Set only when the VAT date lies in the year and the euro figures could be worked out.
  std::optional<tax::RateShare> eur;
};

// Net, VAT and deductible VAT in euro cents, kept together because they are either all known or
// all left blank.
struct EurTriple {
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  std::int64_t deductibleVatCents = 0;
};

// A split of the gross amount by the small-business dates takes precedence and carries no
// deductible VAT. Otherwise both the converted VAT and the net amount are needed; if one is
// missing, the result is none, so the table shows blanks and not misleading zeros.
std::optional<EurTriple> eur_triple(const tax::SettledReceipt& row, const tax::SmallBusinessEnds& ends) {
  if (const auto split = tax::vat_split_of_gross(row, ends)) return EurTriple{split->netCents, split->vatCents, 0};
  const auto eur = tax::eur_amounts_for_payment(row.receipt, row.paidAmountEur);
  const auto net = tax::net_eur_cents(row);
  if (!eur || !net) return std::nullopt;
  return EurTriple{*net, eur->vatCents, eur->deductibleVatCents};
}

// Gives one line for a receipt with a single rate and one per share for a receipt with several.
// The flags keep amounts out of years they do not belong to: no payment in euros without
// `euer_flag`, no euro net and VAT without `vat_flag`.
std::vector<TableLine> table_lines(const tax::SettledReceipt& row, bool euer_flag, bool vat_flag,
                                   const tax::SmallBusinessEnds& ends) {
  const records::Receipt& receipt = row.receipt;
  std::optional<std::int64_t> payment;
  if (row.paidAmountEur && euer_flag) payment = records::round_to_cents(*row.paidAmountEur * 100.0);
  std::optional<EurTriple> triple;
  if (vat_flag) triple = eur_triple(row, ends);
  const tax::RateShare whole{.rate = receipt.vatRate.value_or(0),
                             .grossCents = tax::euro_cents(receipt.grossAmount),
                             .netCents = tax::euro_cents(receipt.netAmount),
                             .vatCents = tax::euro_cents(receipt.vatAmount),
                             .deductibleVatCents = tax::euro_cents(receipt.deductibleVatAmount)};
  if (tax::vat_splits_of(receipt).empty()) {
    std::optional<tax::RateShare> eur;
    if (triple) eur = tax::RateShare{.netCents = triple->netCents, .vatCents = triple->vatCents,
                                     .deductibleVatCents = triple->deductibleVatCents};
    // The line takes the receipt's optional rate, not the 0 that `whole` falls back to, so an
    // unknown rate remains blank.
    return {{receipt.vatRate, std::nullopt, whole, payment, eur}};
  }
  // The same receipt is split twice, once in its own currency and once in euros, so that entry i
  // of both results refers to the same rate.
  const auto shares = tax::split_amounts_over_vat_rates(
      receipt, whole.grossCents, {whole.netCents, whole.vatCents, whole.deductibleVatCents}, true);
  // Zeros let the euro split run even when payment or euro figures are unknown. They never reach
  // the table, because the loop copies a euro share only if its source was known.
  const EurTriple zero;
  const EurTriple& t = triple ? *triple : zero;
  const auto eur_shares =
      tax::split_amounts_over_vat_rates(receipt, payment.value_or(0), {t.netCents, t.vatCents, t.deductibleVatCents}, true);
  std::vector<TableLine> lines;
  for (std::size_t i = 0; i < shares.size() && i < eur_shares.size(); ++i) {
    TableLine line{shares[i].rate, shares[i].margin, shares[i], std::nullopt, std::nullopt};
    if (payment) line.paymentEurCents = eur_shares[i].grossCents;
    if (triple) line.eur = eur_shares[i];
    lines.push_back(std::move(line));
  }
  return lines;
}

// The order of the checks decides: an asset purchase is named as such whatever else applies, and a
// tax payment comes before the plain income and expense words.
std::string type_word(const records::Receipt& receipt, const tax::AssetSaleSet& asset_sales) {
  if (receipt.asset) return "Anschaffung Anlagegut";
  if (receipt.taxPayment) return receipt.kind == "income" ? "Steuererstattung" : "Steuerzahlung";
  if (receipt.kind == "income") return asset_sales.contains(receipt.id) ? "Anlagenverkauf" : "Einnahme";
  return "Ausgabe";
}

// Tells the reader why a receipt is listed. For 2024, an expense counting only for VAT reads
// "Ausgabe (nur Steuer 2024)". One paid outside the year but placed in it by its EÜR date reads
// "Ausgabe (EÜR 2024)", and this wins even if the VAT date is in the year too. With payment, EÜR
// date and VAT date all in the year, the word stands alone.
std::string type_cell(const tax::SettledReceipt& row, bool euer_flag, bool vat_flag, std::string_view year,
                      const tax::TextRange& range, const tax::FiscalYearSettings& settings,
                      const tax::AssetSaleSet& asset_sales) {
  const std::string base = type_word(row.receipt, asset_sales);
  if (!euer_flag) return base + " (nur Steuer " + std::string(year) + ")";
  if (!inside(row.paymentDate, range)) return base + " (EÜR " + std::string(year) + ")";
  if (vat_flag) return base;
  // What remains was paid in the year but has its VAT elsewhere, so the other period is named. A
  // VAT date of 2025-01-03 is cut to "2025-01" and mapped to its fiscal year, which need not be
  // the calendar year. Without a usable date the key stays empty.
  std::string key;
  if (const auto vat = tax::vat_date(row); vat && vat->size() >= 7)
    if (const auto fiscal_year = tax::fiscal_year_of_month_key(settings, vat->substr(0, 7)))
      key = tax::period_key(*fiscal_year);
  return base + " (Steuer " + key + ")";
}

// The two parts of a margin sale have labels of their own and override the receipt's tax case, as
// both lines come from one receipt.
std::string tax_case_cell(const records::Receipt& receipt, const std::optional<records::MarginPart>& margin) {
  std::string key = accounting::tax_case_label_key(receipt.taxCase);
  if (margin == records::MarginPart::taxed) key = "core-labels.datevCase.income:margin-19";
  if (margin == records::MarginPart::rest) key = "core-labels.datevCase.income:margin-rest";
  return std::string(i18n::translate(i18n::Language::de, key));
}

std::string optional_cents(const std::optional<std::int64_t>& cents) {
  return cents ? format_cents_comma(*cents) : std::string();
}

// Whatever belongs to the whole receipt is repeated on each of its lines, so the number of table
// rows can exceed the number of receipts. The cells must keep the order of the 20 column names in
// `tax_evaluation_csv_text`.
void write_rows(csv_transfer::CsvWriter& writer, const tax::SettledReceipt& row, std::string_view year,
                const tax::TextRange& range, const reports::ReportInputs& inputs, const tax::AssetSaleSet& asset_sales) {
  const records::Receipt& receipt = row.receipt;
  const bool euer_flag = inside(tax::euer_date(row, inputs.settings), range);
  const auto vat = tax::vat_date(row);
  const bool vat_flag = inside(vat, range);
  const std::string type = type_cell(row, euer_flag, vat_flag, year, range, inputs.settings, asset_sales);
  for (const TableLine& line : table_lines(row, euer_flag, vat_flag, inputs.view.smallBusiness.ends)) {
    writer.write_record({
        type,
        escape_csv_cell(receipt.vendor),
        receipt.invoiceDate,
        row.paymentDate.value_or(""),
        vat.value_or(""),
        escape_csv_cell(receipt.invoiceNumber),
        escape_csv_cell(receipt.category),
        tax_case_cell(receipt, line.margin),
        format_cents_comma(line.amounts.netCents),
        line.rate ? format_cents_comma(records::round_to_cents(*line.rate * 100.0)) : std::string(),
        format_cents_comma(line.amounts.vatCents),
        format_cents_comma(line.amounts.deductibleVatCents),
        format_cents_comma(line.amounts.grossCents),
        receipt.currency,
        escape_csv_cell(receipt.notes),
        optional_cents(line.paymentEurCents),
        line.eur ? format_cents_comma(line.eur->netCents) : std::string(),
        line.eur ? format_cents_comma(line.eur->vatCents) : std::string(),
        line.eur ? format_cents_comma(line.eur->deductibleVatCents) : std::string(),
        receipt.privatePercent ? std::to_string(*receipt.privatePercent) : std::string(),
    });
  }
}

}  // namespace

// Both blocks are computed from the same `inputs` and range, so totals and table describe the same
// period. It touches neither database nor disk; all failures come from the year's key.
Result<std::string> tax_evaluation_csv_text(const reports::ReportInputs& inputs, std::string_view year,
                                            const reports::YearLines& allowances) {
  const tax::TextRange range = tax::period_range_of_key(year, inputs.settings);
  // An empty start date is how an unusable year key shows itself, and it is rejected before any
  // sums are made.
  if (range.from.empty()) return fail(i18n::translate("core-storage.reportYearInvalid"));
  const tax::Period period = TRY(tax::parse_period_key(year));
  const auto depreciation = accounting::compute_depreciation(inputs.rows, range.from, range.to);
  // The order matters: depreciation is computed first because its sums feed the categories, and
  // the allowance lines are then added to that result, so the totals printed below contain both.
  const tax::EuerOverview summary = tax::accumulate_report_lines(
      tax::euer_categories(inputs.rows, year, inputs.profile, accounting::depreciation_sums(depreciation.rows)),
      accounting::report_lines_of(allowances.lines));
  const std::int64_t deferred = deferred_payment_vat_correction(inputs.rows, inputs.settings, range);
  const std::int64_t gifts = -tax::gift_vat_correction(inputs.rows, inputs.profile, range);
  // Built once over all receipts, as each table row has to look up whether its income is the sale
  // of an asset.
  const tax::AssetSaleSet asset_sales = tax::asset_sale_set(inputs.rows);

  std::string bytes;
  auto writer = csv_transfer::open_csv_writer(bytes);
  writer.write_record({std::string(kTitle), tax::period_label(period, i18n::Language::de, inputs.settings)});
  const auto line = [&](std::string label, std::int64_t cents) {
    writer.write_record({std::move(label), format_cents_comma(cents)});
  };
  line("Einnahmen brutto", summary.income.totalCents);
  line("Ausgaben brutto", summary.expenses.totalCents);
  line("Vorläufiger Überschuss brutto", summary.surplusCents);
  line("Umsatzsteuer", summary.tax.outputVatCents);
  line("Umsatzsteuer Reverse Charge", summary.tax.reverseChargeVatCents);
  line("Abziehbare Vorsteuer", summary.tax.inputVatCents);
  line("davon Berichtigung Geschenke über 50 € (Kz 66)", gifts);
  line("Vorläufige Umsatzsteuer-Zahllast", summary.tax.vatBalanceCents);
  line("An das Finanzamt gezahlte Umsatzsteuer (EÜR Kz 186)", summary.taxPayments.vatPaidCents);
  line("Vom Finanzamt erstattete Umsatzsteuer (EÜR Kz 141)", summary.taxPayments.vatRefundedCents);
  line("Gezahlte Gewerbesteuer, nicht abziehbar (EÜR Kz 168)", summary.taxPayments.tradeTaxPaidCents);
  line("AfA Anlagegüter (EÜR Kz 130, 131)", summary.assets.afaCents);
  line("Geringwertige Wirtschaftsgüter (EÜR Kz 132)", summary.assets.gwgCents);
  line("Restbuchwerte ausgeschiedener Anlagegüter (EÜR Kz 135)", summary.assets.residualCents);
  for (const tax::AdjustmentRow& row : summary.adjustments) {
    // An adjustment with a form number shows it in the label; one without is marked as not being
    // an expense in the EÜR.
    const auto kz = reports::adjustment_kennzahl(row.lineId);
    line("Gewinnkorrektur: " + row.germanLabel + (kz ? " (EÜR Kz " + *kz + ")" : " (nicht als Ausgabe in der EÜR)"),
         row.cents);
  }
  // Left out when zero, which is the usual case of a year without moved payments.
  if (deferred != 0) line("Gewinnkorrektur: Umsatzsteuer nach § 11 EStG verschobener Zahlungen", deferred);
  // Missing yearly figures do not stop the export. The notice stands directly above the profit, so
  // that the number is not read as complete.
  if (allowances.error) writer.write_record({"Hinweis: Jahresangaben fehlen im Gewinn", *allowances.error});
  line("Vorläufiger Gewinn", summary.profitCents);
  // A record with one empty cell separates the totals from the table.
  writer.write_record({""});
  writer.write_record({"Typ", "Geschäftspartner", "Rechnungsdatum", "Zahlungsdatum", "Steuerdatum",
                       "Rechnungsnummer", "Kategorie", "Steuerfall", "Nettobetrag", "Umsatzsteuersatz",
                       "Umsatzsteuer", "Abziehbare Vorsteuer", "Bruttobetrag", "Währung", "Notizen",
                       "Zahlungsbetrag EUR", "Nettobetrag EUR", "Umsatzsteuer EUR", "Abziehbare Vorsteuer EUR",
                       "Privatanteil %"});
  for (const tax::SettledReceipt& row : inputs.rows)
    if (is_table_receipt(row, inputs.settings, range)) write_rows(writer, row, year, range, inputs, asset_sales);
  return bytes;
}

Status export_tax_evaluation(const std::filesystem::path& target, const reports::ReportInputs& inputs,
                             std::string_view year, const reports::YearLines& allowances) {
  // If the text cannot be built, this returns before the write, and an existing file at the target
  // keeps its contents.
  const std::string bytes = TRY(tax_evaluation_csv_text(inputs, year, allowances));
  return storage::write_file_atomically(target, bytes);
}

Status export_tax_csv(storage::Storage& storage, const std::filesystem::path& target, std::string_view year) {
  auto workspace = TRY(storage.read_workspace());
  // Checked before anything is read, so a target inside the workspace is refused early.
  TRY(backup::refuse_export_into_workspace(workspace.root(), target));
  reports::ReportInputs inputs;
  reports::YearLines allowances;
  {
    // Profile, receipts and allowances are read under one lock and so belong to the same state.
    // The lock ends with the block, before the file is built and written.
    auto guard = TRY(storage.lock_workspace_connection());
    inputs.profile = TRY(workspace::load_accounting_profile(guard.connection()));
    // The steps build on each other: the settings come from the profile, and the allowance lines
    // need the inputs with the receipts already loaded.
    inputs.settings = tax::fiscal_settings_of(inputs.profile);
    TRY(reports::read_report_receipts(storage, guard.connection(), inputs));
    // No TRY here: a problem with the yearly figures travels inside `allowances` and ends up as
    // the notice row in the text.
    allowances = reports::year_allowance_lines(inputs, year);
  }
  return export_tax_evaluation(target, inputs, year, allowances);
}

}  // namespace moraven::exports
