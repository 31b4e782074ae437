#pragma once
// Payment rows, contexts and look-ups for the tests of the VAT statement.

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "elster/vat_statement.hpp"
#include "records/receipt.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::elster {

// Readable failures: code, base, tax and date of a line.
inline void PrintTo(const VatField& field, std::ostream* os) {
  auto amount = [](const std::optional<std::int64_t>& cents) {
    return cents ? std::to_string(*cents) : std::string("-");
  };
  *os << "Kz " << field.code << " base " << amount(field.baseCents) << " tax " << amount(field.taxCents);
  if (field.date) *os << " date " << *field.date;
}

}  // namespace moraven::elster

namespace moraven::elster::testing {

// An EUR receipt dated 2026-03-10 with the given net and VAT; expenses
// deduct their VAT.
inline records::Receipt receipt(std::string id, std::string kind, std::string tax_case, double net,
                                double vat, std::optional<double> rate = 19.0) {
  records::Receipt r;
  r.id = std::move(id);
  r.kind = std::move(kind);
  r.vendor = "Partner";
  r.invoiceDate = "2026-03-10";
  r.netAmount = net;
  r.vatAmount = vat;
  r.vatRate = rate;
  r.deductibleVatAmount = r.kind == "expense" ? vat : 0;
  // Under reverse charge the recipient owes the VAT; the invoice shows the net.
  r.grossAmount = tax_case == "reverse-charge" ? net : net + vat;
  r.taxCase = std::move(tax_case);
  r.currency = "EUR";
  r.category = r.kind == "income" ? "Dienstleistungen" : "Sonstiges";
  r.status = "Bereit";
  return r;
}

inline tax::SettledReceipt row(records::Receipt r, std::optional<std::string> paid = "2026-03-15",
                               tax::CountryClass region = tax::CountryClass::germany,
                               std::string vat_id = {}) {
  tax::SettledReceipt part;
  part.receipt = std::move(r);
  part.paymentDate = std::move(paid);
  part.countryClass = region;
  part.partnerVatId = std::move(vat_id);
  part.countryFlag = !part.partnerVatId.empty();
  return part;
}

inline VatStatementContext context(bool agreed = false, std::string tax_model = "standard") {
  VatStatementContext c;
  c.timelines.current_tax_model = std::move(tax_model);
  c.timelines.agreed_now = agreed;
  return c;
}

inline const VatField* field_of(const VatStatement& statement, std::string_view code) {
  auto found = std::find_if(statement.fields.begin(), statement.fields.end(),
                            [&](const VatField& field) { return field.code == code; });
  return found == statement.fields.end() ? nullptr : &*found;
}

inline const tax::VatHint* hint_of(const VatStatement& statement, std::string_view code) {
  auto found = std::find_if(statement.hints.begin(), statement.hints.end(),
                            [&](const tax::VatHint& hint) { return hint.code == code; });
  return found == statement.hints.end() ? nullptr : &*found;
}

inline std::vector<std::string> hint_codes(const VatStatement& statement) {
  std::vector<std::string> codes;
  for (const tax::VatHint& hint : statement.hints) codes.push_back(hint.code);
  return codes;
}

inline std::vector<std::string> field_codes(const VatStatement& statement) {
  std::vector<std::string> codes;
  for (const VatField& field : statement.fields) codes.push_back(field.code);
  return codes;
}

// A line as the tests write it: code, base, tax.
inline VatField line(std::string_view code, std::optional<std::int64_t> base,
                     std::optional<std::int64_t> tax) {
  return VatField{std::string(code), "", base, tax, std::nullopt};
}

// The lines with their labels dropped, for comparing with `line`s.
inline std::vector<VatField> unlabelled(std::vector<VatField> fields) {
  for (VatField& field : fields) field.label.clear();
  return fields;
}

}  // namespace moraven::elster::testing
