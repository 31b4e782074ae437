/*
 * Checks a restore by what it leaves in the rows and the journal: whether the receipt is still in
 * the trash, how many upsert events it has and which message a refusal gives. Some tests send the
 * "restore_receipt" command, which first consults the trash listing; others use the helper
 * restore(), which goes straight to restore_from_trash, so the same state can give different
 * messages. Two tables of cases cover collisions with live receipts and changed document chains.
 */
#include "trash/restore.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "records/workspace.hpp"
#include "trash/test_documents.hpp"

namespace moraven::trash {
namespace {

using receipts::testing_support::sample_expense;
using records::Receipt;

// For the tests that need one workspace; the table tests create a DocumentWorkspace per case
// instead.
class Restore : public ::testing::Test, public test::DocumentWorkspace {};

TEST_F(Restore, a_deleted_receipt_comes_back_with_an_upsert_after_its_delete_event) {
  const Receipt receipt = saved(call("save_receipt", save_args(sample_expense(), false)));
  ASSERT_TRUE(call("delete_receipt",
                   R"({"id":")" + receipt.id + R"(","expectedEventId":")" + *receipt.versionEventId + "\"}")
                  .ok());
  // The deletion wrote a new event, so the restore must name this one and no longer the version
  // that was saved.
  const auto delete_event = current_event(receipt.id);
  auto reply =
      call("restore_receipt", R"({"id":")" + receipt.id + R"(","expectedEventId":")" + *delete_event + "\"}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  // Finding "settings" shows that the reply is the workspace snapshot, not just the receipt.
  EXPECT_TRUE(records::parse_json(reply.text()).value().find("settings"));
  EXPECT_FALSE(in_trash(receipt.id));
  // One from saving and one from the restore.
  EXPECT_EQ(events(receipt.id, "upsert"), 2);
  // Compares the whole parent list as text, so an upsert with a further parent wouldn't count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_events WHERE receipt_id = '" + receipt.id +
                  "' AND kind = 'upsert' AND parent_event_ids_json = '[\"" + *delete_event + "\"]'"),
            1);
  // A second restore finds nothing in the trash.
  EXPECT_EQ(call("restore_receipt",
                 R"({"id":")" + receipt.id + R"(","expectedEventId":")" + *current_event(receipt.id) + "\"}")
                .text(),
            i18n::translate("core-storage.receiptNotRestorable"));
}

TEST_F(Restore, refuses_a_live_receipt_and_a_stale_version) {
  const Receipt live = store(sample_expense());
  // The helper skips the trash listing, so the refusal comes from restore_members.
  EXPECT_EQ(restore(live.id).error(), i18n::translate("core-receipts.notInTrash"));
  Receipt other = sample_expense();
  other.invoiceNumber = "RE 18";
  // Keeps the stored receipt with its event id, which the stale version below relies on.
  other = store(other);
  // Moves the current event on, so other.versionEventId is outdated from here.
  trash(other);
  auto guard = connection_guard();
  // Called directly because the helper restore() looks up the current version itself and could not
  // pass a stale one.
  EXPECT_EQ(restore_from_trash(guard.connection(), other.id, other.versionEventId).error(),
            i18n::translate("core-receipts.changedMeanwhile"));
}

TEST_F(Restore, a_receipt_past_its_retention_is_no_longer_restorable) {
  const Receipt receipt = store(sample_expense());
  trash(receipt);
  {
    // The block releases the guard before the command below, which locks the workspace connection
    // itself.
    auto guard = connection_guard();
    // Only the time changes. The delete event stays current, so it is the listing that refuses,
    // not restore_members.
    ASSERT_TRUE(guard.connection().run(
        "UPDATE receipts SET deleted_at = '2020-01-01T00:00:00+00:00' WHERE id = ?1", {receipt.id}));
  }
  EXPECT_EQ(call("restore_receipt",
                 R"({"id":")" + receipt.id + R"(","expectedEventId":")" + *current_event(receipt.id) + "\"}")
                .text(),
            i18n::translate("core-storage.receiptNotRestorable"));
  // Refused, but the row is still marked deleted: leaving the listing and leaving the trash are
  // two things.
  EXPECT_TRUE(in_trash(receipt.id));
}

// Each case trashes `restored`, then makes something else live that collides.
struct Collision {
  // Printed with each failed check, to tell which case it was.
  std::string name;
  // Gets a fresh workspace and must return the trashed receipt, since the loop restores by its id.
  std::function<Receipt(test::DocumentWorkspace&)> setup;  // the trashed receipt
  std::string message;
};

// Rows and events are written before the checks run, so each refusal here also tests the rollback.
TEST(RestoreCollisions, refuses_what_collides_with_the_live_books_and_leaves_nothing_behind) {
  // The trashed receipt's file is now that of a live receipt with this number.
  const auto same_file = [](std::string number) {
    // Captures the number by value: the outer call has long returned when the case runs.
    return [number](test::DocumentWorkspace& w) {
      const std::string hash(64, 'e');
      Receipt trashed = w.store(sample_expense(), hash);
      w.trash(trashed);
      Receipt other = sample_expense();
      // The refusal must name the live receipt, so that one gets a vendor the trashed one doesn't
      // have.
      other.vendor = "Anders AG";
      other.invoiceNumber = number;
      w.store(other, hash);
      return trashed;
    };
  };
  const std::vector<Collision> cases = {
      {"same file, live receipt without number", same_file(""),
       i18n::translate("core-receipts.sameFileActive", {{"vendor", "Anders AG"}})},
      {"same file, live receipt with number", same_file("A-7"),
       i18n::translate("core-receipts.sameFileActiveWithNumber",
                       {{"vendor", "Anders AG"}, {"number", "A-7"}})},
      {"possible duplicate",
       [](test::DocumentWorkspace& w) {
         // No hash is given to either store, so the file check finds nothing and the duplicate
         // check gets its turn.
         Receipt trashed = w.store(sample_expense());
         w.trash(trashed);
         w.store(sample_expense());
         return trashed;
       },
       i18n::translate("core-receipts.restoreDuplicate",
                       {{"duplicate", i18n::translate("core-receipts.possibleDuplicate",
                                                      {{"number", sample_expense().invoiceNumber},
                                                       {"vendor", "Muster GmbH"}})}})},
      {"number of an issued invoice taken meanwhile",
       [](test::DocumentWorkspace& w) {
         // issue() gives both invoices data and a stored PDF, without which the number would not
         // be compared.
         Receipt trashed = w.issue("RE-2026-9");
         // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
         EXPECT_TRUE(w.delete_group(trashed, {trashed}).ok());
         w.issue("RE-2026-9");
         return trashed;
       },
       i18n::translate("core-receipts.restoreNumberTaken",
                       {{"number", "RE-2026-9"}, {"vendor", "Muster GmbH"}})},
  };
  for (const auto& c : cases) {
    // A new workspace per case keeps the live receipts of one case from colliding in the next.
    test::DocumentWorkspace w;
    const Receipt trashed = c.setup(w);
    // Taken after the setup, so only an upsert left over from the refused restore would change it.
    const auto upserts = w.events(trashed.id, "upsert");
    auto restored = w.restore(trashed.id);
    // Stops the table at the first restore that wrongly succeeds, as error() below needs a failed
    // result.
    ASSERT_FALSE(restored) << c.name;
    EXPECT_EQ(restored.error(), c.message) << c.name;
    EXPECT_TRUE(w.in_trash(trashed.id)) << c.name;
    EXPECT_EQ(w.events(trashed.id, "upsert"), upserts) << c.name;
  }
}

TEST_F(Restore, a_live_quote_with_the_same_number_does_not_block_an_invoice) {
  const Receipt invoice = issue("RE-2026-4");
  ASSERT_TRUE(delete_group(invoice, {invoice}).ok());
  // The document type is the only difference from the refused case with a taken number above.
  issue("RE-2026-4", "quote");
  auto restored = restore(invoice.id);
  EXPECT_TRUE(restored) << restored.error();
  EXPECT_FALSE(in_trash(invoice.id));
}

TEST_F(Restore, a_deletion_group_comes_back_as_a_whole_or_not_at_all) {
  const Receipt invoice = issue("RE-2026-1");
  const Receipt draft = draft_cancellation(invoice);
  // One command removes both, which is what makes them a group with a shared list of members.
  auto deleted = delete_group(invoice, {invoice, draft});
  ASSERT_TRUE(deleted.ok()) << deleted.text();

  // Restoring through the draft brings the invoice back too.
  const auto invoice_delete = current_event(invoice.id);
  // Names only the draft; the invoice has to come back through the member list.
  auto restored = restore(draft.id);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_FALSE(in_trash(invoice.id));
  EXPECT_FALSE(in_trash(draft.id));
  // The invoice got an event of its own, so its row wasn't just switched back to live.
  EXPECT_NE(current_event(invoice.id), invoice_delete);

  // A member that is live already is left alone.
  const Receipt again =
      receipts::load_receipt_by_id(connection_guard().connection(), invoice.id).value().value();
  // Loaded anew because the restore gave both receipts new event ids, and the next deletion states
  // the versions it expects.
  const Receipt draft_again =
      receipts::load_receipt_by_id(connection_guard().connection(), draft.id).value().value();
  ASSERT_TRUE(delete_group(again, {again, draft_again}).ok());
  {
    auto guard = connection_guard();
    // Revives the draft in its row alone. The group's deletion data still names it, so the restore
    // meets a member that is live.
    ASSERT_TRUE(guard.connection().run("UPDATE receipts SET deleted_at = NULL WHERE id = ?1", {draft.id}));
  }
  const auto draft_upserts = events(draft.id, "upsert");
  ASSERT_TRUE(restore(invoice.id));
  EXPECT_FALSE(in_trash(invoice.id));
  // No new event for the draft, while the invoice did return.
  EXPECT_EQ(events(draft.id, "upsert"), draft_upserts);
}

TEST_F(Restore, a_missing_member_restores_nothing) {
  const Receipt invoice = issue("RE-2026-2");
  const Receipt draft = draft_cancellation(invoice);
  ASSERT_TRUE(delete_group(invoice, {invoice, draft}).ok());
  {
    auto guard = connection_guard();
    // Takes away the row but not the delete event of the group, which goes on naming the draft.
    ASSERT_TRUE(guard.connection().run("DELETE FROM receipts WHERE id = ?1", {draft.id}));
  }
  const auto upserts = events(invoice.id, "upsert");
  // The invoice is still listed in the trash, so the command gets past that check and the refusal
  // comes from the missing member.
  EXPECT_EQ(call("restore_receipt",
                 R"({"id":")" + invoice.id + R"(","expectedEventId":")" + *current_event(invoice.id) + "\"}")
                .text(),
            i18n::translate("core-receipts.trashMemberMissing"));
  EXPECT_TRUE(in_trash(invoice.id));
  // Holds whichever member was handled first: an upsert already written for the invoice is rolled
  // back.
  EXPECT_EQ(events(invoice.id, "upsert"), upserts);
}

// Each case puts a sales document into the trash, changes the live books
// around it, and names the message its restore gives (empty: it comes back).
struct ChainCase {
  std::string name;
  // The returned document must already be in the trash and the live books already changed.
  std::function<Receipt(test::DocumentWorkspace&)> setup;
  std::string message;
};

TEST(RestoreSalesDocuments, refuses_documents_whose_chain_changed_meanwhile) {
  using namespace sales_documents::test;
  // The quote stored again with another decision.
  const auto redecide = [](test::DocumentWorkspace& w, Receipt q, std::string_view decision) {
    // The copy keeps its id, so documents that follow the quote meet the new decision.
    q.invoiceData->as_object().set("quoteDecision", std::string(decision));
    w.store(q);
  };
  // A document of the type that follows a quote decided `before`, trashed
  // before the quote was decided `after`.
  const auto decided_since = [redecide](std::string_view type, std::string_view before,
                                        std::string_view after) {
    // The copied string views stay valid until the case runs because the callers pass string
    // literals.
    return [=](test::DocumentWorkspace& w) {
      const Receipt q = w.store(quote(before));
      const Receipt follow_up = w.store(document(type, follows(q)));
      w.trash(follow_up);
      // Comes last: the follow-up is stored and trashed while the decision still allows it.
      redecide(w, q, after);
      return follow_up;
    };
  };
  // A quote accepted when its confirmation was trashed, and what happened since.
  const auto confirmation_then = [](std::function<void(test::DocumentWorkspace&, const Receipt&)> change) {
    // Stores and trashes the confirmation first, so `change` acts on books in which it is no
    // longer live.
    return [change](test::DocumentWorkspace& w) {
      const Receipt accepted = w.store(quote("accepted"));
      const Receipt confirmation = w.store(confirmation_of(accepted));
      w.trash(confirmation);
      change(w, accepted);
      return confirmation;
    };
  };
  const std::vector<ChainCase> cases = {
      {"order confirmation whose quote is no longer accepted",
       confirmation_then(
           [redecide](test::DocumentWorkspace& w, const Receipt& q) { redecide(w, q, "rejected"); }),
       i18n::translate("core-receipts.confirmationQuoteNotAccepted")},
      {"order confirmation whose quote is in the trash",
       confirmation_then([](test::DocumentWorkspace& w, const Receipt& q) { w.set_deleted(q); }),
       i18n::translate("core-receipts.confirmationQuoteNotAccepted")},
      {"order confirmation while another one is valid",
       confirmation_then([](test::DocumentWorkspace& w, const Receipt& q) { w.store(confirmation_of(q)); }),
       i18n::translate("core-receipts.otherConfirmationExists")},
      {"order confirmation of a quote billed directly",
       confirmation_then([](test::DocumentWorkspace& w, const Receipt& q) {
         // Billing 1 of the 10 is enough to count as billed directly.
         w.store(invoice_of(q, lines({{"a", 1}})));
       }),
       i18n::translate("core-receipts.quoteBilledDirectly")},
      {"order confirmation of a quote unchanged since",
       confirmation_then([](test::DocumentWorkspace&, const Receipt&) {}), ""},
      {"cancelled order confirmation while another one is valid",
       [](test::DocumentWorkspace& w) {
         const Receipt accepted = w.store(quote("accepted"));
         // The cancellation date is what sets this apart from the refused case above: a cancelled
         // confirmation may stand beside a valid one.
         const Receipt cancelled =
             w.store(confirmation_of(accepted, R"("confirmationCancelledAt":"2026-08-01")"));
         w.trash(cancelled);
         w.store(confirmation_of(accepted));
         return cancelled;
       },
       ""},
      {"delivery note of a quote rejected since", decided_since("delivery-note", "accepted", "rejected"),
       i18n::translate("core-receipts.invoiceOnlyFromAcceptedQuote")},
      {"newer quote version of a quote accepted since", decided_since("quote", "", "accepted"),
       i18n::translate("core-receipts.acceptedQuoteNotReplaced")},
      {"issued invoice whose quantities were billed again meanwhile",
       [](test::DocumentWorkspace& w) {
         // The quote confirms 10. The trashed invoice bills 6 and the live one 5, so 5 are open
         // and the returning 6 don't fit.
         const Receipt q = w.store(quote("accepted"));
         const Receipt invoice = w.store(invoice_of(q, lines({{"a", 6}})));
         w.set_deleted(invoice);
         w.store(invoice_of(q, lines({{"a", 5}})));
         return invoice;
       },
       i18n::translate("core-receipts.quantityExceeded",
                       {{"description", "Item a"}, {"confirmed", "10"}, {"billed", "5"}, {"open", "5"}})},
      {"final invoice whose deducted advance is gone",
       [](test::DocumentWorkspace& w) {
         // The new random id belongs to no stored receipt, so the 50 stated as received can't be
         // matched.
         const Receipt invoice = w.store(document(
             "invoice", R"("advances":[{"receiptId":")" + database::new_uuid_v4() + R"(","received":50}])"));
         w.set_deleted(invoice);
         return invoice;
       },
       i18n::translate("core-receipts.restoreAdvanceChanged",
                       {{"error", i18n::translate("core-receipts.deductedAdvanceMismatch")}})},
      {"issued invoice that a live cancellation cancels",
       [](test::DocumentWorkspace& w) {
         // The same quantities as in the refused case, 6 and 5 of 10, but the live cancellation
         // takes the 6 out of the reckoning.
         const Receipt q = w.store(quote("accepted"));
         const Receipt invoice = w.store(invoice_of(q, lines({{"a", 6}})));
         w.store(cancellation_of(invoice));
         w.set_deleted(invoice);
         w.store(invoice_of(q, lines({{"a", 5}})));
         return invoice;
       },
       ""},
  };
  for (const auto& c : cases) {
    test::DocumentWorkspace w;
    const Receipt trashed = c.setup(w);
    const auto upserts = w.events(trashed.id, "upsert");
    // Compared as text, so a successful restore fits the same line with an empty message.
    EXPECT_EQ(sales_documents::test::refusal(w.restore(trashed.id)), c.message) << c.name;
    // In the trash exactly when a refusal is expected.
    EXPECT_EQ(w.in_trash(trashed.id), !c.message.empty()) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(w.events(trashed.id, "upsert"), upserts) << c.name;
    }
  }
}

}  // namespace
}  // namespace moraven::trash
