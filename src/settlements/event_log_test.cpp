/*
 * Exercises the event log from both ends: appending and storing events, and reading them back
 * whole, by receipt or singly parsed. The fixture's tests use a workspace database and often look
 * at the raw rows, so that a refused change is seen to leave nothing behind. Validation and
 * parsing are tested without a database, on events altered in one respect at a time.
 */
#include "settlements/event_log.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "outbox/events.hpp"
#include "records/json.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

class PaymentEventLog : public WorkspaceTest {
 protected:
  // Reads the payloads with plain SQL, so rows the loader would leave out are returned too.
  std::vector<std::string> stored_texts() {
    std::vector<std::string> texts;
    auto statement = db().prepare("SELECT payload_json FROM payment_events ORDER BY event_id").value();
    while (statement.step().value()) texts.push_back(statement.text(0).value());
    return texts;
  }
};

// Leaves the parents empty, which makes the event the start of a receipt's history.
records::PaymentChange change_of(std::string receipt_id, Settlement settlement = {}) {
  return records::SettlementSet{.receiptId = std::move(receipt_id), .settlement = std::move(settlement)};
}

TEST_F(PaymentEventLog, an_appended_event_is_this_devices_and_waits_for_export) {
  const std::string receipt_id = database::new_uuid_v4();
  const Settlement settlement = paid_by({payment("2026-03-02", 11900)});
  ASSERT_TRUE(append_payment_event(db(), change_of(receipt_id, settlement)));

  auto events = load_payment_events(db()).value();
  ASSERT_EQ(events.size(), 1u);
  const PaymentEvent& stored = events.front();
  EXPECT_EQ(stored.formatVersion, 11);
  EXPECT_FALSE(stored.person.has_value());
  EXPECT_EQ(stored.deviceId, database::local_device_id(db()).value());
  EXPECT_TRUE(stored.occurredAt.ends_with("+00:00")) << stored.occurredAt;
  EXPECT_EQ(settlement_change(stored).receiptId, receipt_id);
  EXPECT_EQ(settlement_change(stored).settlement, settlement);
  // A missing person is left out of the JSON altogether, not written as null.
  EXPECT_EQ(stored_texts().front().find("\"person\""), std::string::npos);

  // An event of this device is stored without an export time; the second column is 1 when
  // exported_at is NULL.
  auto statement = db().prepare("SELECT event_id, exported_at IS NULL FROM payment_events").value();
  ASSERT_TRUE(statement.step().value());
  EXPECT_EQ(statement.text(0).value(), stored.eventId);
  EXPECT_EQ(statement.integer(1).value(), 1);
}

TEST_F(PaymentEventLog, refuses_an_invalid_settlement_before_storing) {
  // February has no 30th day. The refusal comes from validate_settlement, which
  // store_payment_event reaches before it touches the table.
  Settlement bad = paid_by({payment("2026-02-30", 100)});
  EXPECT_EQ(append_payment_event(db(), change_of(database::new_uuid_v4(), bad)),
            Status(fail(message("core-receipts.paymentDataInvalid"))));
  EXPECT_TRUE(stored_texts().empty());
}

TEST_F(PaymentEventLog, refuses_an_event_too_large_to_sync_before_anything_else) {
  // The size is checked first: this lender also breaks a settlement rule.
  const Settlement big{.lender = std::string(1'048'576, 'x')};
  // The probe carries the same settlement under other ids of equal length, so it is as large as
  // the refused event to within the rounding. The size is rounded up to whole KiB: 1,048,577 bytes
  // would be reported as 1025, never as the limit itself.
  const std::size_t size = records::write_json(event(database::new_uuid_v4(), database::new_uuid_v4(), {}, big)).size();
  EXPECT_EQ(append_payment_event(db(), change_of(database::new_uuid_v4(), big)),
            Status(fail(i18n::translate("core-storage.changeTooLargeToSync",
                                        {{"size", (size + 1023) / 1024}, {"limit", 1024}}))));
  EXPECT_TRUE(stored_texts().empty());
}

TEST_F(PaymentEventLog, the_same_event_is_stored_once_and_another_payload_under_its_id_stops) {
  PaymentEvent e = event(database::new_uuid_v4(), database::new_uuid_v4(), {});
  EXPECT_EQ(store_payment_event(db(), e, std::nullopt), Result<bool>(true));
  // The export time is not part of the payload, so the event still counts as the same one and no
  // second row is written.
  EXPECT_EQ(store_payment_event(db(), e, std::string("2026-03-01T11:00:00+00:00")), Result<bool>(false));
  EXPECT_EQ(stored_texts().size(), 1u);

  PaymentEvent other = e;
  // Changing the time alone is enough to make it another payload under the same id.
  other.occurredAt = "2026-03-01T12:00:00+00:00";
  auto refused = store_payment_event(db(), other, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  const std::string subject =
      i18n::translate("core-storage.divergentPaymentEvent", {{"id", outbox::short_id(e.eventId)}});
  // The message is searched for the subject, not compared as a whole, because it may say more
  // around it.
  EXPECT_NE(refused.error().find(subject), std::string::npos) << refused.error();
}

// Each case changes a sound event or the id it is found under, then names the exact error. The two
// ids differ so that a mix-up of event and receipt would show, and the distinct messages tell
// which check refused the event.
TEST(ValidatePaymentEvent, checks_format_identity_parents_and_settlement_in_this_order) {
  const std::string id = "5d0c6a4e-8f0b-4c1e-9a2b-1c3d4e5f6a7b";
  const std::string receipt_id = "7e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
  auto base = [&] { return event(id, receipt_id, {"11111111-2222-4333-8444-555555555555"}); };
  std::vector<std::string> thousand;
  // New UUIDs keep the parents distinct, so the count alone decides the two cases at the limit.
  for (int i = 0; i < 1000; ++i) thousand.push_back(database::new_uuid_v4());
  const std::string invalid = "core-storage.vaultPaymentEventInvalid";
  const std::string history = "core-receipts.vaultPaymentHistoryInvalid";
  struct Case {
    std::string name;
    std::function<void(PaymentEvent&)> change;
    std::string expected_id;
    std::string error;  // empty: valid
  };
  // Formats 8 and 11 pass, while 7 and 12 lie just outside and get different messages. In the case
  // with the id "e1" the event id and the expected id agree, so it is the UUID check that refuses
  // it.
  const std::vector<Case> cases = {
      {"a sound event", [](PaymentEvent&) {}, id, ""},
      {"format 8", [](PaymentEvent& e) { e.formatVersion = 8; }, id, ""},
      {"format 12", [](PaymentEvent& e) { e.formatVersion = 12; }, id,
       "MORAVEN_UPDATE_REQUIRED:{\"component\":\"paymentEvents\",\"requiredVersion\":12}\n" +
           i18n::translate("core-storage.incompatibleFormat", {{"version", 12}})},
      {"format 7", [](PaymentEvent& e) { e.formatVersion = 7; }, id,
       i18n::translate("core-storage.earlierFormat", {{"version", 7}})},
      {"found under another id", [](PaymentEvent&) {}, "6d0c6a4e-8f0b-4c1e-9a2b-1c3d4e5f6a7b", message(invalid)},
      {"an event id that is no UUID", [](PaymentEvent& e) { e.eventId = "e1"; }, "e1", message(invalid)},
      {"a device that is no UUID", [](PaymentEvent& e) { e.deviceId = "laptop"; }, id, message(invalid)},
      {"a person in capitals",
       [](PaymentEvent& e) { e.person = "0B6F3F0A-1D5E-4C1F-9A61-3A3D2B1C0D01"; }, id, message(invalid)},
      {"a canonical person", [](PaymentEvent& e) { e.person = "0b6f3f0a-1d5e-4c1f-9a61-3a3d2b1c0d01"; }, id, ""},
      {"a time that is no RFC 3339 time", [](PaymentEvent& e) { e.occurredAt = "2026-03-01 noon"; }, id,
       message(invalid)},
      {"a receipt that is no UUID",
       [](PaymentEvent& e) { std::get<records::SettlementSet>(e.change).receiptId = "r1"; }, id, message(history)},
      {"itself as parent",
       [&](PaymentEvent& e) { std::get<records::SettlementSet>(e.change).parents = {id}; }, id, message(history)},
      {"one parent twice",
       [](PaymentEvent& e) {
         // The base event has one parent, so front() exists and its copy is the repeat.
         auto& parents = std::get<records::SettlementSet>(e.change).parents;
         parents.push_back(parents.front());
       },
       id, message(history)},
      {"1,000 parents",
       [&](PaymentEvent& e) { std::get<records::SettlementSet>(e.change).parents = thousand; }, id, ""},
      {"1,001 parents",
       [&](PaymentEvent& e) {
         // 1000 distinct parents plus one more make 1001, the first count that is refused.
         auto& parents = std::get<records::SettlementSet>(e.change).parents;
         parents = thousand;
         parents.push_back(database::new_uuid_v4());
       },
       id, message(history)},
      {"an invalid settlement",
       [](PaymentEvent& e) {
         // The envelope and the parents stay sound, so this error can come only from the
         // settlement check, which runs last.
         std::get<records::SettlementSet>(e.change).settlement.advances = {"abc"};
       },
       id, message("core-receipts.paymentHistoryInvalid")},
  };
  for (const Case& c : cases) {
    PaymentEvent e = base();
    c.change(e);
    auto result = validate_payment_event(e, c.expected_id);
    if (c.error.empty())
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    else
      EXPECT_EQ(result ? "" : result.error(), c.error) << c.name;
  }
}

TEST(ParsePaymentEvent, refuses_undeclared_members_and_trailing_text) {
  // "e" and "r" are no UUIDs, yet the text parses: parsing checks the shape, and validation is a
  // separate step.
  const std::string text = records::write_json(event("e", "r", {}));
  EXPECT_TRUE(parse_payment_event(text).has_value());
  EXPECT_EQ(parse_payment_event(text + "x"), Result<PaymentEvent>(fail(message("core-receipts.paymentEventInvalid"))));
  std::string extra = text;
  // Position 1 lies just after the opening brace, so the text stays well-formed JSON and the
  // undeclared member is the sole reason to refuse it.
  extra.insert(1, R"("note":"x",)");
  EXPECT_EQ(parse_payment_event(extra), Result<PaymentEvent>(fail(message("core-receipts.paymentEventInvalid"))));
}

TEST_F(PaymentEventLog, loads_all_events_or_those_of_some_receipts_by_event_id) {
  const std::string a = "aaaaaaaa-0000-4000-8000-000000000001";
  const std::string b = "bbbbbbbb-0000-4000-8000-000000000002";
  // Stored in the order 3, 1, 2, so the sorted results below cannot come from the order of
  // insertion.
  ASSERT_TRUE(store_payment_event(db(), event("30000000-0000-4000-8000-000000000003", a, {}), std::nullopt));
  ASSERT_TRUE(store_payment_event(db(), event("10000000-0000-4000-8000-000000000001", b, {}), std::nullopt));
  ASSERT_TRUE(store_payment_event(db(), event("20000000-0000-4000-8000-000000000002", a, {}), std::nullopt));

  // The first digit is enough to tell the three event ids apart.
  auto ids = [](const std::vector<PaymentEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.eventId.substr(0, 1));
    return out;
  };
  EXPECT_EQ(ids(load_payment_events(db()).value()), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ids(load_payment_events_of_receipts(db(), std::vector<std::string>{a}).value()),
            (std::vector<std::string>{"2", "3"}));
  // No receipts means no events, not every event.
  EXPECT_TRUE(load_payment_events_of_receipts(db(), {}).value().empty());

  // A row that does not read is left out; it names no receipt.
  ASSERT_TRUE(db().run("INSERT INTO payment_events(event_id, payload_json) VALUES('z', '{}')"));
  EXPECT_EQ(ids(load_payment_events(db()).value()), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(load_payment_log(db()).value().damagedReceipts.empty());
}

}  // namespace
}  // namespace moraven::settlements
