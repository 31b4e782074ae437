#include "invoice_import/syntax_readers.hpp"

#include "i18n/translate.hpp"
#include "invoice_import/reading_rules.hpp"

namespace moraven::invoice_import {

Result<ImportedEInvoiceLine> read_line(const LineElements& elements, double sign) {
  const std::optional<double> quantity = element_amount(elements.quantity);
  if (!quantity) return fail(i18n::translate("core-receipts.lineQuantityInvalid"));
  ImportedEInvoiceLine line{.quantity = *quantity};
  // Texts of the record are never empty: an empty unit code is none.
  if (auto unit = elements.quantity->attribute("unitCode"); unit && !unit->empty())
    line.unit_code = std::string(*unit);
  line.description = descendant_text(elements.item, "Name")
                         .or_else([&] { return descendant_text(elements.item, "Description"); })
                         .value_or("");
  line.line_id = elements.line_id;
  const std::optional<double> net = element_amount(elements.net_amount);
  if (!net) return fail(i18n::translate("core-receipts.lineNetInvalid"));
  line.net_amount = *net * sign;
  line.vat_rate = element_amount(elements.vat_rate);
  return line;
}

std::optional<double> vat_total_in_currency(const std::vector<const xml::XmlElement*>& totals,
                                            const std::optional<std::string>& currency, double sign) {
  if (!currency) return std::nullopt;
  for (const xml::XmlElement* total : totals) {
    const std::optional<std::string_view> stated = total->attribute("currencyID");
    if (!stated || equals_ignoring_ascii_case(*stated, *currency))
      return times_sign(element_amount(total), sign);
  }
  return std::nullopt;
}

Result<std::optional<double>> eur_vat_total(const std::vector<const xml::XmlElement*>& totals,
                                            const std::optional<std::string>& currency,
                                            const std::optional<std::string>& tax_currency, double sign) {
  if (tax_currency != "EUR" || currency == "EUR") return std::nullopt;
  const xml::XmlElement* in_eur = nullptr;
  for (const xml::XmlElement* total : totals) {
    const std::optional<std::string_view> stated = total->attribute("currencyID");
    if (!stated || !equals_ignoring_ascii_case(*stated, "EUR")) continue;
    if (in_eur != nullptr) return fail(i18n::translate("core-receipts.eurVatTwice"));
    in_eur = total;
  }
  if (in_eur == nullptr) return std::nullopt;
  return times_sign(element_amount(in_eur), sign);
}

}  // namespace moraven::invoice_import
