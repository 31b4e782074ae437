#pragma once
// Receipts for the listing tests, written straight into the workspace's
// table: issued invoices with a delivery history, drafts, quotes and bills;
// payments stored as payment events; a workspace whose receipt page is
// asked on a fixed day.

#include <stdexcept>
#include <string>

#include "database/sqlite.hpp"
#include "database/uuid.hpp"
#include "listing/page.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "records/variants.hpp"
#include "settlements/event_log.hpp"
#include "testing/temp_workspace.hpp"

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

// A receipt of one amount without VAT, as a tax payment is booked.
inline void set_plain_amount(records::Receipt& receipt, std::int64_t cents) {
  receipt.grossAmount = receipt.netAmount = static_cast<double>(cents) / 100.0;
  receipt.vatRate = 0;
  receipt.vatAmount = receipt.deductibleVatAmount = 0;
}

inline void store(database::Connection& connection, const records::Receipt& receipt) {
  if (auto written = receipts::write_receipt_row(connection, receipt, std::nullopt); !written)
    throw std::runtime_error(written.error());
}

inline records::Entry payment(std::string date, std::int64_t cents) {
  return records::Entry{.id = database::new_uuid_v4(),
                        .kind = records::EntryKind::payment,
                        .date = std::move(date),
                        .amountCents = cents};
}

// One payment event settling the receipt with these entries.
inline void pay(database::Connection& connection, const std::string& receipt_id,
                std::vector<records::Entry> entries) {
  if (auto stored = settlements::append_payment_event(
          connection,
          records::SettlementSet{.receiptId = receipt_id, .settlement = {.entries = std::move(entries)}});
      !stored)
    throw std::runtime_error(stored.error());
}

inline constexpr tax::Date kToday{std::chrono::year{2026}, std::chrono::month{1}, std::chrono::day{5}};

class ListingWorkspace {
 public:
  void store(const records::Receipt& receipt) { test::store(guard().connection(), receipt); }
  void pay(const std::string& receipt_id, std::vector<records::Entry> entries) {
    test::pay(guard().connection(), receipt_id, std::move(entries));
  }
  Result<records::ReceiptPage> page(const records::ReceiptPageRequest& request) {
    return build_receipt_page(guard().connection(), request, ws.storage().read_cache(), kToday);
  }
  // The ids of all matching rows in list order.
  std::vector<std::string> ids(records::ReceiptPageRequest request) {
    request.page = 0;
    request.pageSize = 1000;
    std::vector<std::string> ids;
    auto listed = page(request);
    if (!listed) throw std::runtime_error(listed.error());
    for (const auto& row : listed->items) ids.push_back(row.id);
    return ids;
  }
  storage::ConnectionGuard guard() { return ws.storage().lock_workspace_connection().value(); }

  testing::TempWorkspace ws;
};

}  // namespace moraven::listing::test
