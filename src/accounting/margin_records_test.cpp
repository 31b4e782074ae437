/*
 * These tests pin the margin records as exact text and check which purchases the margin_purchases
 * command still reports as open. The writer tests need no storage: they pass rows in cents to
 * write_margin_records and compare every byte. The command tests store receipts in a temporary
 * workspace, call the command through the application with JSON arguments and read the JSON reply
 * back into records.
 */
#include "accounting/margin_records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "database/uuid.hpp"
#include "receipts/saving.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::accounting {
// Declared here, outside the unnamed namespace, so that it links to the definition in
// moraven::accounting.
void register_commands(app::CommandRegistry& registry);

namespace {

// The start shared by both expected files: a byte order mark, the title with the period, an empty
// record and the sale header. The empty record appears as a quoted empty field, not as a bare line
// break.
constexpr std::string_view kTitle =
    "\xEF\xBB\xBFMoraven Aufzeichnungen zur Differenzbesteuerung (§ 25a Abs. 6 UStG);2025-01-01 bis "
    "2025-12-31\n"
    "\"\"\n"
    "Rechnungsdatum;Rechnungsnummer;Kunde;Gegenstand;Verkaufspreis;Einkaufspreis;Ankauf;Bemessungsgrundlage;"
    "Umsatzsteuer\n";

// Each row probes a formatting rule: the semicolon in the customer forces quotes, the leading
// minus of the item gets an apostrophe, and the second row has negative amounts and no purchase
// text.
const std::vector<receipts::MarginSaleRow> kSales = {
    {"2025-03-10", "R-1", "Kunde; Nord", "-Fahrrad", "Privat Meier A-7 2025-01-05", 119000, 80000, 32000,
     6080},
    {"2025-04-02", "G-2", "Kunde Süd", "Sattel", "", -1250, 0, -1050, -200},
};

TEST(MarginRecords, sales_without_open_purchases_end_after_the_sale_records) {
  // Amounts are cents printed with a decimal comma, so 119000 becomes 1190,00. The negative amount
  // -1250 becomes -12,50 without the apostrophe that the typed text -Fahrrad receives.
  const std::string expected =
      std::string(kTitle) +
      "2025-03-10;R-1;\"Kunde; Nord\";'-Fahrrad;1190,00;800,00;Privat Meier A-7 2025-01-05;320,00;60,80\n"
      "2025-04-02;G-2;Kunde Süd;Sattel;-12,50;0,00;;-10,50;-2,00\n";
  EXPECT_EQ(write_margin_records(kSales, {}, "2025-01-01", "2025-12-31"), expected);
}

TEST(MarginRecords, open_purchases_follow_with_the_last_day_of_the_period) {
  // The ids p1 and p2 do not reach the file, and the absent item of the second purchase leaves an
  // empty field.
  const std::vector<records::MarginPurchase> open = {
      {"p1", "Privat Meier", std::string("Rad"), "A-7", "2025-01-05", 100000, 80000},
      {"p2", "=Ankauf", std::nullopt, "A-8", "2025-02-01", 5000, 0},
  };
  // The sale header stays even without sales. The second section names only the last day, because
  // open balances are a state on that day.
  const std::string expected = std::string(kTitle) +
                               "\"\"\n"
                               "Ankäufe ohne Umsatzsteuer, die noch keine Rechnung mit Differenzbesteuerung "
                               "ganz verkauft hat;2025-12-31\n"
                               "Belegdatum;Belegnummer;Verkäufer;Gegenstand;Einkaufspreis;davon verkauft\n"
                               "2025-01-05;A-7;Privat Meier;Rad;1000,00;800,00\n"
                               "2025-02-01;A-8;'=Ankauf;;50,00;0,00\n";
  EXPECT_EQ(write_margin_records({}, open, "2025-01-01", "2025-12-31"), expected);
}

// Amounts are in euros here, while the command answers in cents. Net equals gross, so the receipt
// carries no separate tax; a fresh id keeps receipts distinct within a test.
records::Receipt stored_receipt(std::string kind, std::string category, double gross) {
  records::Receipt r;
  r.id = database::new_uuid_v4();
  r.kind = std::move(kind);
  r.category = std::move(category);
  r.vendor = "Kunde Süd";
  r.invoiceDate = "2025-02-01";
  r.currency = "EUR";
  r.grossAmount = r.netAmount = gross;
  r.taxCase = "standard";
  r.status = "Abgelegt";
  r.createdAt = "2025-03-01T10:00:00+00:00";
  return r;
}

// An invoice line that resells a margin-scheme purchase.
std::string margin_line(std::string_view item, int price, std::string_view purchase_id, int purchase_price) {
  // Doubled braces are literal braces for fmt. The item is inserted without JSON escaping, so it
  // must hold no quotes or backslashes.
  return fmt::format(
      R"({{"description":"{}","quantity":1,"unitPrice":{},"margin":{{"purchaseReceiptId":"{}","purchasePrice":{}}}}})",
      item, price, purchase_id, purchase_price);
}

class MarginPurchasesCommand : public ::testing::Test {
 protected:
  MarginPurchasesCommand() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    // The command finds its storage through the application's states, so the workspace must be
    // registered before a command runs.
    app.states().put(workspace.shared());
  }
  ~MarginPurchasesCommand() override { app.shutdown(); }

  void store(records::Receipt receipt) {
    // The guard holds the connection lock only until this helper returns, which leaves it free for
    // the next store or command.
    auto guard = workspace.storage().lock_workspace_connection().value();
    const Status stored = receipts::store_receipt(guard.connection(), receipt, std::nullopt, {}, {});
    ASSERT_TRUE(stored) << stored.error();
  }

  std::vector<records::MarginPurchase> open_purchases(std::string_view args) {
    const app::Reply reply = app::invoke_command(app, "margin_purchases", args);
    EXPECT_TRUE(reply.ok()) << reply.text();
    // An unreadable reply becomes an empty list, so the size assertions of the test fail instead
    // of the read.
    return records::read_json<std::vector<records::MarginPurchase>>(reply.text())
        .value_or(std::vector<records::MarginPurchase>{});
  }

  // Declared before app and therefore destroyed after it, so the workspace outlives the
  // application that shares it.
  testing::TempWorkspace workspace;
  app::Application app;
};

TEST_F(MarginPurchasesCommand, an_excluded_invoice_does_not_count_as_a_sale) {
  records::Receipt bought = stored_receipt("expense", "Wareneinkauf", 1000);
  bought.vendor = "Privat Meier";
  bought.purpose = "Fahrrad";
  bought.invoiceNumber = "A-7";
  bought.invoiceDate = "2025-01-05";
  records::Receipt wholly_sold = stored_receipt("expense", "Wareneinkauf", 200);
  wholly_sold.invoiceNumber = "A-8";
  records::Receipt invoice = stored_receipt("income", "Warenverkauf", 1200);
  invoice.invoiceNumber = "R-1";
  invoice.invoiceDate = "2025-03-10";
  invoice.originalPath = "originals/r-1.pdf";
  // Sales are counted by purchase price, not resale price: the first line covers 400 of 1000 euros
  // although it sells for 700, and the second covers the whole 200 euros.
  invoice.invoiceData =
      records::parse_json(fmt::format(R"({{"lines":[{},{}]}})", margin_line("Rad", 700, bought.id, 400),
                                      margin_line("Korb", 500, wholly_sold.id, 200)))
          .value();
  store(bought);
  store(wholly_sold);
  store(invoice);

  const auto counted = open_purchases("{}");
  // Only the first purchase remains, with 40000 of 100000 cents sold; the other is fully covered
  // and drops out.
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0].receiptId, bought.id);
  EXPECT_EQ(counted[0].purpose, "Fahrrad");
  EXPECT_EQ(counted[0].grossCents, 100000);
  EXPECT_EQ(counted[0].soldCents, 40000);

  const auto editing = open_purchases(R"({"excluding":")" + invoice.id + R"("})");
  ASSERT_EQ(editing.size(), 2u);
  // Without the invoice both purchases are open again. The sum is checked so that the test does
  // not depend on their order.
  EXPECT_EQ(editing[0].soldCents + editing[1].soldCents, 0);
}

}  // namespace
}  // namespace moraven::accounting
