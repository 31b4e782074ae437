#pragma once
// Small receipt builders for the tests of the tax rules.

#include <string>

#include "records/json.hpp"
#include "records/receipt.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::tax::testing {

// An EUR receipt of the given kind and gross amount at 19 %, dated 2025-03-10.
inline records::Receipt receipt_of(std::string kind, double gross, std::string id = "r1") {
  records::Receipt receipt;
  receipt.id = std::move(id);
  receipt.kind = std::move(kind);
  receipt.vendor = "Vendor";
  receipt.invoiceDate = "2025-03-10";
  receipt.grossAmount = gross;
  receipt.netAmount = gross / 1.19;
  receipt.vatAmount = gross - receipt.netAmount;
  receipt.vatRate = 19.0;
  receipt.taxCase = "standard";
  receipt.currency = "EUR";
  receipt.category = "Sonstiges";
  receipt.status = "Bereit";
  return receipt;
}

inline records::Value json(std::string_view text) { return *records::parse_json(text); }

// An income receipt carrying the invoice data, in the given status.
inline records::Receipt with_invoice_data(std::string_view invoice_data, std::string status) {
  records::Receipt receipt = receipt_of("income", 119);
  receipt.invoiceData = json(invoice_data);
  receipt.status = std::move(status);
  return receipt;
}

inline SettledReceipt settled(records::Receipt receipt,
                              std::optional<std::string> payment_date = std::nullopt) {
  SettledReceipt part;
  part.receipt = std::move(receipt);
  part.paymentDate = std::move(payment_date);
  part.countryClass = CountryClass::germany;
  return part;
}

}  // namespace moraven::tax::testing
