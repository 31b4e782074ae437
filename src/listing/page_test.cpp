// One page of the receipt list: paging on both ways, what the plain way
// leaves empty, the year, month and currency lists, the totals per currency,
// the list view of a row and the refused page sizes.
#include "listing/page.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "listing/test_support.hpp"
#include "listing/view.hpp"

namespace moraven::listing {
namespace {

using records::CurrencySummary;
using records::ReceiptPageRequest;
using Ids = std::vector<std::string>;

// Pads the number to twelve digits to form a valid id: 1 ends in 000000000001.
std::string id(int n) { return fmt::format("d0000000-0000-4000-8000-{:012}", n); }

// The two ways differ here only in includePayments, so a test can put the same page to both and
// expect equal results.
ReceiptPageRequest page_of(std::uint64_t page, std::uint64_t size, bool snapshot_way) {
  ReceiptPageRequest request;
  request.page = page;
  request.pageSize = size;
  request.includePayments = snapshot_way;
  return request;
}

class ReceiptPageTest : public ::testing::Test, public test::ListingWorkspace {
 protected:
  // Checks the total along with the rows. After a failed request it returns no ids instead of
  // reading a missing page, and the caller's comparison goes on from there.
  Ids page_ids(const ReceiptPageRequest& request, std::uint64_t expected_total) {
    auto listed = page(request);
    EXPECT_TRUE(listed) << listed.error();
    if (!listed) return {};
    EXPECT_EQ(listed->totalItems, expected_total);
    Ids ids;
    for (const auto& row : listed->items) ids.push_back(row.id);
    return ids;
  }
};

TEST_F(ReceiptPageTest, pages_hold_their_rows_newest_first_and_a_page_past_the_end_is_empty) {
  // Receipt n is dated the nth of January, so newest first means the highest number first. The
  // pattern holds for one-digit days only.
  for (int n = 1; n <= 5; ++n) store(test::bill(id(n), "Lieferant", fmt::format("2025-01-0{}", n)));
  for (const bool snapshot_way : {false, true}) {
    SCOPED_TRACE(snapshot_way ? "snapshot way" : "plain way");
    EXPECT_EQ(page_ids(page_of(0, 2, snapshot_way), 5), (Ids{id(5), id(4)}));
    // Page 2 of size 2 starts at row 4 of 5, leaving one row, the oldest.
    EXPECT_EQ(page_ids(page_of(2, 2, snapshot_way), 5), (Ids{id(1)}));
    EXPECT_EQ(page_ids(page_of(3, 2, snapshot_way), 5), Ids{});
    // This page number times 1000 does not fit into 64 bits; the page has to be empty and must not
    // wrap around to some existing row.
    EXPECT_EQ(page_ids(page_of(UINT64_MAX, 1000, snapshot_way), 5), Ids{});
    EXPECT_EQ(page_ids(page_of(0, 1000, snapshot_way), 5).size(), 5u);
  }
}

TEST_F(ReceiptPageTest, the_plain_way_lists_years_only_and_the_snapshot_way_months_and_currencies) {
  store(test::bill(id(1), "Lieferant", "2024-11-03"));
  auto usd = test::bill(id(2), "Supplier", "2025-02-10");
  usd.currency = "USD";
  store(usd);
  store(test::bill(id(3), "Lieferant", "2025-03-01"));
  // The only receipt of 2023 is a quote, so 2023 may appear among the years only once quotes are
  // asked for.
  store(test::issued(id(4), "Angebot", "2023-05-01", R"({"documentType":"quote"})"));

  ReceiptPageRequest plain = page_of(0, 10, false);
  plain.kind = "income";  // the lists ignore every filter but the document type
  // Asking for task counts does not by itself lead to the snapshot way, which is why the inbox
  // stays empty below.
  plain.countTasks = std::vector<std::vector<records::TaskKind>>{{records::TaskKind::review}};
  auto listed = page(plain).value();
  EXPECT_TRUE(listed.items.empty());
  EXPECT_EQ(listed.years, (Ids{"2025", "2024"}));
  EXPECT_TRUE(listed.months.empty());
  EXPECT_TRUE(listed.currencies.empty());
  EXPECT_TRUE(listed.summaries.empty());
  EXPECT_FALSE(listed.inbox.has_value());

  ReceiptPageRequest snapshot = page_of(0, 10, true);
  // The range cuts 2024-11 from the months, while 2024 stays in the list of years.
  snapshot.yearFrom = "2025";
  listed = page(snapshot).value();
  EXPECT_EQ(listed.years, (Ids{"2025", "2024"}));
  EXPECT_EQ(listed.months, (Ids{"2025-03", "2025-02"}));
  EXPECT_EQ(listed.currencies, (Ids{"EUR", "USD"}));

  ReceiptPageRequest quotes = page_of(0, 10, true);
  quotes.documentType = "quote";
  EXPECT_EQ(page(quotes).value().years, (Ids{"2023"}));
}

// Seven receipts in three currencies, each set up to test one rule of the totals; the expected
// figures are at the end of the test.
TEST_F(ReceiptPageTest, totals_are_per_currency_with_foreign_receipts_paid_in_euros_counted_as_euros) {
  store(test::issued(id(1), "Kunde", "2025-03-01"));    // 119.00 EUR income
  store(test::bill(id(2), "Lieferant", "2025-03-02"));  // 119.00 EUR expense
  auto usd_bill = test::bill(id(3), "Supplier", "2025-03-03");
  usd_bill.currency = "USD";
  usd_bill.grossAmount = 50;
  store(usd_bill);
  auto usd_invoice = test::issued(id(4), "Customer", "2025-03-04");
  usd_invoice.currency = "USD";
  usd_invoice.grossAmount = 100;
  store(usd_invoice);
  // 100.00 USD were settled with 90.00 EUR, so this invoice leaves the USD income and adds 90 to
  // the EUR income.
  auto paid = test::payment("2025-03-10", 10000);
  paid.eurAmountCents = 9000;
  pay(id(4), {paid});
  // A tax payment is listed but is no expense: the EUR expenses below stay at 119 with a count of
  // 1, while the total of 7 items includes it.
  auto tax = test::bill(id(5), "Finanzamt", "2025-03-05");
  tax.grossAmount = 300;
  tax.taxPayment = records::TaxPayment{.tax = "vat", .period = "2025-Q1"};
  store(tax);
  // 0.1 + 0.2 added as doubles gives slightly more than 0.3. The exact comparison below therefore
  // fails if the amounts are summed without rounding to cents.
  for (int n : {6, 7}) {
    auto chf = test::issued(id(n), "Client", "2025-03-06");
    chf.currency = "CHF";
    chf.grossAmount = n == 6 ? 0.1 : 0.2;
    store(chf);
  }

  // A page size of 1 shows that totals and summaries cover all matching rows and not just those of
  // the page.
  auto listed = page(page_of(0, 1, true)).value();
  EXPECT_EQ(listed.totalItems, 7u);
  ASSERT_EQ(listed.summaries.size(), 3u);
  const auto expect_summary = [](const CurrencySummary& s, const char* currency, double income,
                                 double expenses, double balance, std::uint64_t incomes,
                                 std::uint64_t costs) {
    EXPECT_EQ(s.currency, currency);
    EXPECT_EQ(s.income, income) << currency;
    EXPECT_EQ(s.expenses, expenses) << currency;
    EXPECT_EQ(s.balance, balance) << currency;
    EXPECT_EQ(s.incomeCount, incomes) << currency;
    EXPECT_EQ(s.expenseCount, costs) << currency;
  };
  // The summaries come ordered by currency code. EUR income is 119 + 90 = 209 from two invoices,
  // less 119 of expenses gives 90; USD keeps only the bill of 50, hence a negative balance.
  expect_summary(listed.summaries[0], "CHF", 0.3, 0, 0.3, 2, 0);
  expect_summary(listed.summaries[1], "EUR", 209, 119, 90, 2, 1);
  expect_summary(listed.summaries[2], "USD", 0, 50, -50, 0, 1);
}

TEST_F(ReceiptPageTest,
       a_row_shows_the_effective_due_date_and_when_its_invoice_went_out_and_is_made_lighter) {
  auto sent = test::issued(
      id(1), "Kunde", "2025-03-01",
      R"({"documentType":"invoice","dueDate":"2025-03-31","profile":{"logoFile":"x.png"},)"
      R"("deliveryHistory":[{"type":"invoice","status":"sent","createdAt":"2025-03-02T09:00:00Z"}]})");
  // Differs on purpose from the 2025-03-31 in the invoice data, which is the date the row has to
  // show.
  sent.dueDate = "2025-03-15";
  sent.extractedText = "Text";
  sent.filedPath = "Belege/2025/a.pdf";
  store(sent);
  auto quote = test::issued(id(2), "Kunde", "2025-03-01",
                            R"({"documentType":"quote","profile":{"logoFile":"x.png","name":"N"}})");
  quote.extractedText = "Text";
  store(quote);

  const auto row = page(page_of(0, 10, false)).value().items.at(0);
  EXPECT_EQ(row.dueDate, "2025-03-31");
  EXPECT_EQ(row.sentAt, "2025-03-02T09:00:00Z");
  EXPECT_EQ(row.remainingAmountCents, 11900);
  // Overdue and remindable: the invoice data keeps what a reminder reads.
  ASSERT_TRUE(row.remindable);
  ASSERT_TRUE(row.invoiceData.has_value());
  // For the sent invoice the whole profile is dropped, whereas the quote below keeps its profile
  // and loses only the logo.
  EXPECT_EQ(row.invoiceData->find("profile"), nullptr);
  EXPECT_NE(row.invoiceData->find("deliveryHistory"), nullptr);
  EXPECT_FALSE(row.extractedText.has_value());
  EXPECT_FALSE(row.filedPath.has_value());

  ReceiptPageRequest quotes = page_of(0, 10, false);
  quotes.documentType = "quote";
  const auto quote_row = page(quotes).value().items.at(0);
  ASSERT_TRUE(quote_row.invoiceData.has_value());
  EXPECT_EQ(records::write_json(*quote_row.invoiceData->find("profile")), R"({"name":"N"})");
  EXPECT_FALSE(quote_row.extractedText.has_value());
}

// Unlike the list, this load keeps drafts and long texts: the draft comes back with its extracted
// text, ahead of the older bill.
TEST_F(ReceiptPageTest, the_export_reads_the_untrimmed_views_of_every_live_receipt) {
  auto draft = test::issued(id(1), "Entwurf", "2025-03-01");
  draft.status = "Zu prüfen";
  draft.extractedText = "Text";
  store(draft);
  auto bill = test::bill(id(2), "Lieferant", "2025-02-01");
  bill.status = "Abgelegt";
  store(bill);
  pay(id(2), {test::payment("2025-02-10", 11900)});
  // Held over both the snapshot and the load, so the two read the same state of the workspace.
  auto connection = guard();
  const auto snapshot = cached_receipt_snapshot(ws.storage().read_cache(), connection.connection()).value();
  const auto views = load_listing_receipts(connection.connection(), *snapshot, "2026-01-05").value();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].id, id(1));
  EXPECT_EQ(views[0].extractedText, "Text");
  // The payment of 11900 cents covers the whole bill of 119.00, so the state is paid and carries
  // that payment's date.
  EXPECT_EQ(views[1].paymentStatus, records::PaymentStatus::paid);
  EXPECT_EQ(views[1].paymentDate, "2025-02-10");
}

TEST_F(ReceiptPageTest, a_page_size_outside_one_to_a_thousand_is_refused_before_the_filters) {
  const std::string message = i18n::translate("core-receipts.pageSizeRange", {{"max", 1000}});
  for (const std::uint64_t size : {0ull, 1001ull}) {
    ReceiptPageRequest request = page_of(0, size, false);
    // The currency is wrong as well, so the message tells which check ran first.
    request.currency = "eur";
    EXPECT_EQ(page(request).error(), message) << size;
  }
  // Both ends of the range are allowed; 0 and 1001 are the nearest sizes outside it.
  for (const std::uint64_t size : {1ull, 1000ull}) EXPECT_TRUE(page(page_of(0, size, false))) << size;
  ReceiptPageRequest currency = page_of(0, 10, false);
  currency.currency = "eur";
  EXPECT_EQ(page(currency).error(), i18n::translate("core-receipts.currencyFilterInvalid"));
}

}  // namespace
}  // namespace moraven::listing
