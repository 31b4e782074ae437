/*
 * Runs the projection through the event log: each test appends changes with append_bank_change and
 * then reads the resulting columns straight from the tables. The order of the appends matters,
 * since later events are expected to carry the higher revision. Most tests never record the
 * account, which works because lines of an unknown account are projected too.
 */
#include "bank_statements/projection.hpp"

#include <fmt/format.h>

#include "bank_statements/event_log.hpp"
#include "bank_statements/test_support.hpp"
#include "database/query.hpp"
#include "database/uuid.hpp"

namespace moraven::bank_statements {
namespace {

using testing_support::BankWorkspace;
using Lines = records::LinesChange<Line, Balance, LineSource>;

class Projection : public BankWorkspace {
 protected:
  BankEvent append(BankChange change) {
    auto event = append_bank_change(db(), std::move(change));
    EXPECT_TRUE(event.has_value()) << event.error();
    // A failed append yields an empty event, so the test is marked as failed and goes on instead
    // of reading a missing value.
    return event.value_or(BankEvent{});
  }

  void deliver(LineSource source, std::vector<Line> lines, std::vector<Balance> balances = {}) {
    append(Lines{account, source, std::move(lines), std::move(balances)});
  }

  std::string column(const std::string& line, std::string_view name) {
    // A column name cannot be bound as a parameter, so it is formatted into the statement. NULL
    // reads as "-" and an absent row as "missing", which lets a test tell the two apart.
    const auto rows = database::query_rows(
        db(), fmt::format("SELECT COALESCE(CAST({} AS TEXT), '-') FROM bank_lines WHERE id = ?1", name), {line});
    EXPECT_TRUE(rows.has_value()) << rows.error();
    return rows && !rows->empty() ? rows->front() : "missing";
  }

  std::vector<std::string> heads(const std::string& line) {
    return records::read_json<std::vector<std::string>>(column(line, "heads_json")).value_or(std::vector<std::string>{});
  }

  BankEvent decide(const std::string& line, std::vector<std::string> parents, records::Decision decision) {
    return append(records::DecisionChange{line, std::move(parents), std::move(decision)});
  }

  // One account id per test, shared by all its deliveries; lines pair only within an account.
  std::string account = database::new_uuid_v4();
};

// The number becomes a 32-digit hex id, so line(10) ends in 0a and the same number gives the same
// line again. By default two lines differ in nothing but their id, which makes them candidates for
// pairing.
Line line(int n, std::string date = "2025-03-01", std::int64_t cents = -1999, std::string counterparty = "Muster") {
  return Line{.id = fmt::format("{:032x}", n), .date = std::move(date), .amountCents = cents,
              .counterparty = std::move(counterparty), .purpose = "Miete Maerz"};
}

TEST_F(Projection, the_same_line_delivered_twice_is_one_row_with_the_smaller_iban) {
  Line first = line(1);
  Line again = line(1);
  again.counterparty = "MUSTER";
  again.counterpartyIban = "DE89370400440532013000";
  deliver(LineSource::csvFile, {first});
  deliver(LineSource::csvFile, {again});
  // The first delivery has the earlier revision and keeps its spelling, while the IBAN it lacked
  // is filled in from the second.
  EXPECT_EQ(column(first.id, "counterparty"), "Muster");
  EXPECT_EQ(column(first.id, "counterparty_iban"), "DE89370400440532013000");
  EXPECT_EQ(database::query_rows(db(), "SELECT CAST(COUNT(*) AS TEXT) FROM bank_lines").value().front(), "1");
}

TEST_F(Projection, lines_of_two_families_on_one_day_pair_and_one_family_stays_apart) {
  deliver(LineSource::csvFile, {line(1), line(2)});
  deliver(LineSource::camtFile, {line(3, "2025-03-01", -1999, "Other")});
  EXPECT_EQ(column(line(3).id, "same_as"), line(1).id);
  EXPECT_EQ(column(line(2).id, "same_as"), "-");
  EXPECT_EQ(column(line(1).id, "same_as"), "-");
}

TEST_F(Projection, the_more_similar_partner_is_taken_first) {
  deliver(LineSource::camtFile, {line(1, "2025-03-01", -1999, "Other"), line(2)});
  deliver(LineSource::csvFile, {line(3)});
  EXPECT_EQ(column(line(3).id, "same_as"), line(2).id);
  EXPECT_EQ(column(line(1).id, "same_as"), "-");
}

TEST_F(Projection, an_answer_keeps_automatic_partners_apart_until_a_later_answer_joins_them) {
  deliver(LineSource::csvFile, {line(1)});
  deliver(LineSource::camtFile, {line(2)});
  ASSERT_EQ(column(line(2).id, "same_as"), line(1).id);
  append(records::DuplicateChange{line(2).id, line(1).id, false});
  EXPECT_EQ(column(line(2).id, "same_as"), "-");
  // The second answer names the pair the other way round, which shows that the order of the two
  // ids does not matter.
  append(records::DuplicateChange{line(1).id, line(2).id, true});
  EXPECT_EQ(column(line(2).id, "same_as"), line(1).id);
}

TEST_F(Projection, two_decisions_from_one_version_conflict_until_a_decision_names_both) {
  deliver(LineSource::csvFile, {line(1)});
  const std::string id = line(1).id;
  const auto ignored = decide(id, {}, records::IgnoredDecision{});
  EXPECT_EQ(column(id, "state"), "ignored");
  // Neither decision names the other as a parent, so both stay current and the later one gives the
  // state.
  const auto awaiting = decide(id, {}, records::AwaitingDecision{"Rechnung folgt"});
  EXPECT_EQ(column(id, "conflicted"), "1");
  EXPECT_EQ(heads(id), (std::vector<std::string>{ignored.eventId, awaiting.eventId}));
  EXPECT_EQ(column(id, "state"), "awaiting");
  decide(id, {ignored.eventId, awaiting.eventId}, records::OpenDecision{});
  EXPECT_EQ(column(id, "conflicted"), "0");
  EXPECT_EQ(column(id, "state"), "open");
}

TEST_F(Projection, a_rule_makes_open_lines_private_and_a_later_reopen_keeps_the_line_open) {
  deliver(LineSource::csvFile, {line(1), line(2, "2025-03-02")});
  // The rule has no IBAN and matches by name: "muster!" and "Muster" give the same text key.
  const Rule rule{database::new_uuid_v4(), std::nullopt, "muster!"};
  append(records::RuleChange<Rule>{rule});
  EXPECT_EQ(column(line(1).id, "state"), "private");
  EXPECT_EQ(column(line(1).id, "rule_id"), rule.id);
  // This open decision is newer than the rule and therefore outranks it.
  decide(line(2).id, {}, records::OpenDecision{});
  EXPECT_EQ(column(line(2).id, "state"), "open");

  Rule removed = rule;
  removed.removed = true;
  append(records::RuleChange<Rule>{removed});
  EXPECT_EQ(column(line(1).id, "state"), "open");
  EXPECT_EQ(column(line(1).id, "rule_id"), "-");
}

TEST_F(Projection, a_decision_before_its_line_takes_effect_when_the_line_arrives) {
  decide(line(1).id, {}, records::IgnoredDecision{});
  deliver(LineSource::csvFile, {line(1)});
  EXPECT_EQ(column(line(1).id, "state"), "ignored");
}

TEST_F(Projection, the_balance_of_the_later_event_remains) {
  deliver(LineSource::csvFile, {}, {Balance{"2025-03-01", 100}});
  deliver(LineSource::csvFile, {}, {Balance{"2025-03-01", 200}});
  // Both balances are for the same account and date, so the table holds one row.
  EXPECT_EQ(database::query_rows(db(), "SELECT CAST(cents AS TEXT) FROM bank_balances").value(), std::vector<std::string>{"200"});
}

TEST_F(Projection, removing_an_account_drops_its_lines_and_restoring_brings_them_back_with_decisions) {
  Account giro{.id = account, .name = "Giro", .startDate = "2025-01-01"};
  append(records::AccountChange<Account>{giro});
  deliver(LineSource::csvFile, {line(1)});
  decide(line(1).id, {}, records::IgnoredDecision{});
  giro.removed = true;
  append(records::AccountChange<Account>{giro});
  EXPECT_EQ(column(line(1).id, "state"), "missing");
  // While the account is removed, the delivery reaches the log but not the table.
  deliver(LineSource::csvFile, {line(2)});
  EXPECT_EQ(column(line(2).id, "state"), "missing");
  giro.removed = false;
  append(records::AccountChange<Account>{giro});
  EXPECT_EQ(column(line(1).id, "state"), "ignored");
  EXPECT_EQ(column(line(2).id, "state"), "open");
}

}  // namespace
}  // namespace moraven::bank_statements
