/*
 * Runs the deletion of issued invoices against a real workspace and then reads the receipts and
 * their delete events back to see what was written. The workspace tests issue an invoice, may add
 * a cancellation draft, and hand delete_group the receipts that the caller believes make up the
 * group. Replies are compared as text: "null" for success, the translated message for a refusal.
 * The last test needs no workspace and reads the group record from both of its JSON forms.
 */
#include "trash/issued_deletion.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "trash/test_documents.hpp"

namespace moraven::trash {
namespace {

using records::Receipt;

class IssuedDeletion : public ::testing::Test, public test::DocumentWorkspace {
 protected:
  // Joins the time and the group record of each delete event into one string, so that comparing
  // the lists of two receipts checks the same instant and the same JSON at once.
  std::vector<std::string> deletion_texts(const std::string& id) {
    auto guard = connection_guard();
    auto statement = guard.connection()
                         .prepare(
                             "SELECT occurred_at, deletion_json FROM sync_events WHERE receipt_id = ?1 AND "
                             "kind = 'delete'")
                         .value();
    EXPECT_TRUE(statement.bind_all({id}));
    std::vector<std::string> out;
    // A step that fails ends the loop just as the last row does, so an error shows up as missing
    // rows.
    while (statement.step().value_or(false))
      out.push_back(statement.text(0).value() + " " + statement.text(1).value());
    return out;
  }
  // An empty string stands for a receipt that is not in the trash.
  std::string deleted_at(const std::string& id) {
    auto guard = connection_guard();
    return trash_state_of(guard.connection(), id).value().value_or("");
  }
};

TEST_F(IssuedDeletion, removes_the_invoice_with_its_cancellation_draft_under_one_group_record) {
  const Receipt invoice = issue("RE-2026-1");
  const Receipt draft = draft_cancellation(invoice);
  // The draft is passed before the original; the checks below compare the member ids as a set, so
  // they fix no order.
  auto reply = delete_group(invoice, {draft, invoice});
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(reply.text(), "null");

  EXPECT_FALSE(deleted_at(invoice.id).empty());
  EXPECT_EQ(deleted_at(invoice.id), deleted_at(draft.id));
  const auto invoice_events = deletion_texts(invoice.id);
  ASSERT_EQ(invoice_events.size(), 1u);
  EXPECT_EQ(invoice_events, deletion_texts(draft.id));
  // The time on the receipt row and the time of its event must be the same text, not merely close.
  EXPECT_TRUE(invoice_events[0].starts_with(deleted_at(invoice.id) + " "));

  // Taken after the last call of the helpers above, which each take a guard of their own.
  auto guard = connection_guard();
  auto statement =
      guard.connection()
          .prepare("SELECT deletion_json FROM sync_events WHERE receipt_id = ?1 AND kind = 'delete'")
          .value();
  ASSERT_TRUE(statement.bind_all({invoice.id}));
  ASSERT_TRUE(statement.step().value());
  const auto group = records::read_json<records::InvoiceDeletion>(statement.text(0).value()).value();
  EXPECT_EQ(group.sourceId, invoice.id);
  EXPECT_EQ(group.reason, records::InvoiceDeletionReason::mistake);
  ASSERT_EQ(group.members.size(), 2u);
  EXPECT_EQ((std::set<std::string>{group.members[0].id, group.members[1].id}),
            (std::set<std::string>{invoice.id, draft.id}));
  // The record names the versions as they were before the deletion, which are the ones issue and
  // draft_cancellation returned.
  for (const auto& member : group.members)
    EXPECT_EQ(member.versionEventId, member.id == invoice.id ? invoice.versionEventId : draft.versionEventId);
}

TEST_F(IssuedDeletion, refuses_before_writing_anything) {
  const Receipt invoice = issue("RE-2026-1");
  const Receipt draft = draft_cancellation(invoice);
  Receipt stale = invoice;
  // An id that exists but belongs to the draft, so the invoice entry differs from the stored one
  // in its version alone.
  stale.versionEventId = draft.versionEventId;
  struct Case {
    std::string name;
    std::string id;
    std::vector<Receipt> members;
    std::string number;
    std::string key;
  };
  // Each case spoils one thing and keeps the rest valid. The draft case types the draft's own
  // number, so its refusal comes from the chosen id and not from the confirmation.
  const std::vector<Case> cases = {
      {"typed number in other case",
       invoice.id,
       {invoice, draft},
       "re-2026-1",
       "core-receipts.confirmOriginalNumber"},
      {"typed number with a trailing blank",
       invoice.id,
       {invoice, draft},
       "RE-2026-1 ",
       "core-receipts.confirmOriginalNumber"},
      {"the draft instead of its original",
       draft.id,
       {invoice, draft},
       draft.invoiceNumber,
       "core-receipts.selectWholeGroup"},
      {"the original listed twice",
       invoice.id,
       {invoice, invoice, draft},
       "RE-2026-1",
       "core-receipts.invoiceGroupChanged"},
      {"no members", invoice.id, {}, "RE-2026-1", "core-receipts.invoiceGroupChanged"},
      {"a member missing", invoice.id, {invoice}, "RE-2026-1", "core-receipts.invoiceGroupChanged"},
      {"a stale version", invoice.id, {stale, draft}, "RE-2026-1", "core-receipts.invoiceGroupChanged"},
      {"an unknown id",
       "0b7e1f8a-3c2d-4e5f-8a9b-0c1d2e3f4a5b",
       {invoice},
       "RE-2026-1",
       "core-receipts.invoiceNotInBooks"},
  };
  for (const auto& c : cases) {
    // Only the requested id changes here; the member list and the typed number come from the case.
    Receipt original = invoice;
    original.id = c.id;
    EXPECT_EQ(delete_group(original, c.members, c.number).text(), i18n::translate(c.key)) << c.name;
  }
  // An unknown reason is refused while the arguments are read.
  EXPECT_FALSE(call("delete_issued_invoice",
                    "{\"id\":\"" + invoice.id + "\",\"expectedMembers\":" + versions({invoice, draft}) +
                        ",\"confirmationInvoiceNumber\":\"RE-2026-1\",\"reason\":\"Test\"}")
                   .ok());
  // All cases share one workspace, so a single write by any of the refused calls would show here.
  EXPECT_TRUE(deleted_at(invoice.id).empty());
  EXPECT_TRUE(deleted_at(draft.id).empty());
  EXPECT_EQ(events(invoice.id, "delete") + events(draft.id, "delete"), 0);
}

TEST_F(IssuedDeletion, a_sent_invoice_stays_while_a_failed_attempt_without_channel_does_not_count) {
  // The flag tells whether the invoice must stay. A failed reminder still counts when it names a
  // channel; a failed attempt without one does not.
  for (const auto& [history, kept] : std::vector<std::pair<std::string, bool>>{
           {R"([{"type":"invoice","status":"sent"}])", true},
           {R"([{"type":"reminder","status":"failed","channel":"smtp"}])", true},
           {R"([{"type":"invoice","status":"failed"}])", false}}) {
    // A new workspace for each history lets the same invoice number be issued again and keeps the
    // trash of one round out of the next.
    test::DocumentWorkspace w;
    Receipt invoice = w.issue("RE-2026-5");
    {
      // The history is written straight into the row, which leaves the version event id as it was,
      // so the invoice still matches as an expected member. The block releases the guard before
      // delete_group runs.
      auto guard = w.connection_guard();
      ASSERT_TRUE(
          guard.connection().run("UPDATE receipts SET invoice_json = json_set(invoice_json, "
                                 "'$.deliveryHistory', json(?1)) WHERE id = ?2",
                                 {history, invoice.id}));
    }
    const auto reply = w.delete_group(invoice, {invoice});
    if (kept) {
      EXPECT_EQ(reply.text(), i18n::translate("core-receipts.keptSentInvoice")) << history;
      EXPECT_FALSE(w.in_trash(invoice.id)) << history;
    } else {
      EXPECT_TRUE(reply.ok()) << history << ": " << reply.text();
      EXPECT_TRUE(w.in_trash(invoice.id)) << history;
    }
  }
}

// The array form gives source, reason and members by position. The object carries an extra "later"
// key, which must be ignored for the two to be equal.
TEST(InvoiceDeletionRecord, reads_the_array_form_like_the_object_form) {
  const std::string members = R"([{"id":"a","versionEventId":"e1"},{"id":"b"}])";
  const auto object = records::read_json<records::InvoiceDeletion>(
      R"({"sourceId":"a","reason":"test","members":)" + members + R"(,"later":1})");
  ASSERT_TRUE(object) << object.error();
  const auto array = records::read_json<records::InvoiceDeletion>(R"(["a","test",)" + members + "]");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*object, *array);
  EXPECT_EQ(object->members[1].versionEventId, std::nullopt);
  // Neither form may leave a part out: the array lacks its members, the object its reason.
  EXPECT_FALSE(records::read_json<records::InvoiceDeletion>(R"(["a","test"])"));
  EXPECT_FALSE(records::read_json<records::InvoiceDeletion>(R"({"sourceId":"a","members":[]})"));
}

}  // namespace
}  // namespace moraven::trash
