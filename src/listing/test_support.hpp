#pragma once
// Receipts for the listing tests, written straight into the workspace's
// table: issued invoices with a delivery history, drafts, quotes and bills.

#include <stdexcept>
#include <string>

#include "database/sqlite.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"

namespace moraven::listing::test {

inline records::Receipt bill(std::string id, std::string vendor, std::string date) {
  records::Receipt r = receipts::testing_support::sample_expense();
  r.id = std::move(id);
  r.vendor = std::move(vendor);
  r.invoiceDate = std::move(date);
  return r;
}

// An issued income invoice (filed, so its document is stored) whose invoice
// data is the given JSON object text.
inline records::Receipt issued(
    std::string id, std::string vendor, std::string date,
    std::string_view invoice_data = R"({"documentType":"invoice","deliveryHistory":[]})") {
  records::Receipt r = bill(std::move(id), std::move(vendor), std::move(date));
  r.kind = "income";
  r.deductibleVatAmount = 0;
  r.category = "Umsatzerlöse";
  r.status = "Abgelegt";
  r.invoiceNumber = "RE-" + r.id.substr(0, 4);
  auto data = records::parse_json(invoice_data);
  if (!data) throw std::runtime_error(data.error());
  r.invoiceData = std::move(*data);
  return r;
}

inline void store(database::Connection& connection, const records::Receipt& receipt) {
  if (auto written = receipts::write_receipt_row(connection, receipt, std::nullopt); !written)
    throw std::runtime_error(written.error());
}

}  // namespace moraven::listing::test
