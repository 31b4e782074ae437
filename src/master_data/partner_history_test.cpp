/*
 * Checks the partner views mostly from the outside: a test stores partners, receipts and payment
 * events, then calls the "partner_record" or "partner_revenue" command and reads the JSON reply.
 * The Books fixture wraps these steps, and invoice() supplies a receipt that each test bends to
 * its case. The order key is also tested directly, under a fixed time zone that is put back
 * afterwards. Amounts build on one invoice of 119.00 gross and 100.00 net, so 11900 cents paid
 * means 10000 cents of turnover.
 */
#include "master_data/partner_history.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "master_data/test_support.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "records/json_value.hpp"
#include "records/variants.hpp"

namespace moraven::master_data {
namespace {

using records::PartnerHistoryEntry;
using records::Receipt;

// An issued income invoice of 100 net, 119 gross, booked on `partner`.
Receipt invoice(std::string id, std::optional<std::string> partner, std::string invoice_json = "{}") {
  // Starts from the shared sample expense and overrides what makes it income; fields not named
  // here keep the sample's values.
  Receipt r = receipts::testing_support::sample_expense();
  r.id = std::move(id);
  r.partnerId = std::move(partner);
  r.kind = "income";
  r.vendor = "Kunde";
  r.invoiceDate = "2026-03-01";
  r.invoiceNumber = "RE-" + r.id;
  r.category = "Erlöse";
  r.status = "Abgelegt";
  // Falls on the invoice date, so the document row is placed by this time and not by the bare
  // date.
  r.createdAt = "2026-03-01T08:00:00+00:00";
  // The default "{}" still counts as invoice data; a test that wants none has to reset the field.
  r.invoiceData = records::parse_json(invoice_json).value();
  return r;
}

// Each instance is a set of books of its own. history() and revenue() throw on a failed reply, so
// a test stops there instead of comparing an empty result.
struct Books : test::Commands {
  void store(const Receipt& r) {
    with_connection([&](database::Connection& c) {
      auto written = receipts::write_receipt_row(c, r, std::nullopt);
      // A fatal assertion leaves just the lambda, so the test is marked as failed but the caller
      // runs on.
      ASSERT_TRUE(written) << written.error();
    });
  }
  // Records one settlement event of the receipt with payments (cents, date).
  void pay(const std::string& receipt_id, std::vector<std::pair<std::int64_t, std::string>> payments,
           std::vector<std::string> parents = {}, std::string event_id = database::new_uuid_v4()) {
    // One event states the receipt's complete list of payments. `parents` names the earlier events
    // it replaces, and an empty list of payments takes them back.
    records::SettlementSet set{receipt_id, std::move(parents), {}};
    for (auto& [cents, date] : payments) {
      records::Entry entry;
      entry.id = database::new_uuid_v4();
      entry.date = date;
      entry.amountCents = cents;
      set.settlement.entries.push_back(entry);
    }
    records::PaymentEvent event;
    event.eventId = event_id;
    event.deviceId = "device";
    event.occurredAt = "2026-04-01T00:00:00+00:00";
    event.change = set;
    raw_event(event.eventId, records::write_json(event));
  }
  // The payload goes in unchecked, so a test can also store one that is no valid event.
  void raw_event(const std::string& id, const std::string& payload) {
    with_connection([&](database::Connection& c) {
      ASSERT_TRUE(c.run("INSERT INTO payment_events(event_id, payload_json) VALUES(?1, ?2)", {id, payload}));
    });
  }
  // The id is put into the JSON text as it is, so it must hold no quotes or backslashes.
  std::vector<PartnerHistoryEntry> history(const std::string& id) {
    auto reply = call("partner_record", R"({"id":")" + id + R"("})");
    if (!reply.ok()) throw std::runtime_error(reply.text());
    return records::read_json<std::vector<PartnerHistoryEntry>>(reply.text()).value();
  }
  std::map<std::string, tax::PartnerRevenue> revenue(const std::string& year) {
    auto reply = call("partner_revenue", R"({"year":")" + year + R"("})");
    if (!reply.ok()) throw std::runtime_error(reply.text());
    return records::read_json<std::map<std::string, tax::PartnerRevenue>>(reply.text()).value();
  }
};

// Expected from newest to oldest: the reminder of 20 March, the payment of 10 March, the mail of 2
// March and the document of 1 March. The delivery with status "failed" must leave no row.
TEST(PartnerRecord, a_sent_and_partly_paid_invoice_shows_its_document_mail_and_payment_newest_first) {
  Books books;
  auto partner = books.save(test::partner("Acme GmbH"));
  Receipt r =
      invoice("r1", partner.id,
              R"({"lines":[{"description":"Beratung","details":"März"},{"description":"Reise"},{}],)"
              R"("deliveryHistory":[)"
              R"({"id":"d1","createdAt":"2026-03-02T09:00:00+00:00","type":"invoice","status":"sent"},)"
              R"({"id":"d2","createdAt":"2026-03-03T09:00:00+00:00","type":"invoice","status":"failed"},)"
              R"({"id":"d3","createdAt":"2026-03-20T09:00:00+00:00","type":"reminder",)"
              R"("reminderKind":"first","status":"sent"}]})");
  // The purpose has to come out ahead of the three invoice lines.
  r.purpose = "Projekt X";
  books.store(r);
  books.pay("r1", {{5000, "2026-03-10"}});

  auto reply = books.call("partner_record", R"({"id":")" + partner.id + R"("})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  // Compared as raw text, which also fixes the order of the fields and that empty values are
  // written as null.
  EXPECT_TRUE(
      reply.text().starts_with(R"([{"date":"2026-03-20","at":"2026-03-20T09:00:00+00:00","kind":"mail",)"
                               R"("receiptId":"r1","documentType":"invoice","number":"RE-r1","amount":null,)"
                               R"("currency":"EUR","openCents":null,"income":true,"cancelled":false,)"
                               R"("positions":[],"reminderKind":"first"},)"))
      << reply.text();

  auto rows = books.history(partner.id);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].kind, "payment");
  EXPECT_EQ(rows[1].date, "2026-03-10");
  EXPECT_EQ(rows[1].at, "2026-03-10");
  // 5000 cents are shown as 50.0 euros.
  EXPECT_EQ(rows[1].amount, 50.0);
  EXPECT_EQ(rows[1].documentType, "receipt");
  EXPECT_EQ(rows[1].currency, "EUR");
  EXPECT_EQ(rows[1].openCents, std::nullopt);
  EXPECT_EQ(rows[2].kind, "mail");
  EXPECT_EQ(rows[2].at, "2026-03-02T09:00:00+00:00");
  EXPECT_EQ(rows[2].reminderKind, std::nullopt);
  EXPECT_TRUE(rows[2].positions.empty());
  EXPECT_EQ(rows[3].kind, "document");
  EXPECT_EQ(rows[3].at, "2026-03-01T08:00:00+00:00");
  EXPECT_EQ(rows[3].amount, 119.0);
  // 11900 gross less the 5000 paid.
  EXPECT_EQ(rows[3].openCents, 6900);
  // The third line, {}, has no text but still yields an empty position.
  EXPECT_EQ(rows[3].positions, (std::vector<std::string>{"Projekt X", "Beratung \u00b7 März", "Reise", ""}));
}

TEST(PartnerRecord, lists_each_kind_of_document_as_its_rules_say) {
  struct Case {
    std::string name;
    std::string invoice_json;  // empty: a receipt without invoice data
    std::string status;
    bool listed;
    std::string document_type;
    std::optional<double> amount;
    std::optional<std::int64_t> open;
  };
  // An invoice that is still "Bereit" is left out, while a quote and a delivery note with that
  // status are listed, neither with an open amount. The plain receipt is open in full despite its
  // status because its kind is income.
  const std::vector<Case> cases = {
      {"issued invoice", "{}", "Abgelegt", true, "invoice", 119.0, 11900},
      {"unissued invoice", "{}", "Bereit", false, "", {}, {}},
      {"quote", R"({"documentType":"quote"})", "Bereit", true, "quote", 119.0, {}},
      {"delivery note", R"({"documentType":"delivery-note"})", "Bereit", true, "delivery-note", {}, {}},
      {"plain receipt", "", "Bereit", true, "receipt", 119.0, 11900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Books books;
    auto partner = books.save(test::partner("Acme GmbH"));
    // "null" merely gives the parser valid text; the next line removes the invoice data.
    Receipt r = invoice("r1", partner.id, c.invoice_json.empty() ? "null" : c.invoice_json);
    if (c.invoice_json.empty()) r.invoiceData.reset();
    r.status = c.status;
    books.store(r);
    auto rows = books.history(partner.id);
    ASSERT_EQ(rows.size(), c.listed ? 1u : 0u);
    if (!c.listed) continue;
    EXPECT_EQ(rows[0].kind, "document");
    EXPECT_EQ(rows[0].documentType, c.document_type);
    EXPECT_EQ(rows[0].amount, c.amount);
    EXPECT_EQ(rows[0].openCents, c.open);
  }
}

TEST(PartnerRecord, a_cancelled_invoice_is_marked_and_has_nothing_open) {
  Books books;
  auto partner = books.save(test::partner("Acme GmbH"));
  books.store(invoice("r1", partner.id));
  // Without the cancellation r1 would show 11900 open, so the empty value below comes from this
  // receipt.
  Receipt cancellation = invoice("r2", partner.id, R"({"documentType":"cancellation"})");
  cancellation.cancelsReceiptId = "r1";
  cancellation.grossAmount = -119;
  // One hour after r1, which puts the cancellation first.
  cancellation.createdAt = "2026-03-01T09:00:00+00:00";
  books.store(cancellation);
  auto rows = books.history(partner.id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].receiptId, "r2");
  // The mark belongs to the receipt that is named, not to the one that cancels it.
  EXPECT_FALSE(rows[0].cancelled);
  EXPECT_EQ(rows[1].receiptId, "r1");
  EXPECT_TRUE(rows[1].cancelled);
  EXPECT_EQ(rows[1].openCents, std::nullopt);
}

TEST(PartnerRecord, documents_of_a_merged_partner_belong_to_the_surviving_one) {
  Books books;
  auto survivor = books.save(test::partner("Survivor AG"));
  auto merged = books.save(test::partner("Merged GmbH", "10115"));
  // Booked on the partner that the merge then dissolves.
  books.store(invoice("r1", merged.id));
  ASSERT_TRUE(books
                  .call("merge_master_data", R"({"entityType":"customer","sourceId":")" + merged.id +
                                                 R"(","targetId":")" + survivor.id + R"("})")
                  .ok());
  auto rows = books.history(survivor.id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].receiptId, "r1");
  // A merged or unknown id is answered with an empty list, not with an error.
  EXPECT_TRUE(books.history(merged.id).empty());
  EXPECT_TRUE(books.history("no-such-partner").empty());
}

TEST(PartnerRecord, a_bare_date_orders_as_the_end_of_its_day) {
  Books books;
  auto partner = books.save(test::partner("Acme GmbH"));
  Receipt late = invoice("late", partner.id);
  late.createdAt = "2026-03-05T07:00:00+00:00";  // not on its invoice date: ordered by the date
  books.store(late);
  Receipt early = invoice("early", partner.id);
  early.createdAt = "2026-03-01T22:00:00+00:00";
  books.store(early);
  // The bare payment date gets the key 2026-03-01T23:59:59, the same as the "late" document, so
  // these two tie and the order of adding decides.
  books.pay("early", {{11900, "2026-03-01"}});
  auto rows = books.history(partner.id);
  ASSERT_EQ(rows.size(), 3u);
  // Equal keys keep the order they were added in: documents before payments.
  EXPECT_EQ(rows[0].receiptId, "late");
  EXPECT_EQ(rows[0].at, "2026-03-01");
  EXPECT_EQ(rows[1].receiptId, "early");
  EXPECT_EQ(rows[1].kind, "payment");
  EXPECT_EQ(rows[2].receiptId, "early");
  EXPECT_EQ(rows[2].at, "2026-03-01T22:00:00+00:00");
  EXPECT_EQ(rows[2].openCents, std::nullopt);  // paid in full
}

// The local time zone of the computer for one test.
class LocalZone {
 public:
  // The old value is copied into a string because setenv may invalidate the pointer from getenv.
  // tzset makes the C library take up the new zone before localtime_r is used.
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) before_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // A variable that was not set before is removed again, since an empty TZ would not mean the
  // same.
  ~LocalZone() {
    if (before_) setenv("TZ", before_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set.
  std::optional<std::string> before_;
};

TEST(HistorySortKey, an_offset_time_becomes_local_time_and_any_other_text_ends_its_day) {
  LocalZone berlin("Europe/Berlin");  // one hour ahead of UTC in March
  EXPECT_EQ(history_sort_key("2025-03-01"), "2025-03-01T23:59:59");
  EXPECT_EQ(history_sort_key("2025-03-01T10:15:30Z"), "2025-03-01T11:15:30");
  EXPECT_EQ(history_sort_key("2025-03-01t10:15:30z"), "2025-03-01T11:15:30");
  // 10:15:30 at +02:00 is 08:15:30 UTC and 09:15:30 in Berlin; the fraction is dropped.
  EXPECT_EQ(history_sort_key("2025-03-01 10:15:30.250+02:00"), "2025-03-01T09:15:30");
  // 23:30 at -01:00 is 00:30 UTC on the next day, so the date moves on too.
  EXPECT_EQ(history_sort_key("2025-03-01T23:30:00-01:00"), "2025-03-02T01:30:00");
  // Without a zone the text has 19 characters, one short of the shortest accepted form, and counts
  // as other text.
  EXPECT_EQ(history_sort_key("2025-03-01T10:15:30"), "2025-03-01T10:15:30T23:59:59");
  EXPECT_EQ(history_sort_key(""), "T23:59:59");
  // The offset must have two-digit hours; "+2:00" is one character short, so the whole text is
  // kept.
  EXPECT_EQ(history_sort_key("2025-03-01T10:15:30+2:00"), "2025-03-01T10:15:30+2:00T23:59:59");
}

TEST(PartnerRevenue, counts_net_cents_of_payments_by_their_year) {
  Books books;
  auto a = books.save(test::partner("Acme GmbH"));
  auto b = books.save(test::partner("Beta KG", "10115"));
  Receipt december = invoice("dec", a.id);
  december.invoiceDate = "2026-12-15";
  books.store(december);
  // Half of the gross in each year: 5950 cents with 19 percent VAT are 5000 net. The payment date
  // decides the year, not the invoice date in December 2026.
  books.pay("dec", {{5950, "2026-12-20"}, {5950, "2027-01-10"}});
  books.store(invoice("b1", b.id));
  books.pay("b1", {{11900, "2026-03-10"}});
  // Never paid, so it must not add to the first partner's figures.
  books.store(invoice("unpaid", a.id));
  // With no partner id and a vendor name that neither saved partner has, its payment must not
  // appear under any key.
  Receipt nobody = invoice("nobody", std::nullopt);
  nobody.vendor = "Niemand";
  books.store(nobody);
  books.pay("nobody", {{11900, "2026-03-10"}});

  struct Case {
    std::string year;
    std::map<std::string, tax::PartnerRevenue> expected;
  };
  // A partner with payments stays listed with zero for a year without them, as in 1999. An empty
  // year counts all payments, so both figures are equal.
  const std::vector<Case> cases = {
      {"2026", {{a.id, {5000, 10000}}, {b.id, {10000, 10000}}}},
      {"2027", {{a.id, {5000, 10000}}, {b.id, {0, 10000}}}},
      {"1999", {{a.id, {0, 10000}}, {b.id, {0, 10000}}}},
      {"", {{a.id, {10000, 10000}}, {b.id, {10000, 10000}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(books.revenue(c.year), c.expected);
  }
  auto reply = books.call("partner_revenue", R"({"year":"2026"})");
  // The reply lists partners by ascending id, so the smaller one has to come first.
  std::string first = std::min(a.id, b.id);
  EXPECT_TRUE(reply.text().starts_with("{\"" + first + R"(":{"yearCents":)")) << reply.text();
}

TEST(PartnerRecord, a_payment_in_another_currency_shows_its_euros_when_known) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> eur_cents;
    std::optional<double> amount;
  };
  const std::vector<Case> cases = {{"euros recorded", 9000, 90.0}, {"no euros", std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Books books;
    auto partner = books.save(test::partner("Acme GmbH"));
    Receipt r = invoice("r1", partner.id);
    r.currency = "USD";
    r.taxCase = "reverse-charge";
    // Without VAT, net and gross are both 119.
    r.vatRate.reset();
    r.vatAmount = 0;
    r.netAmount = 119;
    books.store(r);
    books.pay("r1", {{11900, "2026-03-10"}});
    if (c.eur_cents) {
      // pay() records no euro amount, so it is added to the stored JSON afterwards. The books are
      // new in each round and hold a single event, so the update needs no condition.
      books.with_connection([&](database::Connection& db) {
        ASSERT_TRUE(
            db.run("UPDATE payment_events SET payload_json = json_set(payload_json, "
                   "'$.change.settlement.entries[0].eurAmountCents', ?1)",
                   {*c.eur_cents}));
      });
    }
    auto rows = books.history(partner.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, "payment");
    // The payment row is labelled EUR even when its euro amount is unknown; the document row keeps
    // USD and has no open amount.
    EXPECT_EQ(rows[0].currency, "EUR");
    EXPECT_EQ(rows[0].amount, c.amount);
    EXPECT_EQ(rows[1].currency, "USD");
    EXPECT_EQ(rows[1].openCents, std::nullopt);
  }
}

TEST(PartnerRevenue, the_newest_head_of_a_receipts_settlement_counts) {
  Books books;
  auto a = books.save(test::partner("Acme GmbH"));
  books.store(invoice("r1", a.id));
  books.pay("r1", {{11900, "2026-03-10"}}, {}, "e1");
  // Names e1 as its parent and lists no payments, so it takes the place of e1.
  books.pay("r1", {}, {"e1"}, "e2");  // the payment was taken back
  // With no payment left the partner is missing from the map, not listed with zeros.
  EXPECT_TRUE(books.revenue("2026").empty());
  auto rows = books.history(a.id);
  ASSERT_EQ(rows.size(), 1u);
  // The full gross is open again.
  EXPECT_EQ(rows[0].openCents, 11900);
}

TEST(PartnerViews, failures_and_bad_arguments_are_answered_as_messages) {
  Books books;
  auto a = books.save(test::partner("Acme GmbH"));
  books.store(invoice("r1", a.id));
  // The id is missing here; in the next call the year is a number where text is expected.
  EXPECT_FALSE(books.call("partner_record", "{}").ok());
  EXPECT_FALSE(books.call("partner_revenue", R"({"year":2026})").ok());
  // A stored payment event that does not read is left out; the views still answer.
  books.raw_event("broken", "{\"not\":\"an event\"}");
  // "x" is no stored partner, so this also shows that an unknown id is no failure.
  for (const auto& [call, args] : {std::pair<std::string, std::string>{"partner_record", R"({"id":"x"})"},
                                   {"partner_revenue", R"({"year":"2026"})"}}) {
    auto reply = books.call(call, args);
    EXPECT_TRUE(reply.ok()) << call << ": " << reply.text();
  }
}

}  // namespace
}  // namespace moraven::master_data
