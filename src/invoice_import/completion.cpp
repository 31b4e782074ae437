#include "invoice_import/completion.hpp"

#include <algorithm>
#include <cmath>

#include "i18n/translate.hpp"
#include "invoice_import/reading_rules.hpp"
#include "master_data/keys.hpp"
#include "receipts/validation.hpp"
#include "records/money.hpp"
#include "tax/country.hpp"

namespace moraven::invoice_import {

namespace {

constexpr double kRateTolerance = 0.0001;
constexpr double kZeroVatTolerance = 0.011;
constexpr double kLineTotalTolerance = 0.02;
constexpr double kTotalsTolerance = 0.011;

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

bool is_currency_code(const std::string& code) {
  return code.size() == 3 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The tolerances are in currency units; the slack keeps binary rounding of
// the decimal amounts (100.02 − 100.00 is a hair above 0.02) from deciding.
bool close(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance + 1e-9; }

bool is_no_tax_code(const std::optional<std::string>& code) {
  return code == "E" || code == "O" || code == "Z";
}

// The line rates, each kept once (within the rate tolerance), in line order.
std::vector<double> distinct_line_rates(const std::vector<ImportedEInvoiceLine>& lines) {
  std::vector<double> rates;
  for (const ImportedEInvoiceLine& line : lines)
    if (line.vat_rate && std::none_of(rates.begin(), rates.end(), [&](double kept) {
          return close(kept, *line.vat_rate, kRateTolerance);
        }))
      rates.push_back(*line.vat_rate);
  return rates;
}

bool same_category(const TaxCategoryEntry& a, const TaxCategoryEntry& b) {
  const bool same_rate =
      (!a.rate && !b.rate) || (a.rate && b.rate && close(*a.rate, *b.rate, kRateTolerance));
  return a.category_code == b.category_code && same_rate;
}

std::vector<TaxCategoryEntry> distinct_categories(const std::vector<TaxCategoryEntry>& categories) {
  std::vector<TaxCategoryEntry> distinct;
  for (const TaxCategoryEntry& entry : categories)
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const auto& kept) { return same_category(kept, entry); }))
      distinct.push_back(entry);
  return distinct;
}

bool rate_in_range(double rate) { return rate >= 0 && rate <= 100; }  // false for NaN

bool has_split_of_rate(const std::vector<records::VatSplit>& splits, double rate) {
  return std::any_of(splits.begin(), splits.end(),
                     [&](const records::VatSplit& split) { return split.rate == rate; });
}

bool is_german_seller(const ImportedEInvoice& invoice) {
  return tax::country_code_for_vat(invoice.seller_country.value_or(""), invoice.seller_vat_id.value_or(""))
             .countryClass == tax::CountryClass::germany;
}

std::optional<std::vector<records::VatSplit>> splits_of_breakdown(const ImportedEInvoice& invoice,
                                                                  const std::vector<double>& line_rates) {
  std::vector<records::VatSplit> splits;
  for (const TaxBreakdownEntry& entry : invoice.tax_breakdown) {
    if (!entry.taxable_amount || !entry.tax_amount || !entry.category_code ||
        entry.category_code->size() != 1)
      return std::nullopt;
    double rate = 0;
    if (is_no_tax_code(entry.category_code)) {
      if (*entry.tax_amount != 0) return std::nullopt;
    } else if (entry.category_code == "S" && entry.rate) {
      rate = *entry.rate;
    } else {
      return std::nullopt;
    }
    auto same = std::find_if(splits.begin(), splits.end(),
                             [&](const records::VatSplit& split) { return split.rate == rate; });
    if (same == splits.end()) {
      splits.push_back({.rate = rate, .netAmount = *entry.taxable_amount, .vatAmount = *entry.tax_amount});
    } else if (rate == 0) {
      same->netAmount += *entry.taxable_amount;
    } else {
      return std::nullopt;
    }
  }
  for (double rate : line_rates)
    if (!has_split_of_rate(splits, rate)) return std::nullopt;
  for (const TaxCategoryEntry& category : invoice.tax_categories) {
    const bool covered = is_no_tax_code(category.category_code)
                             ? has_split_of_rate(splits, 0)
                             : category.rate && has_split_of_rate(splits, *category.rate);
    if (!covered) return std::nullopt;
  }
  if (!receipts::validate_vat_splits(splits, invoice.net_amount.value_or(0), invoice.vat_amount.value_or(0),
                                     invoice.gross_amount.value_or(0)))
    return std::nullopt;
  return splits;
}

}  // namespace

Status check_amount_currencies(const xml::XmlElement& root, const std::optional<std::string>& currency,
                               const std::optional<std::string>& tax_currency) {
  if (!currency) return {};
  // Walked by hand so that each element's parent is known.
  const auto visit = [&](const auto& self, const xml::XmlElement& element,
                         const xml::XmlElement* parent) -> bool {
    const std::optional<std::string_view> stated = element.attribute("currencyID");
    if (element.localName.ends_with("Amount") && stated && !equals_ignoring_ascii_case(*stated, *currency)) {
      const bool vat_total =
          element.localName == "TaxTotalAmount" ||
          (element.localName == "TaxAmount" && parent != nullptr && parent->localName == "TaxTotal");
      if (!tax_currency || !equals_ignoring_ascii_case(*stated, *tax_currency) || !vat_total) return false;
    }
    for (const xml::XmlElement* child : element.child_elements())
      if (!self(self, *child, &element)) return false;
    return true;
  };
  if (!visit(visit, root, nullptr)) return refuse("core-receipts.amountCurrencyMismatch");
  return {};
}

Result<std::vector<records::VatSplit>> vat_splits_from_breakdown(const ImportedEInvoice& invoice,
                                                                 const std::vector<double>& line_rates) {
  if (auto splits = splits_of_breakdown(invoice, line_rates)) return std::move(*splits);
  return refuse("core-receipts.eInvoiceSplitsIncomplete");
}

Result<ImportedEInvoice> complete_e_invoice(ImportedEInvoice invoice) {
  if (!invoice.seller_name || !invoice.invoice_number || !invoice.invoice_date || !invoice.currency ||
      !invoice.net_amount || !invoice.vat_amount || !invoice.gross_amount ||
      !is_currency_code(*invoice.currency))
    return refuse("core-receipts.eInvoiceCoreFieldsMissing");
  if (invoice.lines.empty()) return refuse("core-receipts.eInvoiceWithoutLines");
  for (const ImportedEInvoiceLine& line : invoice.lines)
    if (master_data::trim_text(line.description).empty()) return refuse("core-receipts.eInvoiceLineInvalid");

  const std::vector<double> line_rates = distinct_line_rates(invoice.lines);
  const std::vector<TaxCategoryEntry> categories = distinct_categories(invoice.tax_categories);
  if (line_rates.size() > 1 || categories.size() > 1) {
    for (const TaxCategoryEntry& category : categories)
      if (!is_no_tax_code(category.category_code) && category.category_code != "S")
        return refuse("core-receipts.eInvoiceMixedCategories");
    invoice.vat_splits = TRY(vat_splits_from_breakdown(invoice, line_rates));
    invoice.vat_rate.reset();
    invoice.tax_case = "standard";
  } else {
    if (!invoice.vat_rate && !line_rates.empty()) invoice.vat_rate = line_rates.front();
    if (invoice.vat_rate && !rate_in_range(*invoice.vat_rate))
      return refuse("core-receipts.eInvoiceRateInvalid");
    if (!line_rates.empty() && !rate_in_range(line_rates.front()))
      return refuse("core-receipts.eInvoiceRateInvalid");
    if (invoice.vat_rate && !line_rates.empty() &&
        !close(*invoice.vat_rate, line_rates.front(), kRateTolerance))
      return refuse("core-receipts.lineRateMismatch");
  }

  if ((invoice.tax_case == "small-business" || invoice.tax_case == "tax-exempt") &&
      !is_german_seller(invoice))
    invoice.tax_case = "unassigned";
  const bool has_vat = !close(*invoice.vat_amount, 0, kZeroVatTolerance);
  if (invoice.tax_case == "unassigned" && has_vat) return refuse("core-receipts.eInvoiceUnmappedCategory");
  if ((invoice.tax_case == "small-business" || invoice.tax_case == "reverse-charge" ||
       invoice.tax_case == "tax-exempt") &&
      has_vat)
    return refuse("core-receipts.taxCaseVatMismatch");

  if (!invoice.line_total) return refuse("core-receipts.eInvoiceWithoutLineTotal");
  double line_sum = 0;
  for (const ImportedEInvoiceLine& line : invoice.lines) line_sum += line.net_amount;
  if (!close(line_sum, *invoice.line_total, kLineTotalTolerance))
    return refuse("core-receipts.lineTotalMismatch");
  if (invoice.vat_amount_eur && records::round_to_cents(*invoice.vat_amount_eur * 100) == 0 && has_vat)
    return refuse("core-receipts.eInvoiceZeroEurVat");
  if (!close(*invoice.net_amount + *invoice.vat_amount, *invoice.gross_amount, kTotalsTolerance))
    return refuse("core-receipts.eInvoiceAmountsInconsistent");
  return invoice;
}

}  // namespace moraven::invoice_import
