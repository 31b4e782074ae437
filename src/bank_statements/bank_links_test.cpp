/*
 * Checks when an assigned line falls back to "open" and when it gets its state back. The fixture
 * creates one receipt whose payment history starts with a single entry, and assigned_line adds
 * lines claiming that entry straight through SQL. Tests then trash the receipt, extend its history
 * or add a rival claim, run refresh or recheck, and read state and flag from the database. Since
 * nothing changes a line by itself, one of the two calls must come before the expectations.
 */
#include "bank_statements/bank_links.hpp"

#include "bank_statements/test_support.hpp"
#include "settlements/event_log.hpp"

namespace moraven::bank_statements {
namespace {

using testing_support::BankWorkspace;

class BankLinks : public BankWorkspace {
 protected:
  BankLinks() {
    run("INSERT INTO receipts(id, vendor, invoice_date, created_at) VALUES(?1, 'Muster', '2025-03-01', "
        "'now')",
        {receipt});
    // The ids and last_event are members with initialisers, so they are ready here; the first
    // payment version is stored without a parent.
    pay({entry});
  }

  // The receipt's next payment version, with these entry ids.
  void pay(const std::vector<std::string>& entry_ids) {
    records::Settlement settlement;
    for (const std::string& id : entry_ids)
      settlement.entries.push_back(records::Entry{.id = id, .date = "2025-03-02", .amountCents = 5000});
    std::vector<std::string> parents;
    // Naming the previous event as parent makes each version replace the one before; two versions
    // with the same parent put the history in conflict.
    if (!last_event.empty()) parents.push_back(last_event);
    last_event = database::new_uuid_v4();
    store(last_event, parents, settlement);
  }

  void store(const std::string& id, const std::vector<std::string>& parents,
             const records::Settlement& settlement) {
    const records::PaymentEvent event{
        .eventId = id,
        .deviceId = database::new_uuid_v4(),
        .occurredAt = "2025-03-02T10:00:00+00:00",
        .change = records::SettlementSet{.receiptId = receipt, .parents = parents, .settlement = settlement}};
    // Goes through the real event store, so the check replays the history just as it was stored.
    auto stored = settlements::store_payment_event(db(), event, std::nullopt);
    ASSERT_TRUE(stored.has_value()) << stored.error();
  }

  // An assigned line claiming the receipt's entry, its claim made at `revision`.
  void assigned_line(const std::string& id, std::int64_t revision) {
    add_line(id, "a", "2025-03-02", -5000, "assigned");
    const records::Decision decision =
        records::AssignedDecision{{records::PaymentPart{-5000, receipt, entry}}};
    run("UPDATE bank_lines SET decision_json = ?1 WHERE id = ?2", {records::write_json(decision), id});
    // Every link gets the same event id, so between two lines only the revision decides which
    // claim is earlier.
    run("INSERT INTO bank_links(line_id, entry_id, receipt_id, revision, event_id) VALUES(?1, ?2, ?3, ?4, "
        "'e')",
        {id, entry, receipt, revision});
  }

  std::string line_state(const std::string& line) {
    auto statement = db().prepare("SELECT state FROM bank_lines WHERE id = ?1").value();
    EXPECT_TRUE(statement.bind_all({line}).has_value());
    EXPECT_TRUE(statement.step().value_or(false));
    // The empty string matches no expected state, so a failed read cannot pass for a result;
    // trashed_flag uses -1 in the same way.
    return statement.text(0).value_or("");
  }

  std::int64_t trashed_flag(const std::string& line) {
    auto statement = db().prepare("SELECT trashed FROM bank_links WHERE line_id = ?1").value();
    EXPECT_TRUE(statement.bind_all({line}).has_value());
    EXPECT_TRUE(statement.step().value_or(false));
    return statement.integer(0).value_or(-1);
  }

  // Finds its lines itself, but only where a trashed flag disagrees with the receipt. Tests that
  // change payments or claims must use recheck and name the lines.
  void refresh() {
    auto done = refresh_trashed_bank_links(db());
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  void recheck(std::vector<std::string> lines) {
    auto done = update_bank_link_trash_state(db(), lines);
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  std::string receipt = database::new_uuid_v4();
  std::string entry = database::new_uuid_v4();
  std::string last_event;
};

TEST_F(BankLinks, a_trashed_receipt_opens_its_line_until_it_is_restored) {
  assigned_line("l1", 1);
  refresh();
  EXPECT_EQ(line_state("l1"), "assigned");

  run("UPDATE receipts SET deleted_at = '2025-04-01T10:00:00+00:00' WHERE id = ?1", {receipt});
  refresh();
  EXPECT_EQ(trashed_flag("l1"), 1);
  EXPECT_EQ(line_state("l1"), "open");

  // The decision was kept while the line was open, which is why restoring the receipt is enough to
  // make it "assigned" again.
  run("UPDATE receipts SET deleted_at = NULL WHERE id = ?1", {receipt});
  refresh();
  EXPECT_EQ(trashed_flag("l1"), 0);
  EXPECT_EQ(line_state("l1"), "assigned");
}

TEST_F(BankLinks, the_trashed_flags_and_the_line_states_change_together_or_not_at_all) {
  assigned_line("l1", 1);
  run("UPDATE receipts SET deleted_at = '2025-04-01T10:00:00+00:00' WHERE id = ?1", {receipt});
  // The flags are written first and the states second, so the trigger fails the check halfway; the
  // flag is back at 0 only if the savepoint is rolled back.
  run("CREATE TEMP TRIGGER refuse_state BEFORE UPDATE OF state ON bank_lines BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_FALSE(refresh_trashed_bank_links(db()).has_value());
  EXPECT_EQ(trashed_flag("l1"), 0);
  EXPECT_EQ(line_state("l1"), "assigned");

  run("DROP TRIGGER refuse_state");
  // This works only because the flag was rolled back: had it stayed at 1, it would agree with the
  // receipt and refresh would pass over the line.
  refresh();
  EXPECT_EQ(trashed_flag("l1"), 1);
  EXPECT_EQ(line_state("l1"), "open");
}

TEST_F(BankLinks, of_two_lines_claiming_one_entry_only_the_earlier_claim_stays_assigned) {
  // The line added first gets the later claim, so the test fails if insertion order or line id
  // decided instead of the revision.
  assigned_line("l1", 2);
  assigned_line("l2", 1);
  recheck({"l1", "l2"});
  EXPECT_EQ(line_state("l1"), "open");
  EXPECT_EQ(line_state("l2"), "assigned");
}

TEST_F(BankLinks, a_removed_payment_entry_opens_the_line_and_the_decision_stays) {
  assigned_line("l1", 1);
  // Stores a follow-up version without entries, which removes the claimed one from the current
  // settlement.
  pay({});
  recheck({"l1"});
  EXPECT_EQ(line_state("l1"), "open");
  auto statement = db().prepare("SELECT decision_json IS NOT NULL FROM bank_lines WHERE id = 'l1'").value();
  ASSERT_TRUE(statement.step().value());
  EXPECT_EQ(statement.integer(0).value(), 1);
}

TEST_F(BankLinks, a_payment_history_in_conflict_keeps_its_lines_backed) {
  assigned_line("l1", 1);
  store(database::new_uuid_v4(), {last_event}, {});  // a second head beside the one below
  // store left last_event alone, so this version has the same parent as the one above. Neither
  // holds the entry; only the conflict keeps the line backed.
  pay({});
  recheck({"l1"});
  EXPECT_EQ(line_state("l1"), "assigned");
}

TEST_F(BankLinks, a_receipt_without_payment_events_leaves_its_line_unbacked) {
  // assigned_line reads this member, so the link points to a receipt for which pay was never
  // called.
  receipt = database::new_uuid_v4();
  run("INSERT INTO receipts(id, vendor, invoice_date, created_at) VALUES(?1, 'Muster', '2025-03-01', 'now')",
      {receipt});
  assigned_line("l1", 1);
  recheck({"l1"});
  EXPECT_EQ(line_state("l1"), "open");
}

}  // namespace
}  // namespace moraven::bank_statements
