/*
 * Drives settling and releasing through the application's commands and checks the stored receipts,
 * settlements and payment events. Each test starts with one issued invoice over 119.00 that states
 * trade-ins, which the fixture saves in SetUp. The helpers build requests from the fixture's
 * current invoice, so a test that replaces this member sends its later requests to the new
 * invoice. Refusals are compared by their translated text, mostly together with a count of events
 * to show that nothing was written.
 */
#include "receipts/trade_in.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "receipts/test_support.hpp"
#include "receipts/trash.hpp"
#include "records/variants.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/validation.hpp"
#include "workspace/settings.hpp"

namespace moraven::receipts {
namespace {

namespace fs = std::filesystem;
using testing_support::byte_array;
using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;

// The leading "%PDF-" matters: the refusal test sends "PDF" alone and expects generatedPdfInvalid.
constexpr std::string_view kPdf = "%PDF-1.7 voucher";
// Trade-ins carry the ids their purchase receipts will have.
const std::string kT1 = "11111111-1111-4111-8111-111111111111";
// Stated with 19.5, so it covers an amount with a fraction of a euro: 1950 cents.
const std::string kT2 = "22222222-2222-4222-8222-222222222222";
// Stated twice on the invoice, first without an amount and then with 1, to show that the first
// element decides.
const std::string kT3 = "33333333-3333-4333-8333-333333333333";
// Does not appear on the invoice at all.
const std::string kT9 = "99999999-9999-4999-8999-999999999999";

// Keeps the saved invoice as a member, because its id and version are only known after saving and
// each request needs both.
class TradeInTest : public ::testing::Test, public ReceiptWorkspace {
 protected:
  void SetUp() override {
    // The sample is an expense; the changes below turn it into an outgoing invoice, the only kind
    // a trade-in can be offset against.
    Receipt r = sample_expense();
    r.kind = "income";
    r.deductibleVatAmount = 0;
    r.category = "Warenverkauf";
    r.invoiceNumber = "RE-1";
    r.invoiceData =
        records::parse_json(R"({"tradeIns":[{"id":")" + kT1 + R"(","description":"Altgerät","amount":50},)" +
                            R"({"id":")" + kT2 + R"(","description":"Zweites Gerät","amount":19.5},)" +
                            R"({"id":")" + kT3 + R"(","description":"Doppelt"},)" + R"({"id":")" + kT3 +
                            R"(","description":"Doppelt","amount":1}]})")
            .value();
    // Saving through the command issues the invoice with a document and returns it with the
    // version id that request() passes on.
    invoice = saved(call("save_generated_invoice", "{\"receipt\":" + records::write_json(r) +
                                                       ",\"pdfBytes\":" + byte_array(kPdf) + "}"));
  }

  // Gives a request that is valid for the current invoice; tests for refusals change one field of
  // it.
  TradeInRequest request(std::string trade_in_id, std::string number = "RE-1-A1") {
    return {invoice.id, invoice.versionEventId, std::move(trade_in_id), "2026-08-20", std::move(number)};
  }
  app::Reply settle(const TradeInRequest& r, std::string_view pdf = kPdf) {
    return call("settle_trade_in",
                "{\"request\":" + records::write_json(r) + ",\"pdfBytes\":" + byte_array(pdf) + "}");
  }
  app::Reply release(const std::string& trade_in_id) {
    return call("release_trade_in",
                "{\"invoiceId\":\"" + invoice.id + "\",\"tradeInId\":\"" + trade_in_id + "\"}");
  }
  // Replays the stored events, so it shows the settlement in force and not merely the last event.
  // None means that the receipt has no settlement.
  std::optional<records::Settlement> settlement(const std::string& id) {
    auto guard = connection_guard();
    return settlements::settlement_of_receipt(guard.connection(), id, settlement_reads()).value();
  }
  // A first payment of the invoice.
  Status pay(std::int64_t cents) {
    records::Settlement paid;
    // Appended directly as an event, without a command. The version list below is empty, which
    // fits only an invoice without a settlement.
    paid.entries.push_back(
        settlements::new_settlement_entry(records::EntryKind::payment, "2026-08-16", cents));
    auto guard = connection_guard();
    return settlements::append_payment_event(
        guard.connection(), records::PaymentChange{records::SettlementSet{invoice.id, {}, paid}});
  }
  // Counts stored events, including those that later ones replaced, so even a write without
  // visible effect would show up.
  std::int64_t payment_events() { return count("SELECT COUNT(*) FROM payment_events"); }
  std::string text(std::string_view key) { return i18n::translate(key); }

  Receipt invoice;
};

TEST_F(TradeInTest, a_trade_in_becomes_a_paid_purchase_offset_against_the_invoice) {
  const auto settled = settle(request(kT1));
  ASSERT_TRUE(settled.ok()) << settled.text();
  // The connection guard is a temporary that ends with this statement, before the helpers below
  // ask for one themselves.
  const auto purchase = fetch_live_receipt(connection_guard().connection(), kT1).value();
  ASSERT_TRUE(purchase);
  EXPECT_EQ(purchase->kind, "expense");
  EXPECT_EQ(purchase->grossAmount, 50);
  EXPECT_EQ(purchase->purpose, "Altgerät");
  EXPECT_EQ(purchase->category, "Wareneinkauf");
  EXPECT_EQ(purchase->invoiceNumber, "RE-1-A1");
  EXPECT_EQ(purchase->originalFileName, "Ankaufbeleg_RE-1-A1.pdf");
  EXPECT_EQ(purchase->notes, i18n::translate("core-receipts.tradeInNote", {{"number", "RE-1"}}));
  ASSERT_TRUE(purchase->filedPath);
  EXPECT_TRUE(fs::exists(*purchase->filedPath));
  const auto on_invoice = settlement(invoice.id);
  const auto on_purchase = settlement(kT1);
  ASSERT_TRUE(on_invoice && on_purchase);
  ASSERT_EQ(on_invoice->entries.size(), 1u);
  // The stated 50 euros arrive as 5000 cents.
  EXPECT_EQ(on_invoice->entries[0].amountCents, 5000);
  EXPECT_EQ(on_invoice->entries[0].offsetReceiptId, kT1);
  EXPECT_EQ(on_invoice->entries[0].date, "2026-08-20");
  ASSERT_EQ(on_purchase->entries.size(), 1u);
  EXPECT_EQ(on_purchase->entries[0].offsetReceiptId, invoice.id);

  // After the first trade-in 69.00 are still open, so the repeated 50.00 pass the amount check.
  // The refusal comes from the purchase, which already has its entry.
  const auto events = payment_events();
  EXPECT_EQ(settle(request(kT1)).text(), text("core-receipts.tradeInSettled"));
  EXPECT_EQ(payment_events(), events);
  EXPECT_EQ(settlement(invoice.id), on_invoice);

  // A second trade-in of the same invoice is settled on its own.
  ASSERT_TRUE(settle(request(kT2, "RE-1-A2")).ok());
  // The first offset must survive the second: the new entry is added to a copy of the existing
  // settlement. The unchanged invoice version in the request also shows that settling does not
  // give the invoice a new version.
  EXPECT_EQ(settlement(invoice.id)->entries.size(), 2u);
  EXPECT_EQ(settlement(kT2)->entries[0].amountCents, 1950);
}

TEST_F(TradeInTest, the_offsets_go_through_the_clearing_account_of_the_profile) {
  records::AccountingProfile profile = workspace::default_accounting_profile();
  // A value set by the test proves that the account is read from the stored profile and that both
  // sides use it.
  profile.clearingAccount = "1590";
  {
    auto guard = connection_guard();
    ASSERT_TRUE(
        database::write_setting(guard.connection(), "accounting_profile", records::write_json(profile)));
  }
  ASSERT_TRUE(settle(request(kT1)).ok());
  EXPECT_EQ(settlement(invoice.id)->entries[0].bankAccount, "1590");
  EXPECT_EQ(settlement(kT1)->entries[0].bankAccount, "1590");
}

TEST_F(TradeInTest, releasing_leaves_the_settlements_as_they_were_and_the_purchase_is_reused) {
  // An unrelated payment comes first, so the test can tell removing the offset from emptying the
  // whole settlement.
  ASSERT_TRUE(pay(1000));
  const auto before = settlement(invoice.id);
  ASSERT_TRUE(settle(request(kT1)).ok());
  ASSERT_EQ(settlement(invoice.id)->entries.size(), 2u);
  const auto released = release(kT1);
  ASSERT_TRUE(released.ok()) << released.text();
  // Compares the full settlement, so the payment of 10.00 must come through settling and releasing
  // unaltered.
  EXPECT_EQ(settlement(invoice.id), before);
  // The purchase had only the offset, and a settlement left without entries reads as none.
  EXPECT_EQ(settlement(kT1), std::nullopt);
  ASSERT_TRUE(settle(request(kT1)).ok());
  // One row after settling twice means the purchase was found by its id and reused.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts WHERE id = '" + kT1 + "'"), 1);
  EXPECT_EQ(settlement(kT1)->entries.size(), 1u);
}

TEST_F(TradeInTest, refusals_write_nothing) {
  TradeInRequest stale = request(kT1);
  // A request without a version does not match the invoice, which has one since it was saved.
  stale.invoiceVersion.reset();
  TradeInRequest bad_date = request(kT1);
  bad_date.date = "2026-8-20";
  struct Case {
    std::string name;
    TradeInRequest request;
    std::string pdf;
    std::string expected;
  };
  // Each case differs from a valid request in one point, so the expected text can be put down to
  // that point. The last case passes all checks of the request and fails only when the voucher is
  // stored.
  const std::vector<Case> cases = {
      {"stale invoice version", stale, std::string(kPdf), text("core-receipts.tradeInNotStated")},
      {"trade-in not stated", request(kT9), std::string(kPdf), text("core-receipts.tradeInNotStated")},
      {"first of the id lacks an amount", request(kT3), std::string(kPdf),
       text("core-receipts.tradeInNotStated")},
      {"date", bad_date, std::string(kPdf), text("core-receipts.paymentDateInvalid")},
      {"tab in the number", request(kT1, "RE-1\t-A1"), std::string(kPdf),
       text("core-receipts.invoiceNumberMissing")},
      {"129 bytes", request(kT1, std::string(129, 'n')), std::string(kPdf),
       text("core-receipts.invoiceNumberMissing")},
      {"blank number", request(kT1, "  "), std::string(kPdf), text("core-receipts.invoiceNumberMissing")},
      {"no PDF", request(kT1), "PDF", text("core-receipts.generatedPdfInvalid")},
  };
  for (const auto& c : cases) EXPECT_EQ(settle(c.request, c.pdf).text(), c.expected) << c.name;
  // The one receipt is the invoice itself.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts"), 1);
  EXPECT_EQ(payment_events(), 0);
  // The blanks are trimmed before the length is checked, so 130 bytes become 128 and just fit.
  // Success also shows that the refused attempts for the same trade-in left nothing in the way.
  EXPECT_TRUE(settle(request(kT1, " " + std::string(128, 'n') + " ")).ok());
}

TEST_F(TradeInTest, the_trade_in_may_not_exceed_what_is_open) {
  ASSERT_TRUE(pay(6900));
  // 50.00 are open after 69.00 were paid: T2 (19.50) fits, then T1 (50.00) no longer does.
  ASSERT_TRUE(settle(request(kT2, "RE-1-A2")).ok());
  const auto language = i18n::interface_language();
  // 50.00 less 19.50 leaves 30.50, the 3050 cents named in the message.
  EXPECT_EQ(settle(request(kT1)).text(), i18n::translate("core-receipts.tradeInExceedsOpen",
                                                         {{"open", i18n::format_money(language, 3050)},
                                                          {"amount", i18n::format_money(language, 5000)}}));
}

TEST_F(TradeInTest, a_purchase_offset_against_a_cancelled_invoice_moves_to_its_replacement) {
  ASSERT_TRUE(settle(request(kT1)).ok());
  // Cancelling takes two commands: the first prepares a draft, the second issues it under a number
  // of its own. Both name the version of the original they expect.
  const auto prepared =
      call("prepare_invoice_cancellation", "{\"originalId\":\"" + invoice.id +
                                               "\",\"expectedOriginalEventId\":\"" + *invoice.versionEventId +
                                               "\",\"issueDate\":\"2026-08-21\",\"reason\":\"Falsch\"}");
  const Receipt draft = saved(prepared);
  ASSERT_TRUE(call("issue_invoice_cancellation",
                   "{\"id\":\"" + draft.id + "\",\"expectedEventId\":\"" + *draft.versionEventId +
                       "\",\"expectedOriginalEventId\":\"" + *invoice.versionEventId +
                       "\",\"invoiceNumber\":\"ST-1\",\"issueDate\":\"2026-08-21\",\"pdfBytes\":" +
                       byte_array(kPdf) + "}")
                  .ok());
  // The request still matches the invoice by id and version; only the cancellation makes it unfit.
  EXPECT_EQ(settle(request(kT1)).text(), text("core-receipts.tradeInNotStated"));

  // Remembered because the member is about to be replaced, and the last check needs the old id.
  const std::string cancelled_id = invoice.id;
  Receipt replacement = invoice;
  // A fresh id and the cleared version, paths and file data let the copy be saved as a new
  // invoice. Its invoice data stays, so it states the same trade-in ids.
  replacement.id = database::new_uuid_v4();
  replacement.versionEventId.reset();
  replacement.invoiceNumber = "RE-2";
  replacement.status = "Zu prüfen";
  replacement.originalPath.reset();
  replacement.filedPath.reset();
  replacement.originalFileName.reset();
  replacement.mimeType.reset();
  invoice = saved(call("save_generated_invoice", "{\"receipt\":" + records::write_json(replacement) +
                                                     ",\"pdfBytes\":" + byte_array(kPdf) + "}"));
  // The number differs from the first one but is not stored, since an existing purchase is reused
  // as it is.
  const auto moved = settle(request(kT1, "RE-2-A1"));
  ASSERT_TRUE(moved.ok()) << moved.text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts WHERE id = '" + kT1 + "'"), 1);
  const auto on_purchase = settlement(kT1);
  ASSERT_TRUE(on_purchase);
  // Exactly one entry shows that the old offset was removed before the new one was added.
  ASSERT_EQ(on_purchase->entries.size(), 1u);
  EXPECT_EQ(on_purchase->entries[0].offsetReceiptId, invoice.id);
  // The offset had been the cancelled invoice's only entry, so nothing remains there.
  EXPECT_EQ(settlement(cancelled_id), std::nullopt);
}

TEST_F(TradeInTest, a_purchase_in_the_trash_is_not_reused) {
  ASSERT_TRUE(settle(request(kT1)).ok());
  // Released first, so the refusal below can only come from the trash and not from a payment
  // entry.
  ASSERT_TRUE(release(kT1).ok());
  {
    auto guard = connection_guard();
    const auto purchase = fetch_live_receipt(guard.connection(), kT1).value();
    // Needs the purchase's current version, hence the fetch under the same guard.
    ASSERT_TRUE(trash_receipt(guard.connection(), kT1, purchase->versionEventId));
  }
  const auto events = payment_events();
  EXPECT_EQ(settle(request(kT1)).text(), text("core-receipts.tradeInTrashed"));
  // Settling and releasing have already appended events, so the count is compared with its earlier
  // value and not with zero.
  EXPECT_EQ(payment_events(), events);
}

}  // namespace
}  // namespace moraven::receipts
