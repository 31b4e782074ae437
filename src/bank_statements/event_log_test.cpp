/*
 * Tests the bank event checks at their limits, the JSON form of the records, and the numbering and
 * storing of events. The check tests build an event in memory, change one thing and ask the
 * validator, so they need no database. The BankEventLog tests run against a workspace database,
 * because numbering and repeated recording depend on what is already stored.
 */
#include "bank_statements/event_log.hpp"

#include "bank_statements/bank_events.hpp"
#include "bank_statements/test_support.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank_statements {
namespace {

using testing_support::BankWorkspace;

const std::string kLine = "0123456789abcdef0123456789abcdef";

// An event that is valid apart from the change put into it, so that a refusal points to the
// change. Its device id has no hyphens on purpose: that form is allowed for devices.
BankEvent event_with(BankChange change) {
  return BankEvent{.eventId = database::new_uuid_v4(),
                   .deviceId = "0123456789abcdef0123456789abcdef",
                   .occurredAt = "2025-01-01T10:00:00+00:00",
                   .revision = 7,
                   .change = std::move(change)};
}

Line line_of(std::string id, std::int64_t cents = -500) {
  return Line{.id = std::move(id), .date = "2025-03-01", .amountCents = cents, .counterparty = "Muster",
              .purpose = "Miete"};
}

// A delivery of the given size whose entries are all valid, so that just the counts can make it
// fail.
records::LinesChange<Line, Balance, LineSource> lines_of(std::size_t lines, std::size_t balances) {
  records::LinesChange<Line, Balance, LineSource> change{.accountId = database::new_uuid_v4()};
  // Counting up in 32 padded hexadecimal digits gives distinct, well-formed ids; a repeated id
  // would be refused for a different reason.
  for (std::size_t i = 0; i < lines; ++i) change.lines.push_back(line_of(fmt::format("{:032x}", i + 1)));
  for (std::size_t i = 0; i < balances; ++i) change.balances.push_back(Balance{"2025-03-01", 100});
  return change;
}

// Passes the event's own id as the expected one, so an id mismatch never causes the refusal.
bool accepted(const BankEvent& event) { return validate_bank_event(event, event.eventId).has_value(); }

// Both limits are met exactly and then passed by one, each on its own; the last case has nothing
// to deliver.
TEST(BankEventCheck, counts_lines_and_balances_within_their_limits) {
  EXPECT_TRUE(accepted(event_with(lines_of(500, 1000))));
  EXPECT_FALSE(accepted(event_with(lines_of(501, 0))));
  EXPECT_FALSE(accepted(event_with(lines_of(1, 1001))));
  EXPECT_FALSE(accepted(event_with(lines_of(0, 0))));
}

TEST(BankEventCheck, refuses_malformed_lines_parents_and_duplicates) {
  auto zero = lines_of(1, 0);
  zero.lines[0].amountCents = 0;
  auto short_id = lines_of(1, 0);
  // Leaves 31 digits, one short of a line id.
  short_id.lines[0].id.pop_back();
  auto upper = lines_of(1, 0);
  upper.lines[0].id = "0123456789ABCDEF0123456789abcdef";
  // Each of the three has a single defect, so each refusal proves its own rule.
  for (const auto& change : {zero, short_id, upper}) EXPECT_FALSE(accepted(event_with(change)));

  BankEvent own_parent = event_with(records::DecisionChange{kLine, {}, records::OpenDecision{}});
  // The parent can be set only now, because the event's id is generated when the event is built.
  std::get<records::DecisionChange>(own_parent.change).parents = {own_parent.eventId};
  EXPECT_FALSE(accepted(own_parent));
  const std::string parent = database::new_uuid_v4();
  // The parent is valid by itself; repeating it is what gets refused.
  EXPECT_FALSE(accepted(event_with(records::DecisionChange{kLine, {parent, parent}, records::OpenDecision{}})));
  EXPECT_FALSE(accepted(event_with(records::DuplicateChange{kLine, kLine, true})));
  // "---" leaves nothing to compare once reduced to letters and digits. The next case has the same
  // text with an IBAN and passes.
  EXPECT_FALSE(accepted(event_with(records::RuleChange<Rule>{Rule{database::new_uuid_v4(), std::nullopt, "---"}})));
  EXPECT_TRUE(
      accepted(event_with(records::RuleChange<Rule>{Rule{database::new_uuid_v4(), "DE89370400440532013000", "---"}})));
}

TEST(BankEventCheck, takes_any_device_id_form_but_only_canonical_event_ids) {
  BankEvent event = event_with(records::DuplicateChange{kLine, std::string(31, 'a') + "b", false});
  EXPECT_TRUE(accepted(event));
  // The event is unchanged, but its id is not the one expected, which is enough to refuse it.
  EXPECT_FALSE(validate_bank_event(event, "0123456789abcdef0123456789abcdef").has_value());
}

TEST(BankEventCheck, bounds_the_revision_so_that_one_event_cannot_use_the_numbering_up) {
  BankEvent event = event_with(records::DuplicateChange{kLine, std::string(32, 'b'), false});
  // The limit itself is allowed, one above it is not, and neither is 0, since revisions start at
  // 1.
  event.revision = static_cast<std::uint64_t>(kLargestBankRevision);
  EXPECT_TRUE(accepted(event));
  event.revision += 1;
  EXPECT_EQ(validate_bank_event(event, event.eventId).error(), i18n::translate("core-storage.vaultBankEventInvalid"));
  event.revision = 0;
  EXPECT_FALSE(accepted(event));
}

TEST(BankAccountCheck, booking_accounts_names_and_balances) {
  Account account{.id = database::new_uuid_v4(), .name = "Giro", .startDate = "2025-01-01"};
  // Applies one change to a fresh copy, so the cases do not influence each other.
  const auto valid = [&](auto change) {
    Account copy = account;
    change(copy);
    return validate_bank_account(copy).has_value();
  };
  EXPECT_TRUE(valid([](Account& a) { a.bookingAccount = "0"; }));
  EXPECT_TRUE(valid([](Account& a) { a.bookingAccount = std::string(16, '1'); }));
  EXPECT_FALSE(valid([](Account& a) { a.bookingAccount = std::string(17, '1'); }));
  EXPECT_FALSE(valid([](Account& a) { a.bookingAccount = "12a"; }));
  EXPECT_FALSE(valid([](Account& a) { a.bookingAccount = ""; }));
  // Three characters long, but nothing remains after trimming.
  EXPECT_FALSE(valid([](Account& a) { a.name = "   "; }));
  EXPECT_TRUE(valid([](Account& a) { a.name = std::string(100, 'x'); }));
  EXPECT_FALSE(valid([](Account& a) { a.name = std::string(101, 'x'); }));
  // Well-formed as text, but February has no 30th day.
  EXPECT_FALSE(valid([](Account& a) { a.startDate = "2025-02-30"; }));
  // The balance is dated before the account's start date, which is allowed; the amount is the
  // largest accepted, and one cent more fails.
  EXPECT_TRUE(valid([](Account& a) { a.statedBalance = Balance{"2024-12-31", 10'000'000'000'000}; }));
  EXPECT_FALSE(valid([](Account& a) { a.statedBalance = Balance{"2024-12-31", 10'000'000'000'001}; }));
}

// Pins the exact JSON text, since stored payloads are written in it. An empty list of lines is
// still written, while empty balances, absent fields and the empty note are left out.
TEST(BankRecordForms, leave_out_absent_fields_and_false_flags) {
  EXPECT_EQ(records::write_json(Account{.id = "a", .name = "Giro", .startDate = "2025-01-01"}),
            R"({"id":"a","name":"Giro","startDate":"2025-01-01"})");
  EXPECT_EQ(records::write_json(BankChange(records::LinesChange<Line, Balance, LineSource>{
                .accountId = "a", .source = LineSource::csvFile})),
            R"({"kind":"lines","accountId":"a","source":"csvFile","lines":[]})");
  EXPECT_EQ(records::write_json(records::Decision(records::AwaitingDecision{})), R"({"state":"awaiting"})");
}

class BankEventLog : public BankWorkspace {
 protected:
  // Reports a failed append as a test failure and goes on with an empty event, so the caller can
  // still read a revision.
  BankEvent append(BankChange change) {
    auto event = append_bank_change(db(), std::move(change));
    EXPECT_TRUE(event.has_value()) << event.error();
    return event.value_or(BankEvent{});
  }
};

TEST_F(BankEventLog, numbers_events_by_the_clock_and_strictly_upwards) {
  const auto first = append(records::DuplicateChange{kLine, std::string(32, 'b'), false});
  const auto second = append(records::DuplicateChange{kLine, std::string(32, 'c'), false});
  EXPECT_GT(first.revision, 1'700'000'000'000u);
  // Holds even within one millisecond, because the second event gets at least the stored revision
  // plus one.
  EXPECT_GT(second.revision, first.revision);
}

TEST_F(BankEventLog, an_event_from_elsewhere_far_ahead_numbers_later_ones_above_it_and_never_stops_writing) {
  BankEvent foreign = event_with(records::DuplicateChange{kLine, std::string(32, 'd'), false});
  // One below the limit leaves room for exactly one higher number: the first append reaches the
  // limit, the second stays on it and is still stored.
  foreign.revision = static_cast<std::uint64_t>(kLargestBankRevision) - 1;
  ASSERT_TRUE(record_bank_event(db(), foreign, "2025-01-01T10:00:00+00:00").value_or(false));
  EXPECT_EQ(append(records::DuplicateChange{kLine, std::string(32, 'e'), false}).revision,
            static_cast<std::uint64_t>(kLargestBankRevision));
  EXPECT_EQ(append(records::DuplicateChange{kLine, std::string(32, 'f'), false}).revision,
            static_cast<std::uint64_t>(kLargestBankRevision));
}

TEST_F(BankEventLog, recording_a_stored_event_again_stores_nothing_and_a_different_twin_stops) {
  BankEvent event = event_with(records::DuplicateChange{kLine, std::string(32, 'b'), false});
  EXPECT_TRUE(record_bank_event(db(), event, std::nullopt).value_or(false));
  // The fallback is true here, so an error would fail the test instead of passing for "not new".
  EXPECT_FALSE(record_bank_event(db(), event, std::nullopt).value_or(true));
  std::get<records::DuplicateChange>(event.change).same = true;
  // Same id with different content must be an error, not a quiet "already stored".
  EXPECT_FALSE(record_bank_event(db(), event, std::nullopt).has_value());
  // Neither the repeat nor the changed twin added a row.
  EXPECT_EQ(load_all_bank_event_payloads(db()).value().size(), 1u);
}

}  // namespace
}  // namespace moraven::bank_statements
