/*
 * Exercises cancelling from both ends: the fixture tests send the registered commands JSON
 * arguments against a workspace, while the plain tests call the draft builder and
 * `kept_sent_reason` directly. A typical fixture test issues an invoice, prepares its cancellation
 * and issues that, handing each returned receipt on because its event id is what the next command
 * expects. Refusals are compared with the translated text of their key, so a test fails when a
 * different check answers first. Direct access to the database sits in short blocks that end
 * before the next command runs.
 */
#include "receipts/cancellation.hpp"

#include <gtest/gtest.h>

#include "app/payload_bytes.hpp"
#include "i18n/translate.hpp"
#include "receipts/invoice_guards.hpp"
#include "receipts/journal.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "receipts/trash.hpp"
#include "receipts/validation.hpp"
#include "records/variants.hpp"
#include "settlements/event_log.hpp"
#include "settlements/validation.hpp"
#include "vault/test_support.hpp"

namespace moraven::receipts {
namespace {

using testing_support::byte_array;
using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;

// Stands for the rendered PDF; the tests look at the records and never at the content of the
// document.
constexpr std::string_view kPdf = "%PDF-1.7 document";

// Gives a JSON string or the bare word null, so that an optional event id can be spliced into the
// arguments either way.
std::string quoted(const std::optional<std::string>& text) {
  return text ? records::write_json(*text) : "null";
}

// An income receipt with net 100, VAT 19 and gross 119, dated 2025-11-12. That date is the
// earliest one a cancellation may carry, and the dates in the tests below are chosen around it.
Receipt invoice(const std::string& number, std::string_view invoice_json = R"({"language":"en"})") {
  Receipt r = sample_expense();
  r.kind = "income";
  r.deductibleVatAmount = 0;
  r.category = "Dienstleistung";
  r.invoiceNumber = number;
  r.invoiceDate = "2025-11-12";
  r.invoiceData = records::parse_json(invoice_json).value();
  return r;
}

// Calls go through the command names and JSON, so the reading of the arguments in the command
// wrappers is covered along with the bodies.
class CancellationTest : public ::testing::Test, public ReceiptWorkspace {
 protected:
  // Returns the receipt as the command replied, including the event id that `prepare` and `issue`
  // send back as the expected one.
  Receipt issued(const Receipt& r) {
    return saved(call("save_generated_invoice",
                      "{\"receipt\":" + records::write_json(r) + ",\"pdfBytes\":" + byte_array(kPdf) + "}"));
  }
  // The reason is written as JSON because it is free text; ids and dates are inserted as they are.
  // The event id comes from the receipt passed in, so a test provokes a stale call by altering its
  // copy.
  app::Reply prepare(const Receipt& original, std::string_view date = "2025-11-20",
                     std::string_view reason = "Wrong address") {
    return call("prepare_invoice_cancellation",
                "{\"originalId\":\"" + original.id + "\",\"expectedOriginalEventId\":" +
                    quoted(original.versionEventId) + ",\"issueDate\":\"" + std::string(date) +
                    "\",\"reason\":" + records::write_json(std::string(reason)) + "}");
  }
  // The default date is one day after that of `prepare`, which shows that issuing sets the date
  // anew instead of keeping the draft's.
  app::Reply issue(const Receipt& draft, const Receipt& original, std::string_view number,
                   std::string_view date = "2025-11-21") {
    return call("issue_invoice_cancellation",
                "{\"id\":\"" + draft.id + "\",\"expectedEventId\":" + quoted(draft.versionEventId) +
                    ",\"expectedOriginalEventId\":" + quoted(original.versionEventId) +
                    ",\"invoiceNumber\":" + records::write_json(std::string(number)) + ",\"issueDate\":\"" +
                    std::string(date) + "\",\"pdfBytes\":" + byte_array(kPdf) + "}");
  }
  std::string text(std::string_view key) { return i18n::translate(key); }
};

// Follows one cancellation through its whole life: prepared, refused a second time, issued, and
// refused again both as a new preparation and as a repeated issue.
TEST_F(CancellationTest, a_prepared_draft_turns_the_invoice_around_and_is_issued_once) {
  Receipt original = invoice("RE-1");
  // A series and one delivery are put in so that the draft can be seen to drop the first and empty
  // the second.
  original.invoiceData =
      records::parse_json(R"({"language":"en","recurrence":{"seriesId":"s"},"deliveryHistory":[{"id":"1"}]})")
          .value();
  original = issued(original);
  Receipt draft = saved(prepare(original));
  EXPECT_EQ(draft.id, cancellation_receipt_id(original.id));
  EXPECT_EQ(draft.cancelsReceiptId, original.id);
  EXPECT_EQ(draft.invoiceNumber, "");
  EXPECT_EQ(draft.status, "Zu prüfen");
  // The invoice's 119 and 100 with the sign turned.
  EXPECT_EQ(draft.grossAmount, -119);
  EXPECT_EQ(draft.netAmount, -100);
  EXPECT_EQ(draft.notes, "Wrong address");
  EXPECT_FALSE(draft.originalPath || draft.filedPath);
  const auto& data = draft.invoiceData->as_object();
  EXPECT_EQ(data.find("introText")->as_string(),
            "Cancellation of invoice RE-1 of 12/11/2025.\nReason: Wrong address");
  EXPECT_EQ(data.find("referenceInvoiceNumber")->as_string(), "RE-1");
  EXPECT_EQ(data.find("documentType")->as_string(), "cancellation");
  EXPECT_FALSE(data.contains("recurrence"));
  EXPECT_TRUE(data.find("deliveryHistory")->as_array().empty());
  // An open draft already blocks a second one; the same call further down shows that an issued
  // cancellation does so too.
  EXPECT_EQ(prepare(original).text(), text("core-receipts.cancellationExists"));

  Receipt done = saved(issue(draft, original, "ST-1"));
  EXPECT_EQ(done.status, "Abgelegt");
  EXPECT_EQ(done.invoiceNumber, "ST-1");
  EXPECT_EQ(done.invoiceDate, "2025-11-21");
  EXPECT_EQ(done.originalFileName, "Cancellation_ST-1.pdf");
  EXPECT_EQ(prepare(original).text(), text("core-receipts.cancellationExists"));
  // `done` carries the event id of the issued version, so the version check passes and the refusal
  // comes from the draft check.
  EXPECT_EQ(issue(done, original, "ST-2").text(), text("core-receipts.cancellationIssued"));
  auto guard = connection_guard();
  EXPECT_EQ(cancelled_invoice_ids(guard.connection()).value(), std::vector<std::string>{original.id});
  // The invoice's own row is never written.
  EXPECT_EQ(fetch_live_receipt(guard.connection(), original.id).value(), original);
}

// The same draft is sent again after each refusal and is accepted at the end, so a refused issue
// must leave both the draft and its event id as they were.
TEST_F(CancellationTest, the_issue_checks_the_draft_against_the_invoice_as_it_stands) {
  // Without a language in the data the introduction is German, with the date written 12.11.2025.
  Receipt original = issued(invoice("RE-2", R"({})"));
  Receipt draft = saved(prepare(original));
  EXPECT_EQ(draft.invoiceData->find("introText")->as_string(),
            "Stornierung der Rechnung RE-2 vom 12.11.2025.\nGrund: Wrong address");
  // The builder trims the number to "ST-3" while the draft keeps the leading blank, so the two
  // differ.
  EXPECT_EQ(issue(draft, original, " ST-3").text(), text("core-receipts.cancellationMismatch"));
  // The builder accepts an empty number, as preparing needs it, and the comparison finds both
  // sides empty. The refusal therefore comes from the issuing stage after it.
  EXPECT_EQ(issue(draft, original, "").text(), text("core-receipts.invoiceNumberMissing"));
  EXPECT_EQ(issue(draft, original, std::string(129, 'n')).text(),
            text("core-receipts.cancellationNumberTooLong"));
  // One day before the invoice's date.
  EXPECT_EQ(issue(draft, original, "ST-3", "2025-11-11").text(),
            text("core-receipts.cancellationDateInvalid"));
  Receipt stale = original;
  stale.versionEventId = "other";
  EXPECT_EQ(issue(draft, stale, "ST-3").text(), text("core-receipts.changedMeanwhile"));
  {
    // A version of the invoice that arrived from elsewhere: the row changed under the same event.
    Receipt changed = original;
    // The new amounts still add up, 100 + 20 = 120, so it is the comparison with the draft's -119
    // that refuses and not a broken sum.
    changed.grossAmount = 120;
    changed.vatAmount = 20;
    auto guard = connection_guard();
    ASSERT_TRUE(write_receipt_row(guard.connection(), changed, std::nullopt));
  }
  EXPECT_EQ(issue(draft, original, "ST-3").text(), text("core-receipts.cancellationMismatch"));
  {
    // Puts the old row back, after which the unchanged draft agrees with the invoice again.
    auto guard = connection_guard();
    ASSERT_TRUE(write_receipt_row(guard.connection(), original, std::nullopt));
  }
  // Both values lie exactly on their limits: 128 bytes for the number and the invoice's own date.
  EXPECT_TRUE(issue(draft, original, std::string(128, 'n'), "2025-11-12").ok());
}

// Issuing counts its change when its `CountedChange` goes out of scope, whatever the outcome.
// Preparing has no such counter, so its refusal must leave the revision alone.
TEST_F(CancellationTest, a_refused_issue_still_counts_a_change_and_a_refused_preparation_does_not) {
  Receipt original = issued(invoice("RE-R"));
  Receipt draft = saved(prepare(original));
  auto revision = [&] { return workspace.storage().tracking().revision.load(); };
  const auto before = revision();
  // Refused because the draft prepared above is still live.
  EXPECT_EQ(prepare(original).text(), text("core-receipts.cancellationExists"));
  EXPECT_EQ(revision(), before);
  EXPECT_EQ(issue(draft, original, " ST-R").text(), text("core-receipts.cancellationMismatch"));
  EXPECT_EQ(revision(), before + 1);
}

// Each case fails one check, in the order in which preparing runs them: version, presence in the
// books, kind of document, then date and reason.
TEST_F(CancellationTest, refusals_of_the_preparation) {
  Receipt original = issued(invoice("RE-3"));
  Receipt stale = original;
  // The stored invoice has an event id, so expecting none counts as a change.
  stale.versionEventId.reset();
  EXPECT_EQ(prepare(stale).text(), text("core-receipts.changedMeanwhile"));
  Receipt unknown = original;
  // A fresh id with no expected event gets past the version check, and only the lookup that
  // follows refuses.
  unknown.id = database::new_uuid_v4();
  unknown.versionEventId.reset();
  EXPECT_EQ(prepare(unknown).text(), text("core-receipts.invoiceNotInBooks"));
  Receipt draft_invoice = saved(call("save_receipt", save_args(invoice("RE-4"), false)));
  EXPECT_EQ(prepare(draft_invoice).text(), text("core-receipts.onlyIssuedInvoiceCancels"));
  // A quote is issued through the same command but is not an invoice, so having been issued is not
  // enough.
  Receipt quote = issued(invoice("Q-1", R"({"documentType":"quote"})"));
  EXPECT_EQ(prepare(quote).text(), text("core-receipts.onlyIssuedInvoiceCancels"));
  EXPECT_EQ(prepare(original, "2025-11-11").text(), text("core-receipts.cancellationDateInvalid"));
  EXPECT_EQ(prepare(original, "2025-11-20", "  ").text(), text("core-receipts.cancelReasonRequired"));
  // None of the refusals above may leave a draft behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts WHERE cancels_receipt_id IS NOT NULL"), 0);
}

// The id of a cancellation is derived from its invoice, so the new draft takes the place of the
// trashed one under the same id.
TEST_F(CancellationTest, a_trashed_draft_gives_way_to_a_new_one_and_cannot_be_issued) {
  Receipt original = issued(invoice("RE-5"));
  Receipt first = saved(prepare(original));
  {
    auto guard = connection_guard();
    ASSERT_TRUE(trash_receipt(guard.connection(), first.id, first.versionEventId));
  }
  Receipt trashed = first;
  {
    auto guard = connection_guard();
    // Takes the event id the trashed receipt has now. With the old one the version check could
    // answer first and hide the refusal under test.
    trashed.versionEventId = load_receipt_by_id(guard.connection(), first.id).value()->versionEventId;
  }
  EXPECT_EQ(issue(trashed, original, "ST-5").text(), text("core-receipts.invoiceNotInBooks"));
  Receipt second = saved(prepare(original, "2025-11-30", "Again"));
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.notes, "Again");
  EXPECT_TRUE(issue(second, original, "ST-5").ok());
}

// The credit note is tied to the invoice by the number in its data, RE-6. Its amounts are negative
// and add up: -10 - 1.9 = -11.9.
TEST_F(CancellationTest, an_invoice_with_an_issued_credit_note_is_locked) {
  Receipt original = issued(invoice("RE-6"));
  Receipt credit = invoice("G-6", R"({"documentType":"credit-note","referenceInvoiceNumber":"RE-6"})");
  credit.netAmount = -10;
  credit.vatAmount = -1.9;
  credit.grossAmount = -11.9;
  issued(credit);
  EXPECT_EQ(prepare(original).text(), text("core-receipts.lockedByCreditNote"));
}

// Neither a full nor a partial payment stands in the way of a cancellation, and the invoice is
// then shown as cancelled instead of paid.
TEST_F(CancellationTest, paid_and_partly_paid_invoices_are_cancelled_and_shown_so_with_their_logo) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  const auto* data = reinterpret_cast<const std::uint8_t*>(png.data());
  const std::string logo =
      "data:image/png;base64," + app::encode_base64(std::span<const std::uint8_t>(data, png.size()));
  // Payments are in cents: 11900 covers the whole gross amount of 119, 5000 only a part of it.
  for (const std::int64_t paid : {11900, 5000}) {
    const std::string number = "RE-P" + std::to_string(paid);
    Receipt original = issued(invoice(number, R"({"profile":{"logoDataUrl":")" + logo + R"("}})"));
    {
      records::Settlement settlement;
      settlement.entries.push_back(
          settlements::new_settlement_entry(records::EntryKind::payment, "2025-11-13", paid));
      auto guard = connection_guard();
      ASSERT_TRUE(settlements::append_payment_event(
          guard.connection(), records::PaymentChange{records::SettlementSet{original.id, {}, settlement}}));
    }
    Receipt draft = saved(prepare(original));
    const auto done = issue(draft, original, "ST-" + number);
    ASSERT_TRUE(done.ok()) << done.text();
    const auto reply = call("receipt_context", "{\"id\":\"" + original.id + "\"}");
    ASSERT_TRUE(reply.ok()) << reply.text();
    const auto context = records::parse_json(reply.text()).value();
    const auto& receipts = context.find("receipts")->as_array();
    // The invoice and its cancellation; both must come with the logo inline, as the loop below
    // checks.
    ASSERT_EQ(receipts.size(), 2u) << number;
    for (const auto& r : receipts)
      EXPECT_EQ(r.find("invoiceData")->find("profile")->find("logoDataUrl")->as_string(), logo) << number;
    const auto& states = context.find("states")->as_array();
    // The invoice is expected in second place, so a change in the order of the states breaks this
    // test.
    EXPECT_EQ(states[1].find("receiptId")->as_string(), original.id);
    EXPECT_EQ(states[1].find("paymentStatus")->as_string(), "Storniert") << number;
    EXPECT_EQ(context.find("payments")->as_array().size(), 2u) << number;
  }
}

// An advance named in the settlement of a final invoice is locked, and the context reports the
// same text that the refusal gives. The final invoice itself stays cancellable.
TEST_F(CancellationTest, an_advance_that_a_final_invoice_deducts_is_locked) {
  Receipt advance = issued(invoice("AB-1", R"({"advanceInvoice":true})"));
  Receipt final_invoice = issued(invoice("SR-1"));
  {
    records::Settlement settlement;
    settlement.advances = {advance.id};
    auto guard = connection_guard();
    ASSERT_TRUE(settlements::append_payment_event(
        guard.connection(),
        records::PaymentChange{records::SettlementSet{final_invoice.id, {}, settlement}}));
  }
  EXPECT_EQ(prepare(advance).text(), text("core-receipts.lockedByFinalInvoice"));
  const auto reply = call("receipt_context", "{\"id\":\"" + advance.id + "\"}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(records::parse_json(reply.text()).value().find("states")->as_array()[0].find("lock")->as_string(),
            text("core-receipts.lockedByFinalInvoice"));
  EXPECT_TRUE(prepare(final_invoice).ok());
}

// Issuing the cancellation has to append a second payment event that empties the list of advances;
// after that the advance can be cancelled.
TEST_F(CancellationTest, cancelling_a_final_invoice_sets_its_advances_free_again) {
  Receipt advance = issued(invoice("AB-2", R"({"advanceInvoice":true})"));
  Receipt final_invoice = issued(invoice("SR-2"));
  {
    records::Settlement settlement;
    settlement.advances = {advance.id};
    // The payment is there to show that the release removes the advances and leaves the entries as
    // they are.
    settlement.entries.push_back(
        settlements::new_settlement_entry(records::EntryKind::payment, "2025-11-14", 1000));
    auto guard = connection_guard();
    ASSERT_TRUE(settlements::append_payment_event(
        guard.connection(),
        records::PaymentChange{records::SettlementSet{final_invoice.id, {}, settlement}}));
  }
  Receipt draft = saved(prepare(final_invoice));
  const auto done = issue(draft, final_invoice, "ST-SR-2");
  ASSERT_TRUE(done.ok()) << done.text();
  {
    auto guard = connection_guard();
    const auto events = settlements::load_payment_events(guard.connection()).value();
    ASSERT_EQ(events.size(), 2u);
    // The release names the first event as its parent.
    const auto& first = settlements::settlement_change(events[0]);
    // The order of the two events is not relied on: the one that has a parent is the release.
    const auto& released = first.parents.empty() ? settlements::settlement_change(events[1]) : first;
    EXPECT_TRUE(released.settlement.advances.empty());
    EXPECT_EQ(released.settlement.entries.size(), 1u);
    EXPECT_EQ(released.parents.size(), 1u);
  }
  EXPECT_TRUE(prepare(advance).ok());
}

// Both versions name the same event as their parent, so neither replaces the other and the
// conflict stays open.
TEST_F(CancellationTest, an_open_sync_conflict_on_the_invoice_stops_the_cancellation) {
  Receipt original = issued(invoice("RE-C"));
  // Two versions of the invoice after the same one, as two devices would make them.
  for (const std::string notes : {"A", "B"}) {
    Receipt version = receipt_event_payload(original);
    version.notes = notes;
    vault::test::record_receipt_change(workspace.storage(), workspace.root(), original.id,
                                       records::parse_json(records::write_json(version)).value(),
                                       {*original.versionEventId});
  }
  // Reads the current event id so that the version check passes and the conflict check is the one
  // to refuse. The temporary guard ends with this statement, before the command needs the
  // connection.
  original = fetch_live_receipt(connection_guard().connection(), original.id).value().value();
  EXPECT_EQ(prepare(original).text(), text("core-receipts.invoiceGroupConflict"));
}

// One row of the table below; `key` names the expected refusal.
struct DraftCase {
  std::string name;
  std::string number;
  std::string date;
  std::string reason;
  std::string key;  // empty: accepted
};

// Calls the builder directly, without a workspace, so the invoice needs an id set by hand for the
// cancellation's id to be derived from.
TEST(CancellationDraft, numbers_dates_and_reasons_at_their_limits) {
  Receipt original = invoice("RE-7");
  original.id = database::new_uuid_v4();
  original.status = "Abgelegt";
  // The limits come in pairs, the last accepted value and the first refused one. The text with the
  // NUL is given its length of 3, since it would otherwise end after "a".
  const std::vector<DraftCase> cases = {
      {"date of the invoice", "", "2025-11-12", "r", ""},
      {"day before", "", "2025-11-11", "r", "core-receipts.cancellationDateInvalid"},
      {"short month", "", "2025-2-1", "r", "core-receipts.cancellationDateInvalid"},
      {"no such day", "", "2025-02-30", "r", "core-receipts.cancellationDateInvalid"},
      {"128 bytes", std::string(128, 'x'), "2025-12-01", "r", ""},
      {"129 bytes", std::string(129, 'x'), "2025-12-01", "r", "core-receipts.cancellationNumberTooLong"},
      {"2000 characters", "", "2025-12-01", std::string(2000, 'a'), ""},
      {"2001 characters", "", "2025-12-01", std::string(2001, 'a'), "core-receipts.cancelReasonRequired"},
      {"multi-byte counts once", "", "2025-12-01",
       [] {
         // 2000 characters of two UTF-8 bytes each, 4000 bytes in all, must pass, which proves
         // that characters are counted and not bytes.
         std::string s;
         for (int i = 0; i < 2000; ++i) s += "ä";
         return s;
       }(),
       ""},
      {"blanks only", "", "2025-12-01", " \t ", "core-receipts.cancelReasonRequired"},
      {"a NUL", "", "2025-12-01", std::string("a\0b", 3), "core-receipts.cancelReasonRequired"},
  };
  for (const auto& c : cases) {
    auto built = build_cancellation_draft(original, c.number, c.date, c.reason);
    if (c.key.empty()) {
      EXPECT_TRUE(built) << c.name << ": " << (built ? "" : built.error());
    } else {
      // Stops here on an unexpected success, because there would be no error to read in the next
      // line.
      ASSERT_FALSE(built) << c.name;
      EXPECT_EQ(built.error(), i18n::translate(c.key)) << c.name;
    }
  }
  // The builder looks at the invoice data last, so number, date and reason have to be valid for
  // this refusal to show.
  Receipt without_data = original;
  without_data.invoiceData.reset();
  EXPECT_EQ(build_cancellation_draft(without_data, "", "2025-12-01", "r").error(),
            i18n::translate("core-receipts.originalInvoiceDataMissing"));
}

// The euro VAT is held on the receipt and in the invoice data, and both must turn from 19 to -19.
// Without the amount the data must not gain the member at all.
TEST(CancellationDraft, a_foreign_currency_invoice_keeps_its_euro_vat_turned) {
  Receipt original = invoice("RE-8");
  original.id = database::new_uuid_v4();
  original.currency = "USD";
  original.vatAmountEur = 19.0;
  const Receipt draft = build_cancellation_draft(original, "ST-8", "2025-12-01", "r").value();
  EXPECT_EQ(draft.vatAmountEur, -19.0);
  EXPECT_EQ(draft.invoiceData->find("vatAmountEur")->as_double(), -19.0);
  original.vatAmountEur.reset();
  original.currency = "EUR";
  EXPECT_FALSE(
      build_cancellation_draft(original, "", "2025-12-01", "r").value().invoiceData->find("vatAmountEur"));
}

// A reason exists only where a document was really sent. With a sent invoice the cancellation or
// credit note in the group decides the wording; a failed delivery gives no reason, even beside a
// cancellation.
TEST(KeptSentReason, names_why_the_sent_documents_of_a_group_stay) {
  Receipt sent = invoice("RE-9", R"({"deliveryHistory":[{"type":"invoice","status":"sent"}]})");
  sent.status = "Abgelegt";
  Receipt failed = invoice("RE-9", R"({"deliveryHistory":[{"type":"invoice","status":"failed"}]})");
  failed.status = "Abgelegt";
  Receipt cancellation = invoice("ST-9", R"({"documentType":"cancellation"})");
  cancellation.cancelsReceiptId = sent.id;
  cancellation.status = "Abgelegt";
  Receipt credit = invoice("G-9", R"({"documentType":"credit-note"})");
  EXPECT_EQ(kept_sent_reason(std::vector{sent, cancellation}),
            i18n::translate("core-receipts.keptSentCancelled"));
  EXPECT_EQ(kept_sent_reason(std::vector{sent, credit}), i18n::translate("core-receipts.keptSentCreditNote"));
  EXPECT_EQ(kept_sent_reason(std::vector{sent}), i18n::translate("core-receipts.keptSentInvoice"));
  EXPECT_EQ(kept_sent_reason(std::vector{failed, cancellation}), std::nullopt);
}

}  // namespace
}  // namespace moraven::receipts
