#pragma once
// What the program keeps of one UBL or CII e-invoice: the amounts as the
// document states them (in units of its currency, credit notes with their
// sign applied), the parties' names and tax ids, the dates, the lines and
// the VAT breakdown. The import turns it into a receipt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/receipt.hpp"

namespace moraven::invoice_import {

// The two source labels a reader result carries (the receipt's extractionSource).
inline constexpr std::string_view kSourceXrechnung = "xrechnung";
inline constexpr std::string_view kSourceZugferd = "zugferd";

struct ImportedEInvoiceLine {
  std::optional<double> vat_rate;  // percent
  std::string description;         // empty when the line names no item
  std::optional<std::string> line_id;
  std::optional<std::string> unit_code;  // the quantity's unitCode, as stated
  double quantity = 0;                   // as stated, never signed
  double net_amount = 0;                 // signed
  friend bool operator==(const ImportedEInvoiceLine&, const ImportedEInvoiceLine&) = default;
};

// One tax-category element of the document (header, breakdown or allowance).
struct TaxCategoryEntry {
  std::optional<std::string> category_code;  // as stated, not case-folded
  std::optional<double> rate;                // percent
  friend bool operator==(const TaxCategoryEntry&, const TaxCategoryEntry&) = default;
};

// One entry of the VAT breakdown: one rate of one category.
struct TaxBreakdownEntry {
  std::optional<double> rate;  // percent
  std::optional<double> taxable_amount;
  std::optional<double> tax_amount;
  std::optional<std::string> category_code;
  friend bool operator==(const TaxBreakdownEntry&, const TaxBreakdownEntry&) = default;
};

// Texts, when present, are never empty; dates are ISO texts YYYY-MM-DD.
struct ImportedEInvoice {
  std::optional<double> net_amount;
  std::optional<double> vat_amount;      // in the document currency
  std::optional<double> vat_amount_eur;  // of an invoice in another currency
  std::optional<double> vat_rate;        // absent when vat_splits is set
  std::optional<double> gross_amount;
  std::optional<double> prepaid_amount;  // as stated, never signed
  std::optional<double> payable_amount;  // as stated, never signed
  std::optional<double> line_total;      // the stated sum of the lines' net amounts
  std::vector<ImportedEInvoiceLine> lines;
  std::vector<TaxCategoryEntry> tax_categories;
  std::vector<TaxBreakdownEntry> tax_breakdown;
  std::optional<std::string> seller_name;
  std::optional<std::string> seller_vat_id;
  std::optional<std::string> seller_country;  // as stated, for example "DE"
  std::optional<std::string> invoice_number;
  std::optional<std::string> invoice_date;
  std::optional<std::string> due_date;
  std::optional<std::string> service_date;  // start of the service period, or the delivery date
  std::optional<std::string> service_end_date;
  std::optional<std::string> currency;                       // upper-case letters
  std::optional<std::vector<records::VatSplit>> vat_splits;  // only for several rates
  std::optional<std::string> type_code;
  std::optional<std::string> referenced_invoice_number;
  std::optional<std::string> seller_tax_number;
  std::optional<std::string> buyer_name;
  std::optional<std::string> buyer_vat_id;
  std::optional<std::string> tax_representative_vat_id;
  std::string source;  // kSourceXrechnung or kSourceZugferd
  // "standard", "small-business", "tax-exempt", "reverse-charge" or "unassigned"
  std::optional<std::string> tax_case;
  friend bool operator==(const ImportedEInvoice&, const ImportedEInvoice&) = default;
};

// The e-invoice summary in a receipt's extracted text is made of lines
// "label: value"; this appends one when the value is present.
void push_labeled_line(std::vector<std::string>& lines, std::string_view label,
                       const std::optional<std::string>& value);
// The number after "Bezug auf Rechnung: " on the first line of the summary
// that starts so (possibly empty); none without such a line.
std::optional<std::string> invoice_reference_in_summary(std::string_view summary);

}  // namespace moraven::invoice_import
