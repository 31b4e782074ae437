#include "invoice_import/completion.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

bool is_empty_entry(const TaxBreakdownEntry& entry) {
  return entry.taxable_amount == 0.0 && entry.tax_amount == 0.0;
}

bool has_rate(const std::vector<double>& rates, double rate) {
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

std::int64_t cents_of(double amount) { return records::round_to_cents(amount * 100); }

// One split alone must carry the totals to the cent, as several must.
bool single_split_matches(const records::VatSplit& split, const ImportedEInvoice& invoice) {
  return cents_of(split.netAmount) == cents_of(invoice.net_amount.value_or(0)) &&
         cents_of(split.vatAmount) == cents_of(invoice.vat_amount.value_or(0)) &&
         cents_of(split.netAmount) + cents_of(split.vatAmount) == cents_of(invoice.gross_amount.value_or(0));
}

// The standard rounds each rate's taxable amount on its own (to within a unit
// of the lines of that rate), so the rates' taxable amounts may add up to a
// cent per rate more or less than the net total, which the lines make. Those
// rounding cents go to the splits whose lines' sum they come from, any rest
// to the largest split, so that the splits add up to the invoice's net; the
// tax of every rate stays as stated.
void reconcile_split_nets(std::vector<records::VatSplit>& splits, const ImportedEInvoice& invoice) {
  std::int64_t difference = cents_of(invoice.net_amount.value_or(0));
  for (const records::VatSplit& split : splits) difference -= cents_of(split.netAmount);
  if (difference == 0 || std::llabs(difference) > static_cast<std::int64_t>(splits.size())) return;
  const auto move = [&](records::VatSplit& split, std::int64_t amount) {
    split.netAmount = static_cast<double>(cents_of(split.netAmount) + amount) / 100;
    difference -= amount;
  };
  for (records::VatSplit& split : splits) {
    std::int64_t lines = 0;
    for (const ImportedEInvoiceLine& line : invoice.lines)
      if (line.vat_rate && close(*line.vat_rate, split.rate, kRateTolerance))
        lines += cents_of(line.net_amount);
    const std::int64_t gap = lines - cents_of(split.netAmount);
    if (difference != 0 && gap != 0 && (gap > 0) == (difference > 0))
      move(split, gap > 0 ? std::min(gap, difference) : std::max(gap, difference));
  }
  if (difference == 0) return;
  move(*std::max_element(
           splits.begin(), splits.end(),
           [](const auto& a, const auto& b) { return std::fabs(a.netAmount) < std::fabs(b.netAmount); }),
       difference);
}

// A category listed with nothing in it (taxable amount and tax both 0) adds
// no split: a zero split is no split a receipt can hold. Its rate still
// counts as stated, for its categories and for lines of it without amount.
std::optional<std::vector<records::VatSplit>> splits_of_breakdown(const ImportedEInvoice& invoice,
                                                                  const std::vector<double>& line_rates) {
  std::vector<records::VatSplit> splits;
  std::vector<double> empty_rates;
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
    if (is_empty_entry(entry)) {
      empty_rates.push_back(rate);
      continue;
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
  if (splits.empty()) return std::nullopt;
  const auto stated = [&](double rate) {
    return has_split_of_rate(splits, rate) || has_rate(empty_rates, rate);
  };
  for (double rate : line_rates) {
    if (has_split_of_rate(splits, rate)) continue;
    if (!has_rate(empty_rates, rate)) return std::nullopt;
    // Lines of an empty category must be empty too.
    for (const ImportedEInvoiceLine& line : invoice.lines)
      if (line.vat_rate && close(*line.vat_rate, rate, kRateTolerance) && line.net_amount != 0)
        return std::nullopt;
  }
  for (const TaxCategoryEntry& category : invoice.tax_categories) {
    const bool covered =
        is_no_tax_code(category.category_code) ? stated(0) : category.rate && stated(*category.rate);
    if (!covered) return std::nullopt;
  }
  reconcile_split_nets(splits, invoice);
  if (splits.size() == 1) {
    if (!single_split_matches(splits.front(), invoice)) return std::nullopt;
  } else if (!receipts::validate_vat_splits(splits, invoice.net_amount.value_or(0),
                                            invoice.vat_amount.value_or(0),
                                            invoice.gross_amount.value_or(0))) {
    return std::nullopt;
  }
  return splits;
}

// The tax case of an invoice whose breakdown left one rate with amounts: that
// of its category, as if the empty ones had not been listed.
std::optional<std::string> tax_case_of_single_split(const ImportedEInvoice& invoice) {
  const auto kept = std::find_if(invoice.tax_breakdown.begin(), invoice.tax_breakdown.end(),
                                 [](const TaxBreakdownEntry& entry) { return !is_empty_entry(entry); });
  const std::optional<std::string> code = kept->category_code;
  if (code == "S") return "standard";
  if (code == "Z") return "unassigned";
  // "E" or "O": the reader's case when it came from a category without tax (it
  // may have recognised a small business), otherwise an exemption.
  if (invoice.tax_case == "tax-exempt" || invoice.tax_case == "small-business") return invoice.tax_case;
  return "tax-exempt";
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
    std::vector<records::VatSplit> splits = TRY(vat_splits_from_breakdown(invoice, line_rates));
    if (splits.size() == 1) {
      // The other categories were empty: a receipt of one rate.
      invoice.vat_rate = splits.front().rate;
      invoice.tax_case = tax_case_of_single_split(invoice);
    } else {
      invoice.vat_splits = std::move(splits);
      invoice.vat_rate.reset();
      invoice.tax_case = "standard";
    }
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
