#pragma once
// Small receipt builders for the tests of the tax rules.

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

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

// The slices of a receipt among `slices`, by its id.
inline std::function<std::vector<const SettledReceipt*>(const std::string&)> slices_in(
    std::span<const SettledReceipt> slices) {
  return [slices](const std::string& id) {
    std::vector<const SettledReceipt*> of_receipt;
    for (const SettledReceipt& slice : slices)
      if (slice.receipt.id == id) of_receipt.push_back(&slice);
    return of_receipt;
  };
}

// The receipts whose slices differ between the two lists.
inline std::set<std::string, std::less<>> receipts_changed(std::span<const SettledReceipt> before,
                                                           std::span<const SettledReceipt> after) {
  std::map<std::string, std::pair<std::vector<SettledReceipt>, std::vector<SettledReceipt>>> by_receipt;
  for (const SettledReceipt& slice : before) by_receipt[slice.receipt.id].first.push_back(slice);
  for (const SettledReceipt& slice : after) by_receipt[slice.receipt.id].second.push_back(slice);
  std::set<std::string, std::less<>> changed;
  for (const auto& [id, sides] : by_receipt)
    if (sides.first != sides.second) changed.insert(id);
  return changed;
}

}  // namespace moraven::tax::testing
