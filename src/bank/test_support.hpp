/*
 * Lets bank tests act through the registered commands and read their JSON replies, on top of the
 * receipt workspace. Accounts, decisions and line lookups take the command path, while deliver
 * appends a lines change straight to the event log. Tests usually create an account, deliver lines
 * to it and then decide or look them up by id.
 */
#pragma once
// A workspace with the bank and receipt commands registered, and helpers
// that add accounts and deliver statement lines the way an import does.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "bank_statements/bank_records.hpp"
#include "bank_statements/event_log.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"

namespace moraven::bank {
void register_commands(app::CommandRegistry& registry);
}

namespace moraven::bank::testing_support {

using bank_statements::Line;
using bank_statements::LineSource;

// Pads the number to 32 hex digits, the length of an imported line's id: 10 becomes 31 zeros and
// an "a". Equal numbers give equal ids, so distinct lines need distinct ones.
inline Line line_of(int n, std::string date, std::int64_t cents, std::string counterparty = "Muster GmbH",
                    std::string purpose = "Miete") {
  return Line{.id = fmt::format("{:032x}", n), .date = std::move(date), .amountCents = cents,
              .counterparty = std::move(counterparty), .purpose = std::move(purpose)};
}

class BankCommandWorkspace : public ::testing::Test, public receipts::testing_support::ReceiptWorkspace {
 protected:
  BankCommandWorkspace() { register_commands(app.commands()); }

  records::Receipt stored(const records::Receipt& receipt) { return saved(call("save_receipt", save_args(receipt, false))); }

  // A refused reply marks the test as failed but lets it run on with a JSON null.
  records::Value ok(const app::Reply& reply) {
    EXPECT_TRUE(reply.ok()) << reply.text();
    return records::parse_json(reply.ok() ? reply.text() : "null").value_or(records::Value());
  }

  // The draft is inserted as raw JSON. Returns an empty string when the reply has no id.
  std::string account(std::string_view draft) {
    const auto saved = ok(call("save_bank_account", fmt::format(R"({{"account":{}}})", draft)));
    const auto* id = saved.find("id");
    return id != nullptr && id->is_string() ? id->as_string() : std::string();
  }

  // Skips what import_statement does beforehand: ids are taken as given, and neither known lines
  // nor the start date are checked.
  void deliver(const std::string& account_id, std::vector<Line> lines, LineSource source = LineSource::csvFile,
               std::vector<bank_statements::Balance> balances = {}) {
    auto guard = connection_guard();
    auto event = bank_statements::append_bank_change(
        guard.connection(), records::LinesChange<Line, bank_statements::Balance, LineSource>{
                                account_id, source, std::move(lines), std::move(balances)});
    ASSERT_TRUE(event.has_value()) << event.error();
  }

  // Searches only the first page of 200 lines and returns null when the id isn't on it.
  records::Value line(const std::string& line_id) {
    const auto page = ok(call("bank_lines", R"({"request":{"page":0,"pageSize":200}})"));
    for (const auto& item : page.find("items")->as_array())
      if (item.find("id")->as_string() == line_id) return item;
    return records::Value();
  }

  std::string versions_of(const std::string& line_id) {
    const auto found = line(line_id);
    return found.is_null() ? "[]" : records::write_value(*found.find("versions"));
  }

  // Fetches the versions just before deciding, so the command sees the current ones; an unknown
  // line sends an empty list.
  app::Reply decide(const std::string& line_id, std::string_view decision) {
    return call("decide_bank_line", fmt::format(R"({{"lineId":"{}","expectedVersions":{},"decision":{}}})", line_id,
                                                versions_of(line_id), decision));
  }

  std::int64_t bank_events() { return count("SELECT COUNT(*) FROM bank_events"); }
};

}  // namespace moraven::bank::testing_support
