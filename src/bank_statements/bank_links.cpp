#include "bank_statements/bank_links.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "bank_statements/line_states.hpp"
#include "database/query.hpp"
#include "records/json.hpp"
#include "records/variants.hpp"
#include "settlements/event_log.hpp"
#include "settlements/history.hpp"

namespace moraven::bank_statements {

namespace {

struct LinkRow {
  std::string lineId;
  std::string receiptId;
  std::string entryId;
  bool claimedEarlier = false;
};

struct LineRow {
  std::string state;
  std::optional<std::string> decisionJson;
  bool backed = true;
};

bool in_conflict(const settlements::SettlementState& state, const std::string& receipt_id) {
  return std::ranges::any_of(state.conflicts, [&](const settlements::PaymentConflict& conflict) {
    return std::ranges::find(conflict.receiptIds, receipt_id) != conflict.receiptIds.end();
  });
}

bool entry_in_settlement(const settlements::SettlementState& state, const LinkRow& link) {
  const auto found = state.settlements.find(link.receiptId);
  if (found == state.settlements.end()) return false;
  return std::ranges::any_of(found->second.entries,
                             [&](const records::Entry& entry) { return entry.id == link.entryId; });
}

std::optional<records::Decision> stored_decision(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto decision = records::read_json<records::Decision>(*text);
  if (!decision) return std::nullopt;
  return std::move(*decision);
}

}  // namespace

std::string line_ids_json(std::span<const std::string> ids) {
  return records::write_json(std::vector<std::string>(ids.begin(), ids.end()));
}

Status update_bank_link_trash_state(database::Connection& connection, std::span<const std::string> line_ids) {
  if (line_ids.empty()) return {};
  const std::string lines_json = line_ids_json(line_ids);

  std::vector<LinkRow> links;
  std::map<std::string, LineRow> lines;
  {
    auto statement = TRY(connection.prepare(
        "SELECT link.line_id, link.receipt_id, link.entry_id, line.state, line.decision_json, "
        "EXISTS (SELECT 1 FROM bank_links other WHERE other.entry_id = link.entry_id "
        "AND other.line_id <> link.line_id "
        "AND (other.revision, other.event_id) < (link.revision, link.event_id)) "
        "FROM bank_links link JOIN bank_lines line ON line.id = link.line_id "
        "WHERE link.line_id IN (SELECT value FROM json_each(?1))"));
    TRY(statement.bind_all({lines_json}));
    while (TRY(statement.step())) {
      LinkRow link{TRY(statement.text(0)), TRY(statement.text(1)), TRY(statement.text(2)),
                   TRY(statement.boolean(5))};
      LineRow line{TRY(statement.text(3)), TRY(statement.optional_text(4))};
      lines.try_emplace(link.lineId, std::move(line));
      links.push_back(std::move(link));
    }
  }

  std::set<std::string> receipt_set;
  for (const LinkRow& link : links) receipt_set.insert(link.receiptId);
  const std::vector<std::string> receipt_ids(receipt_set.begin(), receipt_set.end());
  const auto events = TRY(settlements::load_payment_events_of_receipts(connection, receipt_ids));
  settlements::SettlementState payments;
  TRY(settlements::order_payment_history(events, payments));

  const auto trashed_rows = TRY(database::query_rows(
      connection,
      "SELECT id FROM receipts WHERE deleted_at IS NOT NULL AND id IN (SELECT value FROM json_each(?1))",
      {line_ids_json(receipt_ids)}));
  const std::set<std::string> trashed(trashed_rows.begin(), trashed_rows.end());
  TRY(
      connection.run("UPDATE bank_links SET trashed = receipt_id IN (SELECT value FROM json_each(?2)) "
                     "WHERE line_id IN (SELECT value FROM json_each(?1))",
                     {lines_json, line_ids_json(trashed_rows)}));

  for (const LinkRow& link : links) {
    const bool valid = !link.claimedEarlier && !trashed.contains(link.receiptId) &&
                       (entry_in_settlement(payments, link) || in_conflict(payments, link.receiptId));
    if (!valid) lines.at(link.lineId).backed = false;
  }
  for (const auto& [id, line] : lines) {
    const std::string_view wanted =
        line.backed ? bank_line_state_name(stored_decision(line.decisionJson)) : "open";
    if (wanted == line.state) continue;
    TRY(connection.run("UPDATE bank_lines SET state = ?1 WHERE id = ?2", {std::string(wanted), id}));
  }
  return {};
}

Status refresh_trashed_bank_links(database::Connection& connection) {
  const auto line_ids = TRY(database::query_rows(connection,
                                                 "SELECT DISTINCT link.line_id FROM bank_links link JOIN "
                                                 "receipts receipt ON receipt.id = link.receipt_id "
                                                 "WHERE link.trashed <> (receipt.deleted_at IS NOT NULL)"));
  return update_bank_link_trash_state(connection, line_ids);
}

}  // namespace moraven::bank_statements
